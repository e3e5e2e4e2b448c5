// The settings container: its radios, lazy pages, reloads and check requests.
#include "Makers.h"
#include "PageTest.h"
#include "admin/CMainSetWnd.h"
#include "admin/CMsAddUserWnd.h"
#include "app/TaskWndMgr.h"
#include "rules/CMsRuleListWnd.h"

#include <QLineEdit>
#include <QRadioButton>

#include <atomic>

namespace {
// kRadios and kPages run in parallel: index i of kRadios is the radio that shows the page named
// kPages[i]. The test data pick pages by that index: 1 users, 2 departments, 3 positions, 4
// approval flow.
const char *const kRadios[] = {"IDC_RAD_MS_RULELIST", "IDC_RAD_MS_ADDUSER", "IDC_RAD_MS_ADDBM",
    "IDC_RAD_MS_ADDZW", "IDC_RAD_MS_ADDSPLC"};
const char *const kPages[] = {
    "IDW_MS_RULELIST", "IDW_MS_ADDUSER", "IDW_MS_ADDBM", "IDW_MS_ADDZW", "IDW_MS_ADDSPLC"};

// checkFailures reuses kUsers so that the users page's own findManagerall call still gets a
// well-formed, empty success while a later call gets the reply under test.
const std::string kUsers = R"({"backState":true,"result":[]})";
const std::string kPositions = R"({"backState":true,"result":[{"zid":3,"poName":"科长"}]})";
} // namespace

class TestMainSetWnd : public PageTest {
    Q_OBJECT

private slots:
    void radiosAndFirstPage();
    void radioClickReloads_data();
    void radioClickReloads();
    void pagesCreatedOnceAndKept();
    void refreshAddsCheck_data();
    void refreshAddsCheck();
    void checkFailures_data();
    void checkFailures();
    void unreachableServer();

private:
    void prepare() override;
    std::unique_ptr<CMainSetWnd> open();
    // Opened on the page of kRadios[radio], once that has loaded.
    std::unique_ptr<CMainSetWnd> openOn(int radio);
    QStringList checked() const;

    CMainSetWnd *m_wnd = nullptr;
};

// Each action gets a canned reply. findPublic answers with one entry of type mentType and one of
// type postName, so the department and position pages both find something of their own type.
void TestMainSetWnd::prepare()
{
    m_replies->set(
        {{"findPublic", R"([{"type":"mentType","name":"办公室"},{"type":"postName","name":"科长"}])"},
            {"findManagerall", kUsers}, {"findpostnameall", kPositions}, {"busrule", "[]"},
            {"backfencedata", R"({"backState":true,"result":[]})"}, {"findlableESB", "[]"}});
    m_user = MakeAdmin(m_server);
}

// The caller owns the window through the returned pointer; m_wnd is only a borrowed copy for
// checked() and is valid only while that pointer lives.
std::unique_ptr<CMainSetWnd> TestMainSetWnd::open()
{
    auto wnd = std::make_unique<CMainSetWnd>(m_user);
    wnd->show();
    m_wnd = wnd.get();
    return wnd;
}

// Clicking the radio starts the page's reload. The wait only warns when it times out, so a slow
// load shows up later as a failed comparison rather than here. Settle lets late requests arrive
// before the caller clears or counts them.
std::unique_ptr<CMainSetWnd> TestMainSetWnd::openOn(int radio)
{
    auto wnd = open();
    clickButton(wnd.get(), kRadios[radio]);
    auto *page = qobject_cast<CMsPage *>(wnd->pages()->currentWidget());
    if (!QTest::qWaitFor([page] { return !page->isReloading(); }))
        qWarning("the page did not load");
    Settle();
    return wnd;
}

// Collects the names of the checked radios in kRadios order, so a single-element list proves that
// exactly one radio is checked.
QStringList TestMainSetWnd::checked() const
{
    QStringList r;
    for (const char *radio : kRadios)
        if (child<QRadioButton>(m_wnd, radio)->isChecked())
            r << QString::fromLatin1(radio);
    return r;
}

void TestMainSetWnd::radiosAndFirstPage()
{
    auto wnd = open();
    QCOMPARE(wnd->objectName(), QStringLiteral("IDW_MAIN_SET"));
    const QStringList captions {"报警设置", "添加用户", "添加部门", "添加职位", "设置审批流程"};
    int previousX = -1;
    for (int i = 0; i < 5; ++i) {
        auto *radio = child<QRadioButton>(wnd.get(), kRadios[i]);
        QCOMPARE(radio->text(), captions[i]);
        QVERIFY(radio->x() > previousX); // left to right in this order
        previousX = radio->x();
    }
    QCOMPARE(checked(), QStringList {"IDC_RAD_MS_RULELIST"});
    QCOMPARE(wnd->pages()->currentWidget()->objectName(), QStringLiteral("IDW_MS_RULELIST"));
    // Pages are created on first visit, so only the rule list exists until another radio is
    // clicked.
    QCOMPARE(wnd->pages()->count(), 1);
    QVERIFY(child<TaskWndMgr>(wnd.get(), "IDC_TWMGR_SET"));
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0)); // nothing until the main window refreshes

    // First entry: the rule list fetches what it shows; no check request follows.
    wnd->RefreshCurrentPage();
    QTRY_VERIFY(Actions(m_server).contains(QStringLiteral("busrule")));
    Settle();
    // A refresh on the rule list sends none of the other pages' check actions, which
    // refreshAddsCheck shows being sent for those pages.
    for (const char *check : {"findManagerall", "findPublic", "findpostnameall"})
        QVERIFY2(!Actions(m_server).contains(QLatin1String(check)), check);
}

// actions lists, in order, the requests that a radio click's reload sends. This is the page's own
// fetch with no check appended, unlike refreshAddsCheck_data.
void TestMainSetWnd::radioClickReloads_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("users") << 1 << QStringList {"findPublic", "findManagerall"};
    QTest::newRow("departments") << 2 << QStringList {"findPublic"};
    QTest::newRow("positions") << 3 << QStringList {"findPublic"};
    QTest::newRow("approval flow") << 4 << QStringList {"findpostnameall"};
}

void TestMainSetWnd::radioClickReloads()
{
    QFETCH(int, radio);
    QFETCH(QStringList, actions);
    auto wnd = open();
    clickButton(wnd.get(), kRadios[radio]);
    QCOMPARE(checked(), QStringList {kRadios[radio]});
    QCOMPARE(wnd->pages()->currentWidget()->objectName(), QString::fromLatin1(kPages[radio]));
    QTRY_COMPARE(Actions(m_server), actions);
    Settle();

    // The radio of the page already shown reloads it too, with no check.
    m_server.clearRequests();
    clickButton(wnd.get(), kRadios[radio]);
    QCOMPARE(checked(), QStringList {kRadios[radio]});
    QTRY_COMPARE(Actions(m_server), actions);
    Settle();
    // Comparing again after Settle proves that no check request arrives late behind the reload.
    QCOMPARE(Actions(m_server), actions);
    QVERIFY(m_boxes->texts().isEmpty());
}

// Three radios are visited here: the rule list on open, then departments and users. That is why
// the count ends at 3 even though departments is visited twice.
void TestMainSetWnd::pagesCreatedOnceAndKept()
{
    auto wnd = open();
    clickButton(wnd.get(), "IDC_RAD_MS_ADDBM");
    QWidget *departments = wnd->pages()->currentWidget();
    auto *edit = child<QLineEdit>(departments, "IDC_EDT_MS_ABM_NAME");
    edit->setText(QStringLiteral("车队"));
    clickButton(wnd.get(), "IDC_RAD_MS_ADDUSER");
    QVERIFY(!departments->isVisible());
    clickButton(wnd.get(), "IDC_RAD_MS_ADDBM");
    QCOMPARE(wnd->pages()->currentWidget(), departments);
    QCOMPARE(edit->text(), QStringLiteral("车队")); // a visit does not clear the edits
    QCOMPARE(wnd->pages()->count(), 3);
}

// actions is the page's reload followed by its check: users repeat findManagerall, departments
// repeat findPublic and positions add findpostnameall. Approval flow has no check. checkBody is
// the check's body, pretty-printed with sorted members.
void TestMainSetWnd::refreshAddsCheck_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QByteArray>("checkBody");
    QTest::newRow("users") << 1 << QStringList {"findPublic", "findManagerall", "findManagerall"}
                           << QByteArray("{\n   \"gpsid\" : 12\n}\n");
    QTest::newRow("departments") << 2 << QStringList {"findPublic", "findPublic"}
                                 << QByteArray(
                                        "{\n   \"findContent\" : \"mentType\",\n   \"gpsid\" : 12\n}\n");
    QTest::newRow("positions") << 3 << QStringList {"findPublic", "findpostnameall"}
                               << QByteArray("{\n   \"gpsid\" : 12\n}\n");
    QTest::newRow("approval flow: no check") << 4 << QStringList {"findpostnameall"} << QByteArray();
}

void TestMainSetWnd::refreshAddsCheck()
{
    QFETCH(int, radio);
    QFETCH(QStringList, actions);
    QFETCH(QByteArray, checkBody);
    auto wnd = openOn(radio);
    m_server.clearRequests();

    wnd->RefreshCurrentPage();
    QTRY_COMPARE(Actions(m_server), actions);
    Settle();
    QCOMPARE(Actions(m_server), actions);
    // An empty checkBody marks the approval flow row, which has no check whose body could be
    // compared.
    if (!checkBody.isEmpty())
        QCOMPARE(m_server.lastRequest().body, checkBody.toStdString());
    QVERIFY(m_boxes->texts().isEmpty());
    QCOMPARE(checked(), QStringList {kRadios[radio]});
}

// A backState false reply shows its result text as a box for users and positions, while the
// departments check ignores it. A non-JSON reply gives the network box for users and positions.
void TestMainSetWnd::checkFailures_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    const QByteArray refused(R"({"backState":false,"result":"无权查看"})");
    QTest::newRow("users refused") << 1 << refused << QStringList {"无权查看"};
    QTest::newRow("positions refused") << 3 << refused << QStringList {"无权查看"};
    QTest::newRow("departments: a refusal is not read") << 2 << refused << QStringList();
    QTest::newRow("users not json") << 1 << QByteArray("<html>") << QStringList {"网络异常！"};
    QTest::newRow("positions not json") << 3 << QByteArray("<html>") << QStringList {"网络异常！"};
}

void TestMainSetWnd::checkFailures()
{
    QFETCH(int, radio);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    auto wnd = openOn(radio);
    // The users and departments checks ask the page's own action again:
    // only the call after the page's gets the reply under test.
    const std::string action = radio == 1 ? "findManagerall" : radio == 2 ? "findPublic" : "findpostnameall";
    // For users and departments the page's own fetch uses the same action as the check and comes
    // first, so the check is call 1. Positions reload with findPublic, so the first
    // findpostnameall call is the check and gets index 0.
    const int checkCall = radio == 3 ? 0 : 1;
    m_server.reset();
    // The counter is shared and atomic because the handler captures by value and its copy is the
    // one that counts.
    auto calls = std::make_shared<std::atomic<int>>(0);
    m_server.setHandler([=](const FakeServer::Request &req) {
        FakeServer::Reply r;
        // Only calls to the action under test are counted. Every other call to that action gets
        // kUsers for the users page and "[]" otherwise, so only the counted check call fails.
        if (req.path == "/bps/" + action)
            r.body =
                (*calls)++ == checkCall ? reply.toStdString() : (radio == 1 ? kUsers : std::string("[]"));
        else if (req.path == "/bps/findPublic")
            r.body = "[]";
        return r;
    });
    wnd->RefreshCurrentPage();
    // The wait ends once the check call has been made; Settle then lets its outcome box appear
    // before the comparison.
    QTRY_COMPARE(calls->load(), checkCall + 1);
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(checked(), QStringList {kRadios[radio]}); // no failure switches the page
}

void TestMainSetWnd::unreachableServer()
{
    // Radio 2 is the departments page, whose reload and check both use findPublic, so one reset
    // makes both fail.
    auto wnd = openOn(2);
    m_server.reset(); // every request now gets an empty reply
    wnd->RefreshCurrentPage();
    // The page's own failure first, then the check's.
    QTRY_COMPARE(m_boxes->texts(), (QStringList {"接受服务器数据格式错误!", "网络异常！"}));
}

AUTOPOOL_GUI_TEST_MAIN(TestMainSetWnd)
#include "tst_mainsetwnd.moc"
