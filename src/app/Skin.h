#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QIcon;
class QPixmap;
class QWidget;

// The program's look: one style sheet and our icons, compiled in as resources,
// plus the button images that pages swap at run time from "Skins/Autopool/"
// (relative in a build tree, among the installed data once installed).
namespace Skin {

inline constexpr const char *kDefaultRoot = ":/skin";
// Where those images are, ending with "/".
QString ImageDir();

// Applies the style sheet found under root; false when it is missing.
bool Init(const QString &root = QString::fromLatin1(kDefaultRoot));
void Release();

// Gives a radio or push button its eight state images: plain normal, hover,
// pressed, disabled, then the same four when checked. An empty entry leaves
// that state to the style sheet.
void SetButtonImages(QAbstractButton *button, const QStringList &plain, const QStringList &checked);
// The images last given to a button.
QStringList ButtonImages(const QAbstractButton *button);

// The program's icon, size × size pixels (16, 32, 48, 64 or 128), from bare
// pixels painted at build time: no image reader, plugin or SVG renderer is
// loaded to show it. Null for another size or a root without it.
QPixmap AppPixmap(int size, const QString &root = QString::fromLatin1(kDefaultRoot));
// All those sizes, as the window icon.
QIcon AppIcon(const QString &root = QString::fromLatin1(kDefaultRoot));

// One of our icons: white on the title strip, the skin's blue on a chosen tab.
QIcon TabIcon(const QString &name, bool chosen);

// Every input that a label names gets the label's caption as accessible name.
void NameInputsFromBuddies(QWidget *root);

} // namespace Skin
