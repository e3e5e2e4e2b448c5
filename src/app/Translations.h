#pragma once

#include <QLocale>
#include <QString>

namespace app {

// The locale the program's own standard texts follow: the system's when it
// is a Chinese one, simplified Chinese otherwise, since every text of ours is
// Chinese and a dialog with buttons in another language would read as broken.
QLocale InterfaceLocale(const QLocale &system = QLocale::system());

// Installs Qt's own catalogue ("qtbase", "qtwebengine", ...) for the
// interface locale, so that standard buttons and dialogs speak Chinese; makes
// that locale the default for dates and numbers. False when no catalogue was
// found (the package of Qt's translations is missing): texts stay Qt's own.
bool InstallQtTranslation(const QString &catalogue, const QLocale &system = QLocale::system());

} // namespace app
