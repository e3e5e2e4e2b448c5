/*
 * Reads and writes the notification choices in notifications.ini in the given directory, raising
 * the check interval to the minimum both when it is loaded and when it is saved.
 */
#include "NotifySettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString file(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("notifications.ini"));
}

} // namespace

QString NotifySettings::ConfigDir()
{
    // Beside the program's other settings, whatever the application is named.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autopool"));
}

int NotifySettings::ClampInterval(int seconds)
{
    return seconds < kMinIntervalSeconds ? kMinIntervalSeconds : seconds;
}

NotifySettings NotifySettings::Load(const QString &dir)
{
    QSettings ini(file(dir), QSettings::IniFormat);
    NotifySettings s;
    bool ok = false;
    const int seconds = ini.value(QStringLiteral("Check/IntervalSeconds")).toInt(&ok);
    // A missing or non-numeric value gives the default 60; a stored 5 is raised to 15.
    s.intervalSeconds = ok ? ClampInterval(seconds) : kDefaultIntervalSeconds;
    s.closeToTray = ini.value(QStringLiteral("Tray/CloseToTray"), false).toBool();
    return s;
}

void NotifySettings::save(const QString &dir) const
{
    // The directory is made first so that the first save has somewhere to write the file.
    QDir().mkpath(dir);
    QSettings ini(file(dir), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Check/IntervalSeconds"), ClampInterval(intervalSeconds));
    ini.setValue(QStringLiteral("Tray/CloseToTray"), closeToTray);
}
