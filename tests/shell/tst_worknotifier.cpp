// The background check as the user and the server see it: what it asks and
// how often, one notification per change (also after a restart), silence
// when the server is down, the tab a click brings up, the badge.
#include "Makers.h"
#include "PageTest.h"
#include "app/TaskWndMgr.h"
#include "net/RequestWorker.h"
#include "shell/CMainWnd.h"
#include "shell/WorkNotifier.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/CMyListMenuWnd.h"
#include "workflow/WorkCheck.h"

#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// 李四, the first approver, and 张三, an applicant; both of organisation 12.
const LoginReply kApprover("李四", 1, 4, "科长");
const LoginReply kApplicant("张三", 0, 9, "科员");

// Wraps comma-joined application objects in a success reply's emp array; list("") gives an empty
// list.
std::string list(const std::string &apps)
{
    return R"({"backState":true,"result":"ok","emp":[)" + apps + "]}";
}

// Builds one application from id, state name, cause and applicant, with mpoid 9 and appstate 0 in
// every case, so tests tell applications apart by appid and appstateName.
std::string app(int id, const char *state, const char *cause = "开会", const char *user = "张三")
{
    return R"({"appid":)" + std::to_string(id) + R"(,"mpoid":9,"appUser":")" + user +
        R"(","appstate":0,"appstateName":")" + state + R"(","appCause":")" + cause + R"("})";
}

// The exact request bodies expected from the work check and the own check. They are compared byte
// for byte, so key order, the three-space indent and the trailing newline all matter.
const std::string kWorkBody =
    "{\n   \"gpsid\" : 12,\n   \"mpoid\" : 4,\n   \"poName\" : \"科长\",\n   \"power\" : 1\n}\n";
const std::string kOwnBody = "{\n   \"gpsid\" : 12,\n   \"mpoid\" : 4\n}\n";

} // namespace

// Runs on PageTest's server, reply table, user and box recorder (m_server, m_replies, m_user,
// m_boxes). prepare sets a default reply and a fresh config directory.
class TestWorkNotifier : public PageTest {
    Q_OBJECT

private slots:
    void asksWhatTheTabsWouldShowAtTheInterval();
    void intervalIsChosenAndKept();
    void newWorkIsToldOnceAlsoAfterARestart();
    void stateChangeIsToldOnceAlsoAfterARestart();
    void serverDownSaysNothing_data();
    void serverDownSaysNothing();
    void checksLeaveThePagesAlone();
    void clickBringsUpTheRightTabReloaded();
    void closingEndsTheProgramByDefault();
    void administratorHasNoCheck();

private:
    void prepare() override;
    // A shown main window whose check runs every few milliseconds.
    std::unique_ptr<CMainWnd> open(bool approver, int intervalMs = 20);
    // Waits until the window's check has run n more times.
    static bool waitChecks(CMainWnd &wnd, int n);
    void setReply(const std::string &action, const std::string &body, int status = 200);

    // Holds notifications.ini. Within one test, windows opened one after another share it, which
    // is how a restart is modelled; a new directory from prepare keeps tests apart.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestWorkNotifier::prepare()
{
    // Any action without its own reply returns an empty list, so nothing is told unless a test
    // sets data.
    m_replies->setOther(list(""));
    m_config = std::make_unique<QTemporaryDir>();
}

void TestWorkNotifier::setReply(const std::string &action, const std::string &body, int status)
{
    // Tests change replies partway through and expect the next check to see them, so each request
    // must read the current table.
    m_replies->set(action, WithStatus(status, body));
}

std::unique_ptr<CMainWnd> TestWorkNotifier::open(bool approver, int intervalMs)
{
    m_user = MakeUser(m_server, approver ? kApprover : kApplicant);
    auto wnd = std::make_unique<CMainWnd>(m_user);
    wnd->show();
    // The config path decides where the interval, close-to-tray choice and told state are kept.
    // intervalMs 0 leaves the interval to the window, which intervalIsChosenAndKept expects to be
    // 60 seconds.
    wnd->startNotifications(m_config->path(), intervalMs);
    return wnd;
}

bool TestWorkNotifier::waitChecks(CMainWnd &wnd, int n)
{
    // The spy only sees checks that finish after this call, so n counts new checks; the wait
    // allows up to ten seconds.
    QSignalSpy checked(wnd.notifier()->check(), &WorkCheck::checked);
    return QTest::qWaitFor([&] { return checked.count() >= n; }, 10000);
}

void TestWorkNotifier::asksWhatTheTabsWouldShowAtTheInterval()
{
    auto wnd = open(true);
    QVERIFY(waitChecks(*wnd, 3));
    // Stretching the interval to an hour and waiting for the request pool to go idle means the
    // request lists read below have stopped growing.
    wnd->notifier()->check()->setInterval(60 * 60 * 1000);
    QTRY_COMPARE(net::RequestPool()->activeThreadCount(), 0);

    // Each check asks both lists, as the approval and applications pages do.
    const auto work = m_server.requestsFor("empStateAll");
    const auto own = m_server.requestsFor("empFindAll");
    QVERIFY(work.size() >= 3);
    // Equal counts of both actions mean that each check asks both lists.
    QCOMPARE(own.size(), work.size());
    for (const auto &r : work)
        QCOMPARE(r.body, kWorkBody);
    for (const auto &r : own)
        QCOMPARE(r.body, kOwnBody);
    // The applicant has no work list to ask for.
    m_server.clearRequests();
    // Destroying the approver's window ends its check before the applicant's window starts, so
    // only the applicant's requests follow.
    wnd.reset();
    auto applicant = open(false);
    QVERIFY(waitChecks(*applicant, 2));
    QVERIFY(m_server.requestsFor("empStateAll").empty());
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestWorkNotifier::intervalIsChosenAndKept()
{
    // With interval 0 and no ini file, the interval defaults to 60 seconds and close-to-tray
    // starts off.
    auto wnd = open(true, 0);
    WorkCheck *check = wnd->notifier()->check();
    QCOMPARE(check->interval(), 60 * 1000);
    QVERIFY(!wnd->notifier()->settings().closeToTray);
    QMenu *menu = wnd->notifier()->menu();
    QVERIFY(child<QToolButton>(wnd.get(), "IDC_BTN_NOTIFY")->isVisible());
    QAction *every15 = menu->findChild<QAction *>(QStringLiteral("actInterval15"));
    QVERIFY(every15);
    QCOMPARE(every15->text(), QStringLiteral("15秒"));
    every15->trigger();
    QCOMPARE(check->interval(), 15 * 1000);
    // Chosen once, kept for the next run, and never below 15 seconds.
    wnd.reset();
    // The choice is stored in seconds under Check/IntervalSeconds. Writing 2 and reopening shows
    // that a stored value below 15 is raised to 15.
    QSettings ini(m_config->filePath(QStringLiteral("notifications.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Check/IntervalSeconds")).toInt(), 15);
    ini.setValue(QStringLiteral("Check/IntervalSeconds"), 2);
    ini.sync();
    auto again = open(true, 0);
    QCOMPARE(again->notifier()->check()->interval(), 15 * 1000);
    // The reopened window builds its own menu and does not reuse the old one.
    QVERIFY(menu != again->notifier()->menu());
}

void TestWorkNotifier::newWorkIsToldOnceAlsoAfterARestart()
{
    setReply("empStateAll",
        list(app(41, "待科长审批", "开会", "张三") + "," + app(42, "待科长审批", "接人", "王五")));
    {
        auto wnd = open(true);
        QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
        // Four checks but one notification: the later checks see the same two ids and stay silent.
        // The text gives the count, 2, and the first application's applicant and cause.
        QVERIFY(waitChecks(*wnd, 4));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told[0][0].toString(), QStringLiteral("新的用车申请"));
        QCOMPARE(told[0][1].toString(), QStringLiteral("2个用车申请等待您处理\n张三：开会"));

        // The tab counts them beside its caption, which stays as it was.
        QRadioButton *tab = wnd->radio(2);
        QCOMPARE(tab->text(), QStringLiteral("车辆审批"));
        auto *badge = child<QLabel>(wnd.get(), "IDC_STA_MAIN_BADGE");
        QVERIFY(badge->isVisible());
        // The badge shows the number of pending applications, and the tab's accessible description
        // carries the same count for screen readers.
        QCOMPARE(badge->text(), QStringLiteral("2"));
        QCOMPARE(tab->accessibleDescription(), QStringLiteral("2个申请等待处理"));
    }
    // Told before the restart: not told again.
    auto wnd = open(true);
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QVERIFY(waitChecks(*wnd, 3));
    QCOMPARE(told.count(), 0);
    QCOMPARE(child<QLabel>(wnd.get(), "IDC_STA_MAIN_BADGE")->text(), QStringLiteral("2"));

    // One more arrives, one decided: only the new one is told.
    setReply("empStateAll",
        list(app(42, "待科长审批", "接人", "王五") + "," + app(43, "待科长审批", "培训", "赵六")));
    // Id 41 is gone, 42 was already told and 43 is new, so the text counts 1 and names only 赵六's
    // cause.
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(told[0][1].toString(), QStringLiteral("1个用车申请等待您处理\n赵六：培训"));
    QVERIFY(waitChecks(*wnd, 3));
    QCOMPARE(told.count(), 1);
    QVERIFY(m_boxes->texts().isEmpty());

    // All done: no badge, no description.
    setReply("empStateAll", list(""));
    // An empty work list hides the badge and clears the tab's description.
    QTRY_VERIFY(!child<QLabel>(wnd.get(), "IDC_STA_MAIN_BADGE")->isVisible());
    QCOMPARE(wnd->radio(2)->accessibleDescription(), QString());
}

// For an applicant, a change of appstateName on one of their own applications is told once per
// change, and a change made while no window ran is told at the next start.
void TestWorkNotifier::stateChangeIsToldOnceAlsoAfterARestart()
{
    setReply("empFindAll", list(app(7, "待科长审批", "开会") + "," + app(8, "待科长审批", "接人")));
    {
        auto wnd = open(false);
        QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
        // The first two checks only learn the starting states, because exactly one notification
        // follows the later change of application 7. That notification quotes the cause and the
        // new state.
        QVERIFY(waitChecks(*wnd, 2));
        setReply(
            "empFindAll", list(app(7, "科长不同意：时间冲突", "开会") + "," + app(8, "待科长审批", "接人")));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told[0][0].toString(), QStringLiteral("用车申请状态变更"));
        QCOMPARE(told[0][1].toString(), QStringLiteral("“开会”：科长不同意：时间冲突"));
        QVERIFY(waitChecks(*wnd, 3));
        QCOMPARE(told.count(), 1);
    }
    // Changed while the client was not running: told at the next start, once.
    setReply("empFindAll",
        list(app(7, "科长不同意：时间冲突", "开会") + "," + app(8, "审批中，待处长审批", "接人")));
    // Application 7 is as it was last told and 8 has changed, so only 8's cause and new state are
    // expected.
    auto wnd = open(false);
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(told[0][1].toString(), QStringLiteral("“接人”：审批中，待处长审批"));
    QVERIFY(waitChecks(*wnd, 3));
    QCOMPARE(told.count(), 1);
}

// The rows are: no listener at all, HTTP 503, an empty body, a non-JSON body and a backState false
// refusal. In each case every check must report failure and tell nothing.
void TestWorkNotifier::serverDownSaysNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<bool>("nobodyListens");
    QTest::newRow("nobody listens") << 200 << std::string() << true;
    QTest::newRow("server error") << 503 << list(app(41, "x")) << false;
    QTest::newRow("empty reply") << 200 << std::string() << false;
    QTest::newRow("not JSON") << 200 << std::string("<html>") << false;
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"职位信息已变更"})")
                             << false;
}

void TestWorkNotifier::serverDownSaysNothing()
{
    QFETCH(int, status);
    QFETCH(std::string, body);
    QFETCH(bool, nobodyListens);
    setReply("empStateAll", body, status);
    setReply("empFindAll", body, status);
    // Stopping the server makes connections fail, unlike the other rows, which do get an HTTP
    // reply.
    if (nobodyListens)
        m_server.stop();
    auto wnd = open(true);
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QSignalSpy checked(wnd->notifier()->check(), &WorkCheck::checked);
    QTRY_VERIFY(checked.count() >= 3);
    // The first argument of checked is the check's success flag, and it must be false for every
    // check here.
    for (const auto &c : checked)
        QCOMPARE(c[0].toBool(), false);
    QCOMPARE(told.count(), 0);
    // QVERIFY2 prints any box texts, so an unexpected dialog shows up in the failure message.
    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join(QLatin1Char('\n'))));

    // It keeps asking, and speaks once the server answers.
    if (nobodyListens)
        QVERIFY(m_server.start());
    // The same window keeps checking after the failures and tells the pending application once
    // valid replies arrive, with no reopening.
    setReply("empStateAll", list(app(41, "待科长审批")));
    setReply("empFindAll", list(""));
    QTRY_COMPARE(told.count(), 1);
}

// A background check uses its own requests. The open page keeps its two rows and its selected row,
// and starts no load, even though the server now lists three.
void TestWorkNotifier::checksLeaveThePagesAlone()
{
    setReply("empStateAll", list(app(41, "待科长审批") + "," + app(42, "待科长审批", "接人")));
    auto wnd = open(true);
    wnd->radio(2)->click();
    auto *page = qobject_cast<CMyListMenuWnd *>(wnd->pages()->pageOf(wnd->radio(2)));
    QVERIFY(page);
    QTRY_COMPARE(page->model()->rowCount(), 2);
    auto *view = child<QTableView>(page, "IDC_LSTCTRL_MLM_LIST");
    view->selectRow(1);
    QSignalSpy loads(page, &CMyListMenuWnd::loadStarted);

    // New work arrives and is told; the list and its selection stay as they were.
    setReply("empStateAll",
        list(app(41, "待科长审批") + "," + app(42, "待科长审批", "接人") + "," + app(43, "x")));
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QTRY_COMPARE(told.count(), 1);
    // Two more checks after the notification show that later checks leave the page alone too.
    QVERIFY(waitChecks(*wnd, 2));
    QCOMPARE(loads.count(), 0);
    QCOMPARE(page->model()->rowCount(), 2);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows()[0].row(), 1);
    QCOMPARE(wnd->pages()->currentRadio(), wnd->radio(2));
}

void TestWorkNotifier::clickBringsUpTheRightTabReloaded()
{
    setReply("empStateAll", list(app(41, "待科长审批")));
    setReply("empFindAll", list(app(7, "待科长审批", "开会")));
    auto wnd = open(true);
    QSignalSpy told(wnd->notifier(), &WorkNotifier::notified);
    QTRY_COMPARE(told.count(), 1);
    // The approver's window opens on radio 4, the statistics tab, matching the flow member layout
    // in tst_mainwnd.
    QCOMPARE(wnd->pages()->currentRadio(), wnd->radio(4)); // statistics first
    wnd->showMinimized();

    // Emitting messageClicked directly has the same effect as a click on the tray message: the
    // window is restored and the tab of the latest notification is selected, then reloaded.
    emit wnd->notifier()->tray()->messageClicked();
    QVERIFY(!wnd->isMinimized());
    QCOMPARE(wnd->pages()->currentRadio(), wnd->radio(2));
    auto *page = qobject_cast<CMyListMenuWnd *>(wnd->pages()->pageOf(wnd->radio(2)));
    QVERIFY(page);
    QTRY_COMPARE(page->listMode(), ListMode::Approvals);
    QTRY_COMPARE(page->model()->rowCount(), 1);

    // A change of the user's own application brings up the applications tab.
    setReply("empFindAll", list(app(7, "审批中，待处长审批", "开会")));
    // The second notification concerns the user's own application, so the next click selects radio
    // 3, whose page reloads to show the new state.
    QTRY_COMPARE(told.count(), 2);
    emit wnd->notifier()->tray()->messageClicked();
    QCOMPARE(wnd->pages()->currentRadio(), wnd->radio(3));
    auto *own = qobject_cast<CMyListMenuWnd *>(wnd->pages()->pageOf(wnd->radio(3)));
    QVERIFY(own);
    QTRY_COMPARE(own->model()->rowCount(), 1);
    QCOMPARE(own->model()->records()[0].appstateName, QStringLiteral("审批中，待处长审批"));
}

void TestWorkNotifier::closingEndsTheProgramByDefault()
{
    auto wnd = open(true, 60000);
    QVERIFY(!wnd->notifier()->tray()->icon().isNull());
    QVERIFY(!wnd->notifier()->keepsInTray());
    // With close-to-tray off, close() returns true and hides the window.
    QVERIFY(wnd->close());
    QVERIFY(!wnd->isVisible());

    // The choice is kept; without a tray to return from, closing still ends.
    auto again = open(true, 60000);
    // Checking the action writes Tray/CloseToTray at once, without closing the window.
    again->notifier()->menu()->findChild<QAction *>(QStringLiteral("actCloseToTray"))->setChecked(true);
    QSettings ini(m_config->filePath(QStringLiteral("notifications.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Tray/CloseToTray")).toBool(), true);
    // keepsInTray needs both the stored choice and an available system tray, so the expected value
    // depends on the machine running the test.
    QCOMPARE(again->notifier()->keepsInTray(), QSystemTrayIcon::isSystemTrayAvailable());
}

void TestWorkNotifier::administratorHasNoCheck()
{
    // An administrator gets no notifier at all: startNotifications leaves notifier() null and the
    // notify button hidden. isVisibleTo is used because the window is never shown.
    CurrentUser admin = MakeAdmin(m_server);
    CMainWnd wnd(admin);
    wnd.startNotifications(m_config->path(), 20);
    QVERIFY(!wnd.notifier());
    QVERIFY(!child<QWidget>(&wnd, "IDC_BTN_NOTIFY")->isVisibleTo(&wnd));
}

AUTOPOOL_GUI_TEST_MAIN(TestWorkNotifier)
#include "tst_worknotifier.moc"
