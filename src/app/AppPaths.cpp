/*
 * Decides where the configuration file, the skin images and the offline page live, depending on
 * whether the installed data directory exists. LayoutFor depends only on its four paths, so any
 * set of directories can be passed to it; Current passes the running program's paths once.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef AUTOPOOL_REL_DATADIR
#define AUTOPOOL_REL_DATADIR "../share/autopool"
#endif

namespace AppPaths {

namespace {
const QString kImages = QStringLiteral("Skins/Autopool/");
const QString kOwnDir = QStringLiteral("autopool");
} // namespace

Layout LayoutFor(
    const QString &appDir, const QString &relDataDir, const QString &configHome, const QString &cacheHome)
{
    Layout l;
    const QString cacheDir = QDir(cacheHome).filePath(kOwnDir);
    const QString dataDir = QDir::cleanPath(QDir(appDir).filePath(relDataDir));
    // Relative to the executable, so an unpacked package works wherever it sits.
    l.installed = !relDataDir.isEmpty() && QFileInfo(QDir(dataDir).filePath(kImages)).isDir();
    if (!l.installed) {
        // Relative paths, which resolve against the working directory and not the executable's
        // directory.
        l.configFile = QStringLiteral("./config.ini");
        l.skinImageDir = kImages;
        l.offlinePageDirs = QStringList {appDir, cacheDir};
        return l;
    }
    l.configFile = QDir(QDir(configHome).filePath(kOwnDir)).filePath(QStringLiteral("config.ini"));
    l.skinImageDir = QDir(dataDir).filePath(kImages);
    // The package owns the program's directory even when root could write it.
    l.offlinePageDirs = QStringList {cacheDir};
    return l;
}

const Layout &Current()
{
    // A function-local static, computed on the first call; later calls return the same object.
    static const Layout layout =
        LayoutFor(QCoreApplication::applicationDirPath(), QStringLiteral(AUTOPOOL_REL_DATADIR),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    return layout;
}

} // namespace AppPaths
