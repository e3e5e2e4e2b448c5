#pragma once

#include <QString>

// The user's choices for the background check and the tray, kept in the
// user's configuration directory, never beside the program.
struct NotifySettings {
    static constexpr int kDefaultIntervalSeconds = 60;
    static constexpr int kMinIntervalSeconds = 15;

    int intervalSeconds = kDefaultIntervalSeconds;
    bool closeToTray = false;

    // The per-user configuration directory of the program.
    static QString ConfigDir();
    static NotifySettings Load(const QString &dir);
    void save(const QString &dir) const;

    // Never more often than the minimum.
    static int ClampInterval(int seconds);
};
