// Desktop notifications as the desktop's notification server sees them: the
// body escaped only where the server reads markup, a default action on each
// notification, and a click on one bringing up the tab it is about. The test
// runs its own session bus and plays the notification server on it.
#include "Makers.h"
#include "PageTest.h"
#include "app/TaskWndMgr.h"
#include "shell/CMainWnd.h"
#include "shell/DesktopNotifications.h"
#include "shell/WorkNotifier.h"
#include "workflow/WorkCheck.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The well-known name and object path of the notification service. The fake registers under them,
// and click() sends its signals from that path and interface.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, so that no desktop is disturbed and no
// desktop's server answers in place of the test's.
class SessionBus {
public:
    // Starts dbus-daemon as a child with its stdout on a pipe. It reads the first line the daemon
    // prints, which --print-address=1 makes the bus address, and exports that address so later
    // connections in this process use this bus.
    SessionBus()
    {
        int out[2];
        // If the pipe fails, the address stays empty and m_pid stays -1. main then stops the run,
        // and the destructor signals nothing.
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            // The child reaches this only if exec failed; _exit ends it without running the atexit
            // handlers or stream flushes it copied from the parent.
            _exit(127);
        }
        // With the parent's write end closed, read sees end of file if the daemon exits before
        // printing, rather than blocking.
        close(out[1]);
        std::string address;
        char c;
        // Reading byte by byte up to the newline takes the address line and nothing after it.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        if (!address.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_address = address;
    }
    ~SessionBus()
    {
        // Only a forked child is signalled. waitpid reaps it so no zombie process remains.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string &address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

// 李四, the first approver, of organisation 12.
const LoginReply kApprover("李四", 1, 4, "科长");

std::string list(const std::string &apps)
{
    return R"({"backState":true,"result":"ok","emp":[)" + apps + "]}";
}

std::string app(int id, const char *state, const char *cause, int code = 0)
{
    return R"({"appid":)" + std::to_string(id) + R"(,"mpoid":9,"appUser":"张三","appstate":)" +
        std::to_string(code) + R"(,"appstateName":")" + state + R"(","appCause":")" + cause + R"("})";
}

} // namespace

// The desktop's notification server, as far as the client uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as the fake received it. The replaces-id argument is not kept.
    struct Shown {
        uint id;
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QStringList capabilities;
    QList<Shown> shown;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        // Ids start at 100 and grow by one per notification: the first is 100, the second 101. So
        // work + 50 in the click test names no notification the fake issued.
        const uint id = 100 + static_cast<uint>(shown.size());
        shown.append({id, app, icon, summary, body, actions, hints, timeout});
        return id;
    }
    // Closing is accepted and ignored, so shown keeps every notification sent.
    void CloseNotification(uint) { }
};

class TestDesktopNotify : public PageTest {
    Q_OBJECT

private slots:
    void bodyIsEscapedOnlyWhereTheServerReadsMarkup_data();
    void bodyIsEscapedOnlyWhereTheServerReadsMarkup();
    void clickBringsUpTheTabTheNotificationIsAbout();
    void withoutANotificationServerTheTrayTellsIt();

private:
    void prepare() override;
    void release() override;
    // Plays the notification server with these capabilities.
    void serve(const QStringList &capabilities);
    std::unique_ptr<CMainWnd> open();
    // The user clicked notification id (or invoked action on it).
    void click(uint id, const QString &action = QStringLiteral("default"));

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<FakeNotifications> m_fake;
    std::unique_ptr<QDBusConnection> m_serverBus;
};

void TestDesktopNotify::prepare()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_replies->setOther(list(""));
}

void TestDesktopNotify::release()
{
    // Unregistering the object and the name, then disconnecting the named connection, lets the
    // next case register the service again under the same connection name.
    if (m_serverBus) {
        m_serverBus->unregisterObject(kPath);
        m_serverBus->unregisterService(kService);
        QDBusConnection::disconnectFromBus(m_serverBus->name());
        m_serverBus.reset();
    }
    m_fake.reset();
}

void TestDesktopNotify::serve(const QStringList &capabilities)
{
    m_fake = std::make_unique<FakeNotifications>();
    m_fake->capabilities = capabilities;
    // A separate named connection to the test's bus plays the server, so the service is owned by a
    // connection other than the client's default session connection.
    m_serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("notification-server")));
    QVERIFY(m_serverBus->isConnected());
    QVERIFY(m_serverBus->registerService(kService));
    QVERIFY(m_serverBus->registerObject(kPath, m_fake.get(), QDBusConnection::ExportAllSlots));
}

std::unique_ptr<CMainWnd> TestDesktopNotify::open()
{
    m_user = MakeUser(m_server, kApprover);
    auto wnd = std::make_unique<CMainWnd>(m_user);
    wnd->show();
    // Notifications start after the window is shown, with their settings in this case's temporary
    // directory.
    wnd->startNotifications(m_config->path(), 20);
    return wnd;
}

void TestDesktopNotify::click(uint id, const QString &action)
{
    // ActionInvoked goes out as a signal from the service's path and interface, carrying the
    // notification id and the action key, as a server does on a click.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << id << action;
    QVERIFY(m_serverBus->send(signal));
}

void TestDesktopNotify::bodyIsEscapedOnlyWhereTheServerReadsMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    // With body-markup the server reads tags, so <, > and & in the cause arrive as entities.
    // Without it the text arrives as written.
    QTest::newRow("markup read") << QStringList {QStringLiteral("body"), QStringLiteral("body-markup"),
                                        QStringLiteral("actions")}
                                 << QStringLiteral(
                                        "1个用车申请等待您处理\n张三：&lt;b&gt;开会&lt;/b&gt; &amp; 接人");
    QTest::newRow("plain text only") << QStringList {QStringLiteral("body"), QStringLiteral("actions")}
                                     << QStringLiteral("1个用车申请等待您处理\n张三：<b>开会</b> & 接人");
}

void TestDesktopNotify::bodyIsEscapedOnlyWhereTheServerReadsMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    serve(capabilities);
    // empStateAll answers with one application, 41, awaiting this user. That is what the first
    // notification announces.
    m_replies->set("empStateAll", list(app(41, "待科长审批", "<b>开会</b> & 接人")));
    auto wnd = open();
    QTRY_COMPARE(m_fake->shown.size(), 1);
    const FakeNotifications::Shown &n = m_fake->shown[0];
    QCOMPARE(n.summary, QStringLiteral("新的用车申请"));
    QCOMPARE(n.body, body);
    QCOMPARE(n.app, QStringLiteral("Autopool"));
    QCOMPARE(n.icon, QStringLiteral("autopool"));
    QCOMPARE(
        n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.autopool.Autopool"));
    // The timeout handed to the server is the notifier's own constant.
    QCOMPARE(n.timeout, WorkNotifier::kNotificationMs);
    // A click on the notification itself invokes its default action.
    QCOMPARE(n.actions.value(0), QStringLiteral("default"));
    // Actions alternate key and label in this interface, so two entries mean exactly the "default"
    // key and its label.
    QCOMPARE(n.actions.size(), 2);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestDesktopNotify::clickBringsUpTheTabTheNotificationIsAbout()
{
    serve({QStringLiteral("body"), QStringLiteral("actions")});
    m_replies->set("empStateAll", list(app(41, "待科长审批", "开会")));
    // empFindAll lists application 7. Changing its state below is what raises the second
    // notification.
    m_replies->set("empFindAll", list(app(7, "待处长审批", "接人")));
    auto wnd = open();
    QTRY_COMPARE(m_fake->shown.size(), 1);
    const uint work = m_fake->shown[0].id;
    // One of the user's own applications moves on: a second notification.
    m_replies->set("empFindAll", list(app(7, "审批中，待调度员", "接人", 1)));
    QTRY_COMPARE(m_fake->shown.size(), 2);
    const uint own = m_fake->shown[1].id;
    QCOMPARE(m_fake->shown[1].body, QStringLiteral("“接人”：审批中，待调度员"));
    // No click has happened yet, so the page is still the one the window opened on.
    QCOMPARE(wnd->pages()->currentRadio(), wnd->radio(4)); // statistics first

    QSignalSpy asked(wnd->notifier(), &WorkNotifier::tabRequested);
    // Other applications' notifications and other actions are not ours to answer.
    click(work + 50);
    click(work, QStringLiteral("other"));
    click(own);
    QTRY_COMPARE(asked.count(), 1);
    // The argument is false for the notification about the user's own application and true for the
    // one about work awaiting the user. Each brings up a different radio.
    QCOMPARE(asked[0][0].toBool(), false);
    QTRY_COMPARE(wnd->pages()->currentRadio(), wnd->radio(3));
    click(work);
    QTRY_COMPARE(asked.count(), 2);
    QCOMPARE(asked[1][0].toBool(), true);
    QTRY_COMPARE(wnd->pages()->currentRadio(), wnd->radio(2));
}

void TestDesktopNotify::withoutANotificationServerTheTrayTellsIt()
{
    // serve is never called here, so no connection owns the notification name.
    m_replies->set("empStateAll", list(app(41, "待科长审批", "<b>开会</b>")));
    auto wnd = open();
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QTRY_COMPARE(told.count(), 1);
    // Without a server, the tray's text arrives through notified unescaped, and the desktop state
    // reads Unavailable.
    QCOMPARE(told[0][1].toString(), QStringLiteral("1个用车申请等待您处理\n张三：<b>开会</b>"));
    QCOMPARE(wnd->notifier()->desktop()->state(), DesktopNotifications::State::Unavailable);
    QVERIFY(m_boxes->texts().isEmpty());
}

int main(int argc, char *argv[])
{
    // The bus starts, and its address is exported, before QApplication exists, so every Qt D-Bus
    // connection made later finds it.
    SessionBus bus;
    if (bus.address().empty()) {
        std::fprintf(stderr, "dbus-daemon did not start: install the dbus package\n");
        return 1;
    }
    // Qt requires this attribute to be set before the application object is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Fonts and sizes are computed as if the screen were 96 dpi, whatever the machine reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDesktopNotify tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_desktopnotify.moc"
