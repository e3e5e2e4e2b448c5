#pragma once

#include "workflow/NotifySettings.h"
#include "workflow/ToldRecord.h"

#include <QObject>

class CurrentUser;
class DesktopNotifications;
class QAction;
class QMenu;
class QSystemTrayIcon;
class WorkCheck;

// The tray icon, its menu and the desktop notifications of the background
// check. The main window owns it and tells it which tab shows what.
class WorkNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkNotifier)

public:
    // Intervals the menu offers, in seconds.
    static const QList<int> &IntervalChoices();

    WorkNotifier(const CurrentUser &user, QString configDir, QObject *parent = nullptr);
    // How long a notification stays up, unless the desktop decides otherwise.
    static constexpr int kNotificationMs = 15000;
    ~WorkNotifier() override;

    // Starts the check at the chosen interval, or at intervalMs when given
    // (tests use a short one).
    void start(int intervalMs = 0);

    WorkCheck *check() const { return m_check; }
    DesktopNotifications *desktop() const { return m_desktop; }
    QSystemTrayIcon *tray() const { return m_tray; }
    // The menu of the tray and of the main window's bell button.
    QMenu *menu() const { return m_menu; }
    const NotifySettings &settings() const { return m_settings; }
    // Closing the window leaves the program in the tray.
    bool keepsInTray() const;

signals:
    void showRequested();
    void quitRequested();
    // A notification asks to bring up the work list or the own list.
    void tabRequested(bool workList);
    void waitingCountChanged(int count);
    // A desktop notification was shown.
    void notified(const QString &title, const QString &text);

private:
    void buildMenu();
    void notify(const QString &title, const QString &text, bool workList);
    // Through the notification server where there is one, else the tray's own.
    void deliver(const QString &title, const QString &text, bool workList);
    void setIntervalSeconds(int seconds);

    struct Notice {
        QString title;
        QString text;
        bool workList;
    };

    QString m_configDir;
    NotifySettings m_settings;
    WorkCheck *m_check;
    QSystemTrayIcon *m_tray;
    QMenu *m_menu;
    DesktopNotifications *m_desktop;
    QList<Notice> m_waiting; // told before the notification server answered
    bool m_lastWorkList = false; // what the last notification was about
};
