// The main window's tab layouts, page switching and reloads.
#include "ActionReplies.h"
#include "FakeServer.h"
#include "TestSupport.h"
#include "admin/CMainSetWnd.h"
#include "app/CurrentUser.h"
#include "app/Skin.h"
#include "app/TaskWndMgr.h"
#include "net/HttpPost.h"
#include "rules/BindingModel.h"
#include "rules/CMsRBindWnd.h"
#include "rules/CMsRuleListWnd.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"
#include "workflow/CMyListMenuWnd.h"

#include <QAccessible>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Builds a logged-in user by passing FillFromLogin a reply that holds the given power, position
// name and underscore-separated flow, with mpoid 4 and gpsid 12 in every case, and then points the
// user at the fake server's host. Callers pass UTF-8 text, which is why QString rows go through
// toUtf8().constData().
CurrentUser makeUser(int power, const char *poName, const char *flows, const std::string &server)
{
    CurrentUser u;
    Json::Value reply(Json::objectValue);
    reply["power"] = power;
    reply["poName"] = poName;
    reply["flows"] = flows;
    reply["mpoid"] = 4;
    reply["gpsid"] = 12;
    u.FillFromLogin(reply);
    u.SetServer(QString::fromStdString(server));
    return u;
}

} // namespace

// A Qt Test class: initTestCase runs once before all slots and init runs before each test function
// and each data row, so every test starts with a fresh message recorder on the same server.
class TestMainWnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void layouts_data();
    void layouts();
    void codeSetImages_data();
    void codeSetImages();
    void pagesCreatedOnceAndReloadedOnClick();
    void reloadFollowsFlowChangedSinceCreation();
    void settingsTabRefreshes();
    void tabsSwitchThroughAccessibility();
    void closingWithPendingBindings_data();
    void closingWithPendingBindings();

private:
    // Started once and shared by every test, so requests it recorded in earlier tests stay in
    // requestsFor until closingWithPendingBindings calls reset.
    FakeServer m_server;
    // Records message box texts and gives back the queued answer; it is rebuilt per test so that
    // texts and answers never carry over between tests.
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestMainWnd::initTestCase()
{
    // Transport setup must come before the first request any window makes. If the server cannot
    // listen, initTestCase fails and no slot runs.
    net::InitTransport();
    QVERIFY(m_server.start());
    // Every list page loads when created; give them something to read.
    m_server.setHandler([](const FakeServer::Request &) {
        // One body serves every action: backState true with an empty emp array, so any list page
        // loads zero rows.
        FakeServer::Reply r;
        r.body = R"({"backState":true,"emp":[]})";
        return r;
    });
}

void TestMainWnd::init()
{
    m_boxes.reset(); // first: the old recorder's end restores the real boxes
    // Destroying the old recorder before building the new one matters. Plain assignment would
    // build the new recorder first, and then the old one's end would restore the real boxes over
    // it.
    m_boxes = std::make_unique<MessageRecorder>();
}

// Each row gives a power and a position, the expected Layout, the captions of radios 1 to 5 (an
// empty caption means the radio is disabled, as layouts() checks) and the 1-based number of the
// radio checked at start.
void TestMainWnd::layouts_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<QString>("poName");
    QTest::addColumn<QString>("flows");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("labels"); // radios 1..5
    QTest::addColumn<int>("first");
    // All rows share one flow. Power -1 gives Administrator only when the position is outside the
    // flow: the "administrator in the flow" row (power -1, 处长) expects FlowMember.
    const QString flows = QStringLiteral("科长_处长_调度员");
    // The dispatcher stands last in the flow and the approver first, and radio 2's caption differs
    // between them while the other radios match.
    QTest::newRow("dispatcher") << 1 << "调度员" << flows << int(CMainWnd::Layout::FlowMember)
                                << QStringList {"地图监控", "车辆调度", "申请列表", "统计报表", ""} << 4;
    QTest::newRow("approver") << 1 << "科长" << flows << int(CMainWnd::Layout::FlowMember)
                              << QStringList {"地图监控", "车辆审批", "申请列表", "统计报表", ""} << 4;
    QTest::newRow("administrator") << -1 << "管理员" << flows << int(CMainWnd::Layout::Administrator)
                                   << QStringList {"参数设置", "地图监控", "统计报表", "平台管理", ""} << 3;
    QTest::newRow("administrator in the flow")
        << -1 << "处长" << flows << int(CMainWnd::Layout::FlowMember)
        << QStringList {"地图监控", "车辆审批", "申请列表", "统计报表", ""} << 4;
    // Power 0 with a position outside the flow gives Applicant: two enabled radios, and radio 2,
    // the list, starts checked.
    QTest::newRow("applicant") << 0 << "科员" << flows << int(CMainWnd::Layout::Applicant)
                               << QStringList {"地图监控", "申请列表", "", "", ""} << 2;
    // An empty poName is expected to give the same FlowMember layout and captions as an approver.
    QTest::newRow("empty position counts as flow member")
        << 0 << "" << flows << int(CMainWnd::Layout::FlowMember)
        << QStringList {"地图监控", "车辆审批", "申请列表", "统计报表", ""} << 4;
}

// Checks the title and version label, the layout, and each radio's object name, caption, enabled
// state and initial check. It then checks that only the starting page exists and which page type
// it is.
void TestMainWnd::layouts()
{
    QFETCH(int, power);
    QFETCH(QString, poName);
    QFETCH(QString, flows);
    QFETCH(int, layout);
    QFETCH(QStringList, labels);
    QFETCH(int, first);

    CurrentUser user =
        makeUser(power, poName.toUtf8().constData(), flows.toUtf8().constData(), m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    QCOMPARE(wnd.windowTitle(), QStringLiteral("Rotaplan V1.3.1"));
    QCOMPARE(child<QLabel>(&wnd, "IDC_STA_1")->text(), QStringLiteral("V1.3.1"));
    QCOMPARE(int(wnd.layout()), layout);
    // labels[n - 1] holds radio n's caption. For the applicant row, radios 3 to 5 get empty
    // captions and so must be disabled and unchecked.
    for (int n = 1; n <= 5; ++n) {
        QRadioButton *r = wnd.radio(n);
        QCOMPARE(r->objectName(), QStringLiteral("IDC_RAD_MAIN_%1").arg(n));
        QCOMPARE(r->text(), labels[n - 1]);
        QCOMPARE(r->isEnabled(), !labels[n - 1].isEmpty());
        QCOMPARE(r->isChecked(), n == first);
    }
    // Only the first page exists so far.
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(wnd.pages()->pageOf(wnd.radio(n)) != nullptr, n == first);
    QCOMPARE(wnd.pages()->currentRadio(), wnd.radio(first));
    QWidget *page = wnd.pages()->currentWidget();
    // The page type follows the starting caption. The statistics caption maps to a CHtmlDlgWnd of
    // kind Statistics, and every other starting page in these rows is a CMyListMenuWnd.
    if (labels[first - 1] == QStringLiteral("统计报表")) {
        auto *html = qobject_cast<CHtmlDlgWnd *>(page);
        QVERIFY(html);
        QCOMPARE(html->kind(), HtmlKind::Statistics);
    } else {
        QVERIFY(qobject_cast<CMyListMenuWnd *>(page));
        // The applicant's list loads at once.
        QTRY_COMPARE(m_server.requestsFor("empFindAll").size() > 0, true);
    }
    // Radios left to right: 5, 4, 3, 2, 1.
    QVERIFY(wnd.radio(5)->x() < wnd.radio(4)->x());
    QVERIFY(wnd.radio(2)->x() < wnd.radio(1)->x());
}

// Each row gives a user, a radio number and the eight image paths that Skin::ButtonImages is
// expected to report for that radio. An empty list means the button keeps the skin's own images.
void TestMainWnd::codeSetImages_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<QString>("poName");
    QTest::addColumn<int>("radio");
    QTest::addColumn<QStringList>("images");
    const QString d = QStringLiteral("Skins/Autopool/");
    // The administrator's statistics radio (3) leaves slots 4 and 8 empty, while the other rows
    // put 1.bmp there. In every non-empty row, slots 5 to 7 repeat the _3 image.
    QTest::newRow("administrator statistics")
        << -1 << "管理员" << 3
        << QStringList {d + "ybb_1.bmp", d + "ybb_2.bmp", d + "ybb_3.bmp", "", d + "ybb_3.bmp",
               d + "ybb_3.bmp", d + "ybb_3.bmp", ""};
    QTest::newRow("administrator settings")
        << -1 << "管理员" << 1
        << QStringList {d + "xtsz_1.bmp", d + "xtsz_2.bmp", d + "xtsz_3.bmp", d + "1.bmp", d + "xtsz_3.bmp",
               d + "xtsz_3.bmp", d + "xtsz_3.bmp", d + "1.bmp"};
    QTest::newRow("applicant list") << 0 << "科员" << 2
                                    << QStringList {d + "ycsq_1.bmp", d + "ycsq_2.bmp", d + "ycsq_3.bmp",
                                           d + "1.bmp", d + "ycsq_3.bmp", d + "ycsq_3.bmp", d + "ycsq_3.bmp",
                                           d + "1.bmp"};
    QTest::newRow("applicant map") << 0 << "科员" << 1
                                   << QStringList {d + "dtjk_1.bmp", d + "dtjk_2.bmp", d + "dtjk_3.bmp",
                                          d + "1.bmp", d + "dtjk_3.bmp", d + "dtjk_3.bmp", d + "dtjk_3.bmp",
                                          d + "1.bmp"};
    QTest::newRow("flow member keeps the skin") << 0 << "科长" << 2 << QStringList {};
}

// The window is never shown, so the expected images must already be set when the constructor
// returns.
void TestMainWnd::codeSetImages()
{
    QFETCH(int, power);
    QFETCH(QString, poName);
    QFETCH(int, radio);
    QFETCH(QStringList, images);
    CurrentUser user = makeUser(power, poName.toUtf8().constData(), "科长_处长_调度员", m_server.host());
    CMainWnd wnd(user);
    QCOMPARE(Skin::ButtonImages(wnd.radio(radio)), images);
}

// Walks a dispatcher through radios 2, 3, 2, 2 and 4. Pages are built on first selection, hidden
// when left, and reloaded when their radio is clicked again, even if it is already checked.
void TestMainWnd::pagesCreatedOnceAndReloadedOnClick()
{
    CurrentUser user = makeUser(1, "调度员", "科长_处长_调度员", m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    wnd.radio(2)->click();
    auto *dispatch = qobject_cast<CMyListMenuWnd *>(wnd.pages()->currentWidget());
    QVERIFY(dispatch);
    QCOMPARE(dispatch->listMode(), ListMode::Dispatches);
    // The spy is attached after the page's first load, so only the two later clicks on radio 2
    // count, which gives the expected total of 2.
    QSignalSpy loads(dispatch, &CMyListMenuWnd::loadStarted);

    wnd.radio(3)->click();
    auto *own = qobject_cast<CMyListMenuWnd *>(wnd.pages()->currentWidget());
    QVERIFY(own && own != dispatch);
    QCOMPARE(own->listMode(), ListMode::Applications);
    // Leaving a page hides it but keeps the same object, which the comparisons below depend on.
    QVERIFY(dispatch->isHidden());

    // Back to the dispatch tab: same page, reloaded; the selected tab again: reloaded again.
    wnd.radio(2)->click();
    QCOMPARE(wnd.pages()->currentWidget(), dispatch);
    wnd.radio(2)->click();
    QCOMPARE(wnd.pages()->currentWidget(), dispatch);
    QCOMPARE(loads.count(), 2);
    // Each loadStarted carries the list mode as its first argument, and the reload must keep
    // Dispatches.
    QCOMPARE(loads.at(1).at(0).value<ListMode>(), ListMode::Dispatches);
    QVERIFY(wnd.radio(2)->isChecked() && !wnd.radio(3)->isChecked());

    // The statistics page is not reloaded by a click.
    wnd.radio(4)->click();
    QVERIFY(qobject_cast<CHtmlDlgWnd *>(wnd.pages()->currentWidget()));
    // Still 2 after the statistics click: selecting another page starts no load on the dispatch
    // page.
    QCOMPARE(loads.count(), 2);
}

void TestMainWnd::reloadFollowsFlowChangedSinceCreation()
{
    CurrentUser user = makeUser(1, "处长", "科长_处长_调度员", m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    wnd.radio(2)->click();
    auto *page = qobject_cast<CMyListMenuWnd *>(wnd.pages()->currentWidget());
    QVERIFY(page);
    // 处长 sits in the middle of the flow, so the page lists approvals.
    QCOMPARE(page->listMode(), ListMode::Approvals);

    // The administrator moved this position to the end of the flow.
    user.SetFlows(QStringLiteral("科长_处长"));
    // The flow changes after the page was built. The expected switch to Dispatches shows that the
    // reload reads the user's current flow, and 处長 is now the last position.
    wnd.radio(2)->click();
    QCOMPARE(page->listMode(), ListMode::Dispatches);
    // The caption does not follow: the radio keeps the approver's text even though the page now
    // lists dispatches.
    QCOMPARE(wnd.radio(2)->text(), QStringLiteral("车辆审批"));
}

// The spy is attached after the settings page is built, so its creation is not counted. A second
// click on radio 1 refreshes it once, and a click on radio 3 does not.
void TestMainWnd::settingsTabRefreshes()
{
    CurrentUser user = makeUser(-1, "管理员", "科长_调度员", m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    wnd.radio(1)->click();
    auto *settings = qobject_cast<CMainSetWnd *>(wnd.pages()->currentWidget());
    QVERIFY(settings);
    QSignalSpy refreshed(settings, &CMainSetWnd::refreshed);
    wnd.radio(1)->click();
    QCOMPARE(refreshed.count(), 1);
    wnd.radio(3)->click();
    QCOMPARE(refreshed.count(), 1);
}

// Switches tabs through QAccessible the way a screen reader would. The lambda checks that each
// radio is exposed as a PageTab named by its caption, that its first action is press, and that
// pressing it marks the tab selected.
void TestMainWnd::tabsSwitchThroughAccessibility()
{
    CurrentUser user = makeUser(1, "调度员", "科长_处长_调度员", m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    const auto press = [](QRadioButton *radio) {
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(radio);
        // A failing QVERIFY or QCOMPARE inside the lambda only returns from the lambda; the
        // failure is recorded, but the test body goes on.
        QVERIFY(tab && tab->actionInterface());
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), radio->text());
        // The first action is the default one a screen reader performs.
        const QStringList actions = tab->actionInterface()->actionNames();
        QCOMPARE(actions.value(0), QAccessibleActionInterface::pressAction());
        tab->actionInterface()->doAction(actions.value(0));
        QVERIFY(tab->state().selected);
    };

    press(wnd.radio(2));
    auto *dispatch = qobject_cast<CMyListMenuWnd *>(wnd.pages()->currentWidget());
    QVERIFY(dispatch);
    QCOMPARE(dispatch->listMode(), ListMode::Dispatches);
    QSignalSpy loads(dispatch, &CMyListMenuWnd::loadStarted);

    press(wnd.radio(4));
    QVERIFY(qobject_cast<CHtmlDlgWnd *>(wnd.pages()->currentWidget()));
    QVERIFY(!wnd.radio(2)->isChecked());
    // The accessible selected state follows the radio, so pressing radio 4 must clear it on radio
    // 2.
    QVERIFY(!QAccessible::queryAccessibleInterface(wnd.radio(2))->state().selected);

    // As a click does: back to the same page, reloaded.
    press(wnd.radio(2));
    QCOMPARE(wnd.pages()->currentWidget(), dispatch);
    // The spy was attached after the first press had built and loaded the page, so the one counted
    // load is the reload from pressing radio 2 again.
    QCOMPARE(loads.count(), 1);
}

// Each row gives whether a binding change is left pending, the box answer, whether the window
// should end up closed, and how many bindingBusRule submits the server should see. With nothing
// pending no box appears, so that row's Cancel is never used and the window closes.
void TestMainWnd::closingWithPendingBindings_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<size_t>("submits");
    QTest::newRow("nothing pending") << false << int(MessageBox::Answer::Cancel) << true << size_t(0);
    QTest::newRow("submit, then close") << true << int(MessageBox::Answer::Submit) << true << size_t(1);
    QTest::newRow("discard") << true << int(MessageBox::Answer::Discard) << true << size_t(0);
    QTest::newRow("stay") << true << int(MessageBox::Answer::Cancel) << false << size_t(0);
}

void TestMainWnd::closingWithPendingBindings()
{
    QFETCH(bool, pending);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(size_t, submits);
    // A closed window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Clears earlier requests so that the submit count checked below covers only this test.
    m_server.reset();
    ActionReplies replies(m_server);
    // These replies take the place of initTestCase's handler by action name: one rule with id 7,
    // one vehicle bound to rule 0, an empty label list and a successful bindingBusRule. setOther
    // answers all other actions.
    replies.set({{"busrule:FindRule", R"([{"ruleId":7,"ruleName":"工作日","ruleFor":31}])"},
        {"getESB", R"([{"id":3,"name":"C888","ruleId":0}])"},
        {"bindingBusRule", R"({"backState":true,"result":"提交成功"})"}, {"findlableESB", "[]"}});
    replies.setOther(R"({"backState":true,"emp":[],"result":[]})");

    CurrentUser user = makeUser(-1, "管理员", "科长_调度员", m_server.host());
    CMainWnd wnd(user);
    wnd.show();
    wnd.radio(1)->click();
    auto *rules = wnd.findChild<CMsRuleListWnd *>();
    QVERIFY(rules);
    // Waits for the rule list to hold its one rule before opening the binding view, so the binding
    // page has a rule to work on.
    QTRY_COMPARE(rules->rules().size(), size_t(1));
    child<QRadioButton>(rules, "IDC_RAD_MS_R_BIND")->click();
    QTRY_VERIFY(rules->bindingPage() && rules->bindingPage()->model()->rowCount() == 1);
    // Waits until the binding page is idle, so that the Space key edits a loaded model and not one
    // still being filled.
    QTRY_VERIFY(!rules->bindingPage()->isBusy());
    if (pending) {
        auto *list = child<QTableView>(rules, "IDC_LSTCTRL_ML_LIST");
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        // Space on row 0 should leave exactly one uncommitted change, which the expected box text
        // counts as 1 for rule 工作日.
        QTest::keyClick(list, Qt::Key_Space);
    }
    // The answer is queued before the close click because the box appears during that click.
    m_boxes->answer(MessageBox::Answer(answer));
    // The spy is attached before the click because the submit may finish after the click returns;
    // the wait below allows up to five seconds.
    QSignalSpy submitted(rules->bindingPage(), &CMsRBindWnd::submitFinished);
    child<QAbstractButton>(&wnd, "IDC_BTN_CLOSE")->click();
    if (submits > 0)
        QVERIFY(submitted.wait(5000));
    // Only Cancel keeps the window visible: Submit closes after its request, and Discard closes
    // without sending one.
    QCOMPARE(wnd.isVisible(), !closed);
    QCOMPARE(m_server.requestsFor("bindingBusRule").size(), submits);
    if (pending)
        QCOMPARE(m_boxes->texts().value(0),
            QStringLiteral("规则<工作日>有 1 项绑定变更尚未提交。\n\n是否先提交？"));
    else
        QVERIFY(m_boxes->texts().isEmpty());
}

AUTOPOOL_GUI_TEST_MAIN(TestMainWnd)
#include "tst_mainwnd.moc"
