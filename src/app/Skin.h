#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QIcon;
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

// One of our icons: white on the title strip, the skin's blue on a chosen tab.
QIcon TabIcon(const QString &name, bool chosen);

// Every input that a label names gets the label's caption as accessible name.
void NameInputsFromBuddies(QWidget *root);

} // namespace Skin
