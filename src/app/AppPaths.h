#pragma once

#include <QString>
#include <QStringList>

// Where the client keeps its files. Run from a build tree it keeps them where
// it always has: "./config.ini" and "Skins/Autopool/" in the working
// directory, the offline page beside the executable. Installed (its data
// found under ../share/autopool beside its bin directory) it follows the
// desktop's rules: configuration in ~/.config/autopool/, images among its
// installed data, the offline page in ~/.cache/autopool/.
namespace AppPaths {

struct Layout {
    bool installed = false;
    QString configFile;
    QString skinImageDir; // ends with "/"
    // Where the offline page may go, best first.
    QStringList offlinePageDirs;
};

// The layout for an executable in appDir whose installed data would be at
// appDir/relDataDir, given the user's configuration and cache directories.
Layout LayoutFor(
    const QString &appDir, const QString &relDataDir, const QString &configHome, const QString &cacheHome);

// The running program's layout, worked out once.
const Layout &Current();

} // namespace AppPaths
