// The application list page as the user and the server see it: loads per
// mode, the rows, the buttons, the double-click and what follows each form.
#include "Makers.h"
#include "PageTest.h"
#include "app/ListColumns.h"
#include "app/Skin.h"
#include "app/Toast.h"
#include "net/RequestWorker.h"
#include "workflow/CMyListMenuWnd.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <thread>

// Registers ListMode with the meta-type system so QTest data columns can carry it and
// loadStarted's argument can be read back with value<ListMode>().
Q_DECLARE_METATYPE(ListMode)

namespace {

// Two applications as the server sends them.
const std::string kTwoRows = R"({"backState":true,"result":"ok","emp":[
 {"appid":41,"mpoid":9,"appUser":"王五","appstate":0,"appstateName":"待审批","appDate":"2015-01-01 09:30:00",
  "appCause":"开会","appdisMentName":"办公室","appcarTypeName":"轿车","appdestinationName":"市政府",
  "appstartDate":"1420070400000","appendDate":"1420084800999","appstartMileage":"","appendMileage":"",
  "appAccomUser":"李四","appotherDesc":""},
 {"appid":57,"mpoid":9,"appUser":"王五","appstate":3,"appstateName":"已调度","appDate":"2015-02-01 10:00:00",
  "appCause":"接待","appdisMentName":"财务科","appcarTypeName":"商务车","appdestinationName":"机场",
  "appstartDate":"","appAccomUser":""}
]})";

// A reply whose one record has only an id, a state name and a cause. Tests use its cause 培训 as the
// sign that a reload replaced the rows.
const std::string kOneRow =
    R"({"backState":true,"emp":[{"appid":77,"appstateName":"新申请","appCause":"培训"}]})";

// A successful reply with no rows, for loads whose rows do not matter to the test.
std::string emptyList()
{
    return R"({"backState":true,"emp":[]})";
}

// As a real mouse does it: press, release, double-click, release.
void doubleClick(QTableView *view, QPoint at)
{
    QWidget *vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

// Aims at the centre of column 3, the cause column, so the double-click does not land on the check
// box in column 0.
void doubleClickRow(QTableView *view, int row)
{
    doubleClick(view, view->visualRect(view->model()->index(row, 3)).center());
}

// What a stand-in form saw and did.
struct FormCall {
    // The record is copied at the moment of the call, before the lambda overwrites its cause, so
    // it holds what the page passed in. applyMode is only meaningful for "apply"; the other two
    // forms record New.
    QString form; // "apply", "approve" or "dispatch"
    ApplyFormMode applyMode = ApplyFormMode::New;
    ApplicationRecord record;
};

} // namespace

// Each private slot is one QTest case, and each *_data slot feeds its rows. The server, user,
// message boxes and widget lookups come from PageTest.
class TestMyListMenuWnd : public PageTest {
    Q_OBJECT

private slots:
    void loadPerMode_data();
    void loadPerMode();
    void buttonsPerMode_data();
    void buttonsPerMode();
    void rowsShowTheCache();
    void columnsFitTheFont();
    void loadOutcomes_data();
    void loadOutcomes();
    void doubleClickOpensModeForm_data();
    void doubleClickOpensModeForm();
    void doubleClickBelowRowsOpensNothing();
    void newApplication_data();
    void newApplication();
    void approvalButtons();
    void dispatchButtonsRetitleStateColumn();
    void supersededReplyIsDropped();
    void replyAfterPageIsGoneIsIgnored_data();
    void replyAfterPageIsGoneIsIgnored();
    void exportWritesTheListAsShown_data();
    void exportWritesTheListAsShown();
    void exportCancelledOrUnwritable();

private:
    // Re-creates the logged-in user and forgets the form calls recorded by the previous case.
    void prepare() override;
    // A shown page whose creation load got reply; waits until it is over.
    std::unique_ptr<CMyListMenuWnd> open(const std::string &reply);
    // Switches the page to mode with reply for its load and waits for it.
    void switchTo(CMyListMenuWnd &page, ListMode mode, const std::string &reply);
    // Installs recording lambdas in place of the three forms. Each lambda logs the call, writes a
    // marker into the record's cause and returns confirm, as if the user had submitted the form or
    // closed it.
    void launchStandIns(CMyListMenuWnd &page, bool confirm);
    static QTableView *list(const CMyListMenuWnd &page);
    static QStringList column(const CMyListMenuWnd &page, int c);

    // The form calls in the order they happened; a case can clear it between steps to look at
    // later calls alone.
    std::vector<FormCall> m_forms;
};

void TestMyListMenuWnd::prepare()
{
    // The 2 and 9 given here reappear as power and mpoid, and 科长 as poName, in the request bodies
    // that loadPerMode expects.
    m_user = MakeUser(m_server, LoginReply("王五", 2, 9, "科长"));
    m_forms.clear();
}

std::unique_ptr<CMyListMenuWnd> TestMyListMenuWnd::open(const std::string &reply)
{
    // The reply must be queued before the page is built, because building it sends the first
    // request (loadPerMode sees one request right after open).
    m_server.enqueue(reply);
    auto page = std::make_unique<CMyListMenuWnd>(m_user);
    // The spy is made after construction, yet it still sees the first loadFinished: the load runs
    // in the request pool, and its end reaches the page through the event loop that wait() runs.
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    // 900x400 leaves room below the two rows, which doubleClickBelowRowsOpensNothing needs. It is
    // also the starting size from which columnsFitTheFont widens and narrows the page.
    page->resize(900, 400);
    page->show();
    // qFatal is used because QVERIFY returns from the function, which cannot compile in a function
    // that returns a pointer.
    if (!finished.wait(5000))
        qFatal("the first load of the page did not finish");
    return page;
}

void TestMyListMenuWnd::switchTo(CMyListMenuWnd &page, ListMode mode, const std::string &reply)
{
    m_server.enqueue(reply);
    QSignalSpy finished(&page, &CMyListMenuWnd::loadFinished);
    // Switching mode starts a new load at once, so the reply is queued and the spy made before
    // this call.
    page.SetListMode(mode);
    if (!finished.wait(5000))
        qFatal("the load did not finish");
}

void TestMyListMenuWnd::launchStandIns(CMyListMenuWnd &page, bool confirm)
{
    CMyListMenuWnd::FormLauncher forms;
    // The record comes by reference, so the marker written into it would show in the list if the
    // page handed over its cached record rather than a copy.
    forms.apply = [this, confirm](ApplicationRecord &r, ApplyFormMode mode, const CurrentUser &, QWidget *) {
        m_forms.push_back({QStringLiteral("apply"), mode, r});
        r.appCause = QStringLiteral("表单改过"); // the form works on its own copy
        return confirm;
    };
    forms.approve = [this, confirm](ApplicationRecord &r, const CurrentUser &, QWidget *) {
        m_forms.push_back({QStringLiteral("approve"), ApplyFormMode::New, r});
        r.appCause = QStringLiteral("表单改过");
        return confirm;
    };
    forms.dispatch = [this, confirm](ApplicationRecord &r, const CurrentUser &, QWidget *) {
        m_forms.push_back({QStringLiteral("dispatch"), ApplyFormMode::New, r});
        r.appCause = QStringLiteral("表单改过");
        return confirm;
    };
    // Replaces any launcher set before; newApplication relies on this to swap confirm between two
    // rounds.
    page.setFormLauncher(std::move(forms));
}

QTableView *TestMyListMenuWnd::list(const CMyListMenuWnd &page)
{
    // Looks the list up by object name; the other tests find the radio buttons and the export
    // button the same way.
    return child<QTableView>(&page, "IDC_LSTCTRL_MLM_LIST");
}

QStringList TestMyListMenuWnd::column(const CMyListMenuWnd &page, int c)
{
    // Reads the display text of column c, top to bottom. With no rows it gives an empty list,
    // which is how a cleared list compares.
    const QAbstractItemModel *m = list(page)->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

void TestMyListMenuWnd::loadPerMode_data()
{
    // The expected bodies are the exact styled JSON text: three-space indent, keys in order and a
    // trailing newline. The own-applications body carries gpsid and mpoid only; the state lists
    // add poName and power.
    QTest::addColumn<ListMode>("mode");
    QTest::addColumn<std::string>("path");
    QTest::addColumn<QString>("body");
    const QString stateBody = QStringLiteral(
        "{\n   \"gpsid\" : 12,\n   \"mpoid\" : 9,\n   \"poName\" : \"科长\",\n   \"power\" : 2\n}\n");
    QTest::newRow("applications") << ListMode::Applications << std::string("/bps/empFindAll")
                                  << QStringLiteral("{\n   \"gpsid\" : 12,\n   \"mpoid\" : 9\n}\n");
    // Approvals and dispatches are fetched from the same path with the same body; only the page's
    // mode tells them apart.
    QTest::newRow("approvals") << ListMode::Approvals << std::string("/bps/empStateAll") << stateBody;
    QTest::newRow("dispatches") << ListMode::Dispatches << std::string("/bps/empStateAll") << stateBody;
}

void TestMyListMenuWnd::loadPerMode()
{
    QFETCH(ListMode, mode);
    QFETCH(std::string, path);
    QFETCH(QString, body);
    auto page = open(emptyList());
    // Every page loads the user's own applications when it is created.
    QCOMPARE(m_server.requestCount(), size_t(1));
    QCOMPARE(m_server.lastRequest().path, std::string("/bps/empFindAll"));

    // Made after open, so only the switch's loadStarted is counted and not the creation load's.
    QSignalSpy started(page.get(), &CMyListMenuWnd::loadStarted);
    switchTo(*page, mode, kOneRow);
    QCOMPARE(started.size(), 1);
    // The first argument of the first emission is the mode the load was started for.
    QCOMPARE(started.first().first().value<ListMode>(), mode);
    QCOMPARE(page->listMode(), mode);
    QCOMPARE(m_server.requestCount(), size_t(2));
    const FakeServer::Request req = m_server.lastRequest();
    QCOMPARE(req.path, path);
    QCOMPARE(QString::fromStdString(req.body), body);
    QCOMPARE(req.headers.at("content-type"), std::string("text/html"));
    // The new mode's rows replace the empty list: the single record's cause now sits in column 3.
    QCOMPARE(column(*page, 3), QStringList {QStringLiteral("培训")});
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::buttonsPerMode_data()
{
    QTest::addColumn<ListMode>("mode");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QStringList>("images1");
    QTest::addColumn<QStringList>("images2");
    // Each button has eight image slots. set() fills slots 0-2 with its three images, slots 4-6
    // with the third, and slots 3 and 7 with sp4.bmp; blank uses sp4.bmp everywhere.
    const auto img = [](const char *n) { return QStringLiteral("Skins/Autopool/") + QLatin1String(n); };
    const auto set = [&](const char *p1, const char *p2, const char *p3) {
        return QStringList {
            img(p1), img(p2), img(p3), img("sp4.bmp"), img(p3), img(p3), img(p3), img("sp4.bmp")};
    };
    const QStringList blank(8, img("sp4.bmp"));
    const QStringList add = set("sq1.bmp", "sq2.bmp", "sq3.bmp");
    // Pages start in Applications, so a dispatch page keeps the images and
    // captions that mode gave and its own mode does not name.
    QTest::newRow("applications") << ListMode::Applications
                                  << QStringList {QStringLiteral("添加申请"), {}, {}}
                                  << QList<bool> {true, false, false} << add << blank;
    QTest::newRow("approvals") << ListMode::Approvals
                               << QStringList {QStringLiteral("审批"), QStringLiteral("审批记录"), {}}
                               << QList<bool> {true, true, false} << set("sp1.bmp", "sp2.bmp", "sp3.bmp")
                               << set("spjl1.bmp", "spjl2.bmp", "spjl3.bmp");
    QTest::newRow("dispatches") << ListMode::Dispatches
                                << QStringList {QStringLiteral("调度"), QStringLiteral("待还车辆"),
                                       QStringLiteral("未出车辆")}
                                << QList<bool> {true, true, true} << add << blank;
}

void TestMyListMenuWnd::buttonsPerMode()
{
    QFETCH(ListMode, mode);
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, enabled);
    QFETCH(QStringList, images1);
    QFETCH(QStringList, images2);
    auto page = open(emptyList());
    switchTo(*page, mode, emptyList());
    const char *names[] = {"IDC_RAD_MLM1", "IDC_RAD_MLM2", "IDC_RAD_MLM3"};
    for (int i = 0; i < 3; ++i) {
        auto *b = child<QRadioButton>(page.get(), names[i]);
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->isEnabled(), enabled[i]);
        // The buttons act as push buttons, so no mode leaves any of them checked.
        QVERIFY(!b->isChecked());
    }
    QCOMPARE(Skin::ButtonImages(child<QRadioButton>(page.get(), "IDC_RAD_MLM1")), images1);
    QCOMPARE(Skin::ButtonImages(child<QRadioButton>(page.get(), "IDC_RAD_MLM2")), images2);
    // The third button carries all-blank images in every mode, even where it is enabled.
    QCOMPARE(Skin::ButtonImages(child<QRadioButton>(page.get(), "IDC_RAD_MLM3")),
        QStringList(8, QStringLiteral("Skins/Autopool/") + QLatin1String("sp4.bmp")));
}

void TestMyListMenuWnd::rowsShowTheCache()
{
    // Two rows come from the creation load, in the server's order: appid 41, then 57.
    auto page = open(kTwoRows);
    const QTableView *view = list(*page);
    const QAbstractItemModel *m = view->model();
    const QStringList titles {QStringLiteral("ID"), QStringLiteral("申请状态"), QStringLiteral("申请日期"),
        QStringLiteral("用车事由"), QStringLiteral("申请车型"), QStringLiteral("目的地"),
        QStringLiteral("申请出车时间"), QStringLiteral("预计还车时间"), QStringLiteral("随行人员"),
        QStringLiteral("申请人"), QStringLiteral("用车部门")};
    // The model always has eleven columns; which of them show depends on the mode.
    QCOMPARE(m->columnCount(), 11);
    for (int c = 0; c < 11; ++c)
        QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles[c]);
    QCOMPARE(m->rowCount(), 2);
    // The applicants' own list does not show who applied, nor the department.
    QVERIFY(view->isColumnHidden(9));
    QVERIFY(view->isColumnHidden(10));
    // The applications' numbers; times in UTC+8.
    QCOMPARE(column(*page, 0), (QStringList {QStringLiteral("41"), QStringLiteral("57")}));
    // Times come as epoch milliseconds. 1420070400000 is 2015-01-01 00:00:00 UTC, shown as
    // 08:00:00 at UTC+8. 1420084800999 is 14400 s (4 h) plus 999 ms later, shown as 12:00:00 with
    // the milliseconds dropped.
    const QStringList first {QStringLiteral("41"), QStringLiteral("待审批"),
        QStringLiteral("2015-01-01 09:30:00"), QStringLiteral("开会"), QStringLiteral("轿车"),
        QStringLiteral("市政府"), QStringLiteral("2015-01-01 08:00:00"),
        QStringLiteral("2015-01-01 12:00:00"), QStringLiteral("李四")};
    // Only the nine visible columns are checked; the hidden applicant and department columns are
    // left out.
    for (int c = 0; c < 9; ++c)
        QCOMPARE(m->index(0, c).data().toString(), first[c]);
    // An empty time reads as 0 seconds; an absent one too.
    QCOMPARE(m->index(1, 6).data().toString(), QStringLiteral("1970-01-01 08:00:00"));
    QCOMPARE(m->index(1, 7).data().toString(), QStringLiteral("1970-01-01 08:00:00"));

    // A check box per row; whole rows selected; in the server's order.
    QCOMPARE(m->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(view->showGrid());
    // -1 means no sort indicator is set, which is why the rows keep the reply's order.
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), -1);
    QCOMPARE(list(*page)->accessibleName(), QStringLiteral("申请列表"));
}

void TestMyListMenuWnd::columnsFitTheFont()
{
    // Skin::Init loads the program's font. The scope guard calls Release even when a QVERIFY below
    // leaves the function early.
    QVERIFY(Skin::Init()); // the font the program uses
    const auto release = qScopeGuard([] { Skin::Release(); });
    auto page = open(kTwoRows);
    QTableView *view = list(*page);
    const QHeaderView *header = view->horizontalHeader();
    // Wider than the layout's widths at a 12-pixel font, and no title cut.
    const QList<int> designWidths {40, 90, 80, 100, 60, 60, 130, 130, 80};
    for (int c = 0; c < 8; ++c) {
        QVERIFY2(view->columnWidth(c) > designWidths[c], qPrintable(QString::number(c)));
        QVERIFY2(view->columnWidth(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
    }
    // The last column takes what is left of a wide list.
    page->resize(1600, 400);
    // The header lays itself out again only once the resize has been processed, so the comparison
    // is retried until the header spans the viewport.
    QTRY_COMPARE(header->length(), view->viewport()->width());
    QVERIFY(view->columnWidth(8) > view->columnWidth(7));

    // A cut cell shows its whole text as a tooltip, as text; a whole one none.
    page->resize(600, 400);
    // At 30 px the cause in column 3 is cut for sure. The state 新 in column 1 still fits and
    // serves as the cell with no tip.
    view->setColumnWidth(3, 30);
    // The cause holds <, > and &, so the tip must show them as text rather than treat them as
    // markup.
    m_server.enqueue(
        R"({"backState":true,"emp":[{"appCause":"<b>去市里开会</b> & 回来","appstateName":"新"}]})");
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    page->SetListMode(ListMode::Applications);
    QVERIFY(finished.wait(5000));
    // Sends a ToolTip help event to the viewport at the cell's centre and returns the tip shown,
    // or an empty string if no tip appeared.
    const auto tipAt = [view](int column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        QHelpEvent event(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(1), QString());
    // The tip escapes the markup characters to entities and wraps the text in a pre-wrap
    // paragraph, so spaces and line breaks are kept.
    QCOMPARE(tipAt(3),
        QStringLiteral("<p style='white-space:pre-wrap'>&lt;b&gt;去市里开会&lt;/b&gt; &amp; 回来</p>"));
}

void TestMyListMenuWnd::loadOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("rowsAfter"); // starting from two rows
    // RefusedText gives the message the page shows for an HTTP 500; the kOneRow body is never
    // read.
    QTest::newRow("server error") << 500 << std::string(kOneRow) << QStringList {RefusedText(m_server, 500)}
                                  << 2;
    QTest::newRow("empty reply") << 200 << std::string() << QStringList {QStringLiteral("获取数据失败！")}
                                 << 2;
    QTest::newRow("not JSON") << 200 << std::string("<html>")
                              << QStringList {QStringLiteral("接受服务器数据格式错误!")} << 2;
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"无权查看"})")
                             << QStringList {QStringLiteral("无权查看")} << 2;
    // A refusal without a result still shows one box, with empty text.
    QTest::newRow("refused without result")
        << 200 << std::string(R"({"backState":false})") << QStringList {QString()} << 2;
    // An empty object is neither a success nor a refusal: no box, and the old rows stay.
    QTest::newRow("no members") << 200 << std::string("{}") << QStringList {} << 2;
    QTest::newRow("empty list") << 200 << emptyList() << QStringList {} << 0;
    // backState true with no emp member clears the list, the same as an empty emp.
    QTest::newRow("no emp member") << 200 << std::string(R"({"backState":true})") << QStringList {} << 0;
    QTest::newRow("new list") << 200 << std::string(kOneRow) << QStringList {} << 1;
}

void TestMyListMenuWnd::loadOutcomes()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);
    QFETCH(int, rowsAfter);
    // The case starts from two rows so that keeping the rows (2) and clearing them (0) look
    // different.
    auto page = open(kTwoRows);
    FakeServer::Reply r;
    r.status = status;
    r.body = reply;
    m_server.enqueue(r);
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    page->SetListMode(ListMode::Applications);
    QVERIFY(finished.wait(5000));
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(list(*page)->model()->rowCount(), rowsAfter);
    // Rows that are kept also keep their order and content.
    if (rowsAfter == 2)
        QCOMPARE(column(*page, 3), (QStringList {QStringLiteral("开会"), QStringLiteral("接待")}));
}

void TestMyListMenuWnd::doubleClickOpensModeForm_data()
{
    QTest::addColumn<ListMode>("mode");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("reloads");
    // Only a closed approval form redraws the rows from the cache, once. Every other case redraws
    // nothing, or reloads.
    QTest::addColumn<int>("redraws"); // rows redrawn from the cache
    QTest::addColumn<QString>("note"); // shown after a stored form
    QTest::newRow("application confirmed") << ListMode::Applications << true << QStringLiteral("apply")
                                           << true << 0 << QStringLiteral("申请已更新");
    QTest::newRow("application closed")
        << ListMode::Applications << false << QStringLiteral("apply") << false << 0 << QString();
    QTest::newRow("approval confirmed") << ListMode::Approvals << true << QStringLiteral("approve") << true
                                        << 0 << QStringLiteral("审批意见已提交");
    QTest::newRow("approval closed") << ListMode::Approvals << false << QStringLiteral("approve") << false
                                     << 1 << QString();
    QTest::newRow("dispatch confirmed") << ListMode::Dispatches << true << QStringLiteral("dispatch") << true
                                        << 0 << QStringLiteral("派车信息已提交");
    QTest::newRow("dispatch closed") << ListMode::Dispatches << false << QStringLiteral("dispatch") << false
                                     << 0 << QString();
}

void TestMyListMenuWnd::doubleClickOpensModeForm()
{
    QFETCH(ListMode, mode);
    QFETCH(bool, confirm);
    QFETCH(QString, form);
    QFETCH(bool, reloads);
    QFETCH(int, redraws);
    QFETCH(QString, note);
    // For the other modes the page opens empty, and the two rows come from that mode's own load.
    auto page = open(mode == ListMode::Applications ? kTwoRows : emptyList());
    if (mode != ListMode::Applications)
        switchTo(*page, mode, kTwoRows);
    launchStandIns(*page, confirm);
    // Counted now so a reload can be shown to add exactly one request.
    const size_t requestsBefore = m_server.requestCount();
    QTableView *view = list(*page);
    QSignalSpy redrawn(view->model(), &QAbstractItemModel::modelReset);
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    QSignalSpy changed(page.get(), &CMyListMenuWnd::workChanged);
    // A reply is queued only when a reload is expected; in the other cases the test shows that no
    // request is sent at all.
    if (reloads)
        m_server.enqueue(kOneRow);

    // Row 2 opens the second record, on a copy.
    doubleClickRow(view, 1);
    QCOMPARE(m_forms.size(), size_t(1));
    QCOMPARE(m_forms[0].form, form);
    // The form gets row 2's record (appid 57, cause 接待), as it was before the lambda changed it.
    QCOMPARE(m_forms[0].record.appid, 57);
    QCOMPARE(m_forms[0].record.appCause, QStringLiteral("接待"));
    if (form == QLatin1String("apply"))
        QCOMPARE(m_forms[0].applyMode, ApplyFormMode::Modify);
    QCOMPARE(redrawn.size(), redraws);
    // The list still shows 接待 after the form wrote its marker, so the page's cache was not
    // touched.
    QCOMPARE(column(*page, 3), (QStringList {QStringLiteral("开会"), QStringLiteral("接待")}));

    // A stored form reloads the list at once, says so in a note that goes
    // by itself, and tells the window the work has changed.
    const Toast *toast = Toast::of(page.get());
    if (reloads) {
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_server.requestCount(), requestsBefore + 1);
        QCOMPARE(m_server.lastRequest().path,
            std::string(mode == ListMode::Applications ? "/bps/empFindAll" : "/bps/empStateAll"));
        QCOMPARE(column(*page, 3), QStringList {QStringLiteral("培训")});
        QVERIFY(toast && toast->isVisible() && toast->isCounting());
        QCOMPARE(toast->text(), note);
        QCOMPARE(changed.size(), 1);
    } else {
        // 200 ms with no loadFinished is taken as proof that no reload started.
        QVERIFY(!finished.wait(200));
        QCOMPARE(m_server.requestCount(), requestsBefore);
        QVERIFY(!toast || !toast->isVisible());
        QCOMPARE(changed.size(), 0);
    }
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::doubleClickBelowRowsOpensNothing()
{
    auto page = open(kTwoRows);
    launchStandIns(*page, true);
    QTableView *view = list(*page);
    const QRect last = view->visualRect(view->model()->index(1, 3));
    // Makes sure the viewport has at least 20 px of empty space below the last row, so the click
    // 15 px under it still hits the viewport.
    QVERIFY(last.bottom() + 20 < view->viewport()->height());
    doubleClick(view, QPoint(last.center().x(), last.bottom() + 15));
    QVERIFY(m_forms.empty());
    // Only the creation request was sent.
    QCOMPARE(m_server.requestCount(), size_t(1));
}

void TestMyListMenuWnd::newApplication_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("submitted") << true;
    QTest::newRow("closed") << false;
}

void TestMyListMenuWnd::newApplication()
{
    QFETCH(bool, confirm);
    auto page = open(kTwoRows);
    // The first round uses false so that opening row 0 does not reload. Then the calls are cleared
    // and the lambdas installed again with this row's confirm.
    launchStandIns(*page, false);
    QTableView *view = list(*page);
    // A record opened before must not leak into the new application.
    doubleClickRow(view, 0);
    QCOMPARE(m_forms.size(), size_t(1));
    m_forms.clear();
    launchStandIns(*page, confirm);

    FakeServer::Reply later;
    later.body = kOneRow;
    // Holding the reply 150 ms lets the test see the old rows drawn again before the new ones
    // arrive.
    later.delayMs = 150;
    m_server.enqueue(later);
    QSignalSpy started(page.get(), &CMyListMenuWnd::loadStarted);
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    QSignalSpy redrawn(view->model(), &QAbstractItemModel::modelReset);
    clickButton(page.get(), "IDC_RAD_MLM1");

    QCOMPARE(m_forms.size(), size_t(1));
    QCOMPARE(m_forms[0].form, QStringLiteral("apply"));
    QCOMPARE(m_forms[0].applyMode, ApplyFormMode::New);
    // A fresh default record, not row 0's 41 that was opened a moment ago.
    QCOMPARE(m_forms[0].record.appid, -1);
    QCOMPARE(m_forms[0].record.appstartDate, -1);
    QVERIFY(m_forms[0].record.appCause.isEmpty());
    QVERIFY(!child<QRadioButton>(page.get(), "IDC_RAD_MLM1")->isChecked());
    if (confirm) {
        // Reloads, and shows the old rows until the new ones are in.
        QCOMPARE(started.size(), 1);
        // In the submitted case the cached rows are drawn again once, before the reload answers.
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(column(*page, 3), (QStringList {QStringLiteral("开会"), QStringLiteral("接待")}));
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_server.requestCount(), size_t(2));
        QCOMPARE(column(*page, 3), QStringList {QStringLiteral("培训")});
    } else {
        QCOMPARE(started.size(), 0);
        QCOMPARE(redrawn.size(), 0);
        QCOMPARE(m_server.requestCount(), size_t(1));
    }
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::approvalButtons()
{
    auto page = open(emptyList());
    switchTo(*page, ListMode::Approvals, kTwoRows);
    const size_t requests = m_server.requestCount();
    QAbstractItemModel *m = list(*page)->model();
    // Row 0 is checked so the redraw below can be seen to clear it.
    QVERIFY(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QSignalSpy redrawn(m, &QAbstractItemModel::modelReset);

    // In approval mode this button redraws from the cache and sends no request; the request count
    // only grows with the next button.
    clickButton(page.get(), "IDC_RAD_MLM1");
    // The rows are drawn again from the cache, check boxes cleared.
    QCOMPARE(redrawn.size(), 1);
    QCOMPARE(m->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(column(*page, 1), (QStringList {QStringLiteral("待审批"), QStringLiteral("已调度")}));

    // A server that does not know the record of decisions answers nothing:
    // the button does as it did, and nothing else is said.
    QSignalSpy loaded(page.get(), &CMyListMenuWnd::contentLoaded);
    clickButton(page.get(), "IDC_RAD_MLM2");
    QVERIFY(loaded.wait(5000));
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("审批记录列表")});
    QCOMPARE(redrawn.size(), 1);
    QCOMPARE(m_server.requestCount(), requests + 1);
    // Actions lists the action of each request sent, in order.
    QCOMPARE(Actions(m_server).last(), QStringLiteral("empReadOverAll"));
    QCOMPARE(page->content(), ListContent::Work);
    for (const char *name : {"IDC_RAD_MLM1", "IDC_RAD_MLM2"})
        QVERIFY(!child<QRadioButton>(page.get(), name)->isChecked());
    // The third button stays disabled in approval mode.
    QVERIFY(!child<QRadioButton>(page.get(), "IDC_RAD_MLM3")->isEnabled());
}

void TestMyListMenuWnd::dispatchButtonsRetitleStateColumn()
{
    // A server that knows none of the dispatcher's new lists: the buttons do
    // as they did, and nothing else is said.
    auto page = open(emptyList());
    switchTo(*page, ListMode::Dispatches, kTwoRows);
    const QTableView *view = list(*page);
    const QAbstractItemModel *m = view->model();
    const QStringList states {QStringLiteral("待审批"), QStringLiteral("已调度")};
    const QStringList blank {QString(), QString()};
    QCOMPARE(column(*page, 1), states);
    // Only for buttons that send a request: it waits for contentLoaded. The first button sends
    // nothing and is clicked directly.
    const auto press = [&page](const char *name) {
        QSignalSpy loaded(page.get(), &CMyListMenuWnd::contentLoaded);
        clickButton(page.get(), name);
        QVERIFY(loaded.wait(5000));
    };

    press("IDC_RAD_MLM2");
    // The second button renames column 1 to 车牌号码 and blanks its cells; the column is widened to
    // fit the new title.
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("车牌号码"));
    QVERIFY(view->columnWidth(1) >= listcolumns::Fit(view, 1, 80));
    QCOMPARE(column(*page, 1), blank);

    clickButton(page.get(), "IDC_RAD_MLM1");
    // The first button renames the column back but does not restore the states, so the cells stay
    // blank.
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("申请状态"));
    QVERIFY(view->columnWidth(1) >= listcolumns::Fit(view, 1, 80));
    QCOMPARE(column(*page, 1), blank);
    // Other columns are untouched.
    QCOMPARE(column(*page, 3), (QStringList {QStringLiteral("开会"), QStringLiteral("接待")}));

    press("IDC_RAD_MLM3");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("未还车辆")});
    QCOMPARE(column(*page, 1), blank);
    for (const char *name : {"IDC_RAD_MLM1", "IDC_RAD_MLM2", "IDC_RAD_MLM3"})
        QVERIFY(!child<QRadioButton>(page.get(), name)->isChecked());
    // Four requests in all: creation, the dispatch load, then one each for buttons 2 and 3. Button
    // 1 added none.
    QCOMPARE(Actions(m_server),
        (QStringList {QStringLiteral("empFindAll"), QStringLiteral("empStateAll"),
            QStringLiteral("carOutAll"), QStringLiteral("freeCarAll")}));
    QCOMPARE(page->content(), ListContent::Work);

    // The next load writes the states again under whatever title column 1 has.
    press("IDC_RAD_MLM2");
    // After button 2 has renamed column 1 again, the reload fills the state names under 车牌号码.
    switchTo(*page, ListMode::Dispatches, kTwoRows);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("车牌号码"));
    QVERIFY(view->columnWidth(1) >= listcolumns::Fit(view, 1, 80));
    QCOMPARE(column(*page, 1), states);
    // The reload added no box; the only box is still the one from button 3.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("未还车辆")});
}

void TestMyListMenuWnd::supersededReplyIsDropped()
{
    // The creation load of an approver's page is slow; the approval load the
    // tab click starts right after it answers first.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Holds the creation request until the flag is set and answers any other request at once with
    // kOneRow. The handler runs off the test thread, so the flag is atomic and shared.
    m_server.setHandler([release](const FakeServer::Request &req) {
        FakeServer::Reply r;
        if (req.path == "/bps/empFindAll") {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r.body = kTwoRows;
        } else {
            r.body = kOneRow;
        }
        return r;
    });
    auto page = std::make_unique<CMyListMenuWnd>(m_user);
    page->show();
    // The lambdas return false so that the double-click at the end does not reload.
    launchStandIns(*page, false);
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    // Waits until the creation request has reached the server, so the approval load really starts
    // after it.
    QTRY_COMPARE(m_server.requestCount(), size_t(1));
    page->SetListMode(ListMode::Approvals);
    QVERIFY(finished.wait(5000));
    // Only one load reports its end; the slow creation load never does.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(column(*page, 3), QStringList {QStringLiteral("培训")});

    QSignalSpy redrawn(list(*page)->model(), &QAbstractItemModel::modelReset);
    release->store(true);
    // Once the pool is idle, the stale reply has come back to the page.
    QTRY_COMPARE(net::RequestPool()->activeThreadCount(), 0);
    QVERIFY(!redrawn.wait(200));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(column(*page, 3), QStringList {QStringLiteral("培训")});

    // Row 1 still opens the record it shows.
    QTableView *view = list(*page);
    doubleClickRow(view, 0);
    QCOMPARE(m_forms.size(), size_t(1));
    // appid 77 is kOneRow's record: the cache behind the rows is the one shown, not the stale
    // two-row reply.
    QCOMPARE(m_forms[0].record.appid, 77);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::replyAfterPageIsGoneIsIgnored_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::newRow("rows") << std::string(kTwoRows);
    QTest::newRow("refusal") << std::string(R"({"backState":false,"result":"迟到的回复"})");
}

void TestMyListMenuWnd::replyAfterPageIsGoneIsIgnored()
{
    QFETCH(std::string, reply);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Every request is held until release, so the page can be destroyed while its load is still
    // pending.
    m_server.setHandler([release, reply](const FakeServer::Request &) {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FakeServer::Reply r;
        r.body = reply;
        return r;
    });
    auto page = std::make_unique<CMyListMenuWnd>(m_user);
    page->show();
    QTRY_COMPARE(m_server.requestCount(), size_t(1));
    page.reset();
    release->store(true);
    QTRY_COMPARE(net::RequestPool()->activeThreadCount(), 0);
    // Runs any queued delivery of the late reply, then any deferred deletes, so whatever the reply
    // would trigger happens before the check.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::exportWritesTheListAsShown_data()
{
    QTest::addColumn<QString>("cause");
    // The cause field follows CSV quoting. A comma, a quote or a line break makes it quoted, with
    // inner quotes doubled. A full-width comma needs no quotes. A leading = gets an apostrophe.
    QTest::addColumn<QByteArray>("field"); // the cause as the file holds it
    QTest::newRow("plain Chinese") << QStringLiteral("开会") << QByteArray("开会");
    QTest::newRow("comma") << QStringLiteral("开会,接人") << QByteArray("\"开会,接人\"");
    QTest::newRow("quotes") << QStringLiteral("送\"急件\"") << QByteArray("\"送\"\"急件\"\"\"");
    QTest::newRow("line break") << QStringLiteral("第一行\n第二行") << QByteArray("\"第一行\n第二行\"");
    QTest::newRow("carriage return") << QStringLiteral("甲\r\n乙") << QByteArray("\"甲\r\n乙\"");
    QTest::newRow("full-width comma stays bare") << QStringLiteral("开会，接人") << QByteArray("开会，接人");
    QTest::newRow("formula is defused")
        << QStringLiteral("=HYPERLINK(\"x\")") << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestMyListMenuWnd::exportWritesTheListAsShown()
{
    QFETCH(QString, cause);
    QFETCH(QByteArray, field);
    // Built with JsonCpp so that causes with quotes or line breaks come out properly escaped in
    // the reply.
    Json::Value app(Json::objectValue);
    app["appid"] = 41;
    app["appstateName"] = "待审批";
    app["appDate"] = "2015-01-01 09:30:00";
    app["appCause"] = cause.toStdString();
    app["appcarTypeName"] = "轿车";
    app["appdestinationName"] = "市政府";
    app["appstartDate"] = "1420070400000";
    app["appendDate"] = "1420084800999";
    app["appAccomUser"] = "李四";
    Json::Value reply(Json::objectValue);
    reply["backState"] = true;
    // append on the absent emp member turns it into an array holding the one record.
    reply["emp"].append(app);
    auto page = open(reply.toStyledString());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("列表.csv"));
    // The file dialog will answer with this path.
    m_boxes->answerFile(path);
    clickButton(page.get(), "IDC_BTN_MLM_EXPORT");

    // The expected file is a fixed three-byte prefix, then the nine visible column titles, then
    // the row, with CRLF line ends. Times are written as the list shows them, at UTC+8.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
        "ID,申请状态,申请日期,用车事由,申请车型,目的地,申请出车时间,预计还车时间,随行人员\r\n"
        "41,待审批,2015-01-01 09:30:00," +
        field + ",轿车,市政府,2015-01-01 08:00:00,2015-01-01 12:00:00,李四\r\n";
    QCOMPARE(readFile(path), expected);
    QCOMPARE(m_boxes->dialogs(), QStringList {QStringLiteral("导出列表")});
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMyListMenuWnd::exportCancelledOrUnwritable()
{
    auto page = open(kTwoRows);
    QTemporaryDir dir;
    // Cancelled: nothing written, nothing said.
    clickButton(page.get(), "IDC_BTN_MLM_EXPORT");
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(m_boxes->texts().isEmpty());
    // A folder that does not exist: the user is told.
    m_boxes->answerFile(dir.filePath(QStringLiteral("无此目录/列表.csv")));
    clickButton(page.get(), "IDC_BTN_MLM_EXPORT");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("导出失败：无法写入文件")});
}

// QTEST_MAIN supplies main. The moc include is needed because this Q_OBJECT class is declared in
// the .cpp file.
QTEST_MAIN(TestMyListMenuWnd)
#include "tst_mylistmenuwnd.moc"
