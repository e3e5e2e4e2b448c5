/*
 * Builds the tray icon and its menu, and turns the WorkCheck signals into notifications. Each
 * notice goes to DesktopNotifications when its server is Ready and to a tray balloon otherwise.
 * Notices that arrive while the server is still being asked wait in m_waiting until ready()
 * delivers them. A click on either kind of notification comes back as tabRequested. Each menu
 * change saves the settings at once.
 */
#include "WorkNotifier.h"

#include "DesktopNotifications.h"
#include "app/CurrentUser.h"
#include "workflow/WorkCheck.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <utility>

const QList<int> &WorkNotifier::IntervalChoices()
{
    static const QList<int> choices {15, 30, 60, 120, 300, 600};
    return choices;
}

// Initialisation depends on declaration order: m_configDir is declared before m_settings and
// m_check, which both read it. m_menu is created without a parent.
WorkNotifier::WorkNotifier(const CurrentUser &user, QString configDir, QObject *parent) :
    QObject(parent), m_configDir(std::move(configDir)), m_settings(NotifySettings::Load(m_configDir)),
    m_check(new WorkCheck(
        user, ToldRecord::FilePath(m_configDir, user.serverIp(), user.mpoid(), user.name()), this)),
    m_tray(new QSystemTrayIcon(QIcon(QStringLiteral(":/skin/icons/app.svg")), this)), m_menu(new QMenu),
    m_desktop(new DesktopNotifications(QDBusConnection::sessionBus(), this))
{
    m_tray->setToolTip(QStringLiteral("公务用车管理系统 - %1").arg(user.name()));
    buildMenu();
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
    // A balloon click carries no key, so it uses m_lastWorkList, which records whatever deliver()
    // showed last.
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { emit tabRequested(m_lastWorkList); });
    connect(m_desktop, &DesktopNotifications::clicked, this,
        [this](int workList) { emit tabRequested(workList); });
    connect(m_desktop, &DesktopNotifications::ready, this, [this] {
        // std::exchange empties the queue before delivering from it, so each waiting notice goes
        // out once. The bool is ignored because deliver() reads state() itself and chooses the
        // server or the balloon.
        for (const Notice &n : std::exchange(m_waiting, {}))
            deliver(n.title, n.text, n.workList);
    });

    connect(m_check, &WorkCheck::waitingCountChanged, this, &WorkNotifier::waitingCountChanged);
    connect(m_check, &WorkCheck::newWork, this,
        [this](const WorkNotice &notice) { notify(notices::WorkTitle(), notices::WorkText(notice), true); });
    connect(m_check, &WorkCheck::statesChanged, this, [this](const ApplicationList &changed) {
        notify(notices::StateTitle(), notices::StateText(changed), false);
    });
}

WorkNotifier::~WorkNotifier()
{
    // The menu has no parent, so nothing else would delete it.
    delete m_menu;
}

void WorkNotifier::start(int intervalMs)
{
    m_tray->show();
    // Zero or a negative value falls back to the saved interval, for example 30 seconds becomes
    // 30000 ms.
    m_check->start(intervalMs > 0 ? intervalMs : m_settings.intervalSeconds * 1000);
}

bool WorkNotifier::keepsInTray() const
{
    // Without a tray to come back from, closing must end the program.
    return m_settings.closeToTray && QSystemTrayIcon::isSystemTrayAvailable() && m_tray->isVisible();
}

void WorkNotifier::buildMenu()
{
    m_menu->setObjectName(QStringLiteral("notifyMenu"));
    QAction *show = m_menu->addAction(QStringLiteral("显示主窗口"), this, &WorkNotifier::showRequested);
    show->setObjectName(QStringLiteral("actShow"));
    m_menu->addSeparator();

    QAction *keep = m_menu->addAction(QStringLiteral("关闭窗口时留在托盘"));
    keep->setObjectName(QStringLiteral("actCloseToTray"));
    keep->setCheckable(true);
    keep->setChecked(m_settings.closeToTray);
    connect(keep, &QAction::toggled, this, [this](bool on) {
        m_settings.closeToTray = on;
        m_settings.save(m_configDir);
    });

    QMenu *every = m_menu->addMenu(QStringLiteral("检查新申请的间隔"));
    every->setObjectName(QStringLiteral("intervalMenu"));
    // The action group makes the interval choices exclusive. If the saved interval matches none of
    // them, no action starts checked.
    auto *group = new QActionGroup(every);
    for (int seconds : IntervalChoices()) {
        const QString text =
            seconds < 60 ? QStringLiteral("%1秒").arg(seconds) : QStringLiteral("%1分钟").arg(seconds / 60);
        QAction *a = every->addAction(text);
        a->setObjectName(QStringLiteral("actInterval%1").arg(seconds));
        a->setCheckable(true);
        a->setChecked(seconds == m_settings.intervalSeconds);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, seconds] { setIntervalSeconds(seconds); });
    }

    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("退出"), this, &WorkNotifier::quitRequested);
    quit->setObjectName(QStringLiteral("actQuit"));
}

void WorkNotifier::setIntervalSeconds(int seconds)
{
    // The clamped value, not the chosen one, is stored, saved and given to the running check in
    // milliseconds.
    m_settings.intervalSeconds = NotifySettings::ClampInterval(seconds);
    m_settings.save(m_configDir);
    m_check->setInterval(m_settings.intervalSeconds * 1000);
}

void WorkNotifier::notify(const QString &title, const QString &text, bool workList)
{
    // While the capabilities answer is pending, the notice is queued. notified is still emitted
    // right away, before the notice is shown.
    if (m_desktop->state() == DesktopNotifications::State::Asking)
        m_waiting.append({title, text, workList});
    else
        deliver(title, text, workList);
    emit notified(title, text);
}

void WorkNotifier::deliver(const QString &title, const QString &text, bool workList)
{
    // Set when the notice is shown, not when it is queued.
    m_lastWorkList = workList;
    if (m_desktop->state() == DesktopNotifications::State::Ready) {
        // Key 1 marks the work list and 0 the user's own list; clicked() returns the same number.
        m_desktop->show(title, text, workList ? 1 : 0, kNotificationMs);
        return;
    }
    // No notification server: the tray shows it in a balloon of its own,
    // as plain text.
    m_tray->showMessage(title, text, QIcon(QStringLiteral(":/skin/icons/app.svg")), kNotificationMs);
}
