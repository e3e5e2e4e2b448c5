// The vehicle binding page as the administrator and the server see it.
#include "Makers.h"
#include "PageTest.h"
#include "RuleTestSupport.h"
#include "rules/BindingModel.h"
#include "rules/CMsRBindWnd.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

// Registers std::string as a Qt metatype so that the data tables below can carry raw reply bodies
// in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

// Rule 5 holds A123 and B856; C888 is bound to rule 9, D100 to none. Only
// A123 has its dates, as a server that keeps them sends them.
const std::string kVehicles = R"([
 {"id":1,"name":"A123","state":"行驶","info":"人民路","ruleId":5,"buyDate":"2019-04-18","insuranceDate":"2026-04-17"},
 {"id":2,"name":"B856","state":"停驶","info":"车库","ruleId":5},
 {"id":3,"name":"C888","state":"停驶","info":"机场","ruleId":9},
 {"id":4,"name":"D100","state":"离线","info":"","ruleId":0}])";

// Builds a rule that carries only an id and a name, with every other member left at its default;
// the binding page needs no more than these to load and submit.
DrivingRule Rule(int id, const char *name)
{
    DrivingRule r;
    r.ruleId = id;
    r.ruleName = QString::fromUtf8(name);
    return r;
}

} // namespace

// Each test function gets a page built and shown by prepare and destroyed by release. The helpers
// below drive the list from the keyboard and wait on the page's signals, so the checks see the
// page as a user and the server would.
class TestRBindWnd : public PageTest {
    Q_OBJECT

private slots:
    void loadShowsTheVehicles();
    void loadFailures_data();
    void loadFailures();
    void submitBindsAndUnbinds();
    void failedSubmitKeepsTheChanges_data();
    void failedSubmitKeepsTheChanges();
    void selectAll();
    void findNarrowsTheList();
    void anotherRuleDropsTheChanges();
    void sameRuleKeepsTheChanges();

private:
    void prepare() override;
    void release() override;
    // The default is rule 5, the rule that kVehicles and kBindC888 are written around.
    void open(const DrivingRule &rule = Rule(5, "工作日"));
    QTableView *list() const { return child<QTableView>(m_page.get(), "IDC_LSTCTRL_ML_LIST"); }
    // Flips row's box from the keyboard, as a user of the list can.
    void flip(int row);
    // Reads the check state of each row's first column, in row order, over the rows the model
    // shows now; after a find, only the narrowed rows count.
    QList<bool> ticks() const;
    QCheckBox *selectAllBox() const { return child<QCheckBox>(m_page.get(), "IDC_CHK__ML_ALLSELECT"); }
    QPushButton *submit() const { return child<QPushButton>(m_page.get(), "IDC_BTN_1"); }
    // Presses submit and waits up to five seconds for submitFinished; false means no reply was
    // handled in that time.
    bool submitted();

    // Owned by the test and reset in release, so no page outlives the test function that made it.
    std::unique_ptr<CMsRBindWnd> m_page;
};

// The canned replies are set before the page exists, so its first request already gets them.
// getESB answers with the four vehicles, and bindingBusRule accepts with the text 提交成功.
void TestRBindWnd::prepare()
{
    m_replies->set({{"getESB", kVehicles}, {"bindingBusRule", R"({"backState":true,"result":"提交成功"})"}});
    m_user = MakeAdmin(m_server);
    m_page = std::make_unique<CMsRBindWnd>(m_user);
    // Showing the page gives the list a real size and lets it take focus, which the column width
    // check and the key presses in flip need.
    m_page->resize(1000, 500);
    m_page->show();
}

void TestRBindWnd::release()
{
    m_page.reset();
}

void TestRBindWnd::open(const DrivingRule &rule)
{
    // The spy must exist before LoadVehicles, so that a loadFinished emitted while the call runs
    // is not missed.
    QSignalSpy loaded(m_page.get(), &CMsRBindWnd::loadFinished);
    m_page->LoadVehicles(rule);
    // A timeout only warns; the comparisons that follow then fail on what is missing.
    if (!loaded.wait(5000))
        qWarning("the vehicles did not arrive");
}

void TestRBindWnd::flip(int row)
{
    // Space toggles the current row of the focused view, so focus and the current index are set
    // before the key press; row decides which vehicle flips.
    list()->setFocus();
    list()->setCurrentIndex(list()->model()->index(row, 0));
    QTest::keyClick(list(), Qt::Key_Space);
}

QList<bool> TestRBindWnd::ticks() const
{
    QList<bool> out;
    for (int r = 0; r < list()->model()->rowCount(); ++r)
        out << (list()->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
    return out;
}

bool TestRBindWnd::submitted()
{
    QSignalSpy finished(m_page.get(), &CMsRBindWnd::submitFinished);
    // The submit button is found by its object name, the same one that submit() returns.
    clickButton(m_page.get(), "IDC_BTN_1");
    return finished.wait(5000);
}

void TestRBindWnd::loadShowsTheVehicles()
{
    // At creation: empty, select-all ticked, nothing to submit.
    QCOMPARE(m_page->objectName(), QStringLiteral("IDW_MS_R_BIND"));
    // Before any load the list is empty, and an empty list shows select-all ticked.
    QVERIFY(selectAllBox()->isChecked());
    QVERIFY(!submit()->isEnabled());
    QCOMPARE(submit()->text(), QStringLiteral("提交"));

    open();
    // One load request: organisation 12 and the id of rule 5, written in the styled JSON layout.
    QCOMPARE(Bodies(m_server, "getESB"),
        std::vector<std::string> {"{\n   \"gpsid\" : 12,\n   \"ruleId\" : 5\n}\n"});
    const QAbstractItemModel *model = list()->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(
        titles, (QStringList {"绑定 ID", "车牌号", "购车时间", "强制险到期时间", "车辆状态", "车辆位置"}));
    // The last column, the vehicle's position, is expected at a width of 500 on a page sized 1000
    // wide.
    QCOMPARE(list()->columnWidth(5), 500);
    // Column 0 shows the vehicle's id as text, so row 1, B856 with id 2, shows "2".
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("2"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("B856"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("2019-04-18"));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("2026-04-17"));
    // B856 arrives without buyDate and insuranceDate, so its two date cells read as empty strings,
    // not as a placeholder.
    QCOMPARE(model->index(1, 2).data().toString(), QString());
    QCOMPARE(model->index(1, 3).data().toString(), QString());
    QCOMPARE(model->index(1, 4).data().toString(), QStringLiteral("停驶"));
    QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("车库"));
    // Only rows 0 and 1 are on rule 5, so only they start ticked; C888 on rule 9 and D100 on rule
    // 0 start unticked.
    QCOMPARE(ticks(), (QList<bool> {true, true, false, false}));
    // Select-all follows the rows: with two of four ticked it is off, and nothing is pending, so
    // submit stays disabled.
    QVERIFY(!selectAllBox()->isChecked());
    QVERIFY(!submit()->isEnabled());
    QCOMPARE(
        child<QLineEdit>(m_page.get(), "IDC_EDT_ML_FINDCAR")->accessibleName(), QStringLiteral("车牌号："));

    // Ticking the other two by hand ticks select-all.
    flip(2);
    // With all four rows now ticked by hand, select-all turns on, and the two binds make submit
    // available.
    flip(3);
    QVERIFY(selectAllBox()->isChecked());
    QVERIFY(submit()->isEnabled());
    // Back as the server gave them: nothing left to submit.
    flip(2);
    flip(3);
    // Flipping both rows back cancels their changes instead of adding new ones, so nothing is
    // pending; no message box appears at any step.
    QVERIFY(!submit()->isEnabled());
    QVERIFY(m_boxes->texts().isEmpty());
}

// Each row gives the status and body of the second getESB reply, the boxes expected, and the
// number of rows left. A bad reply keeps the four rows from the first load; an empty list is a
// valid answer and clears them without a box.
void TestRBindWnd::loadFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("rows");
    const QStringList network {QStringLiteral("网络异常!")};
    QTest::newRow("empty reply") << 200 << std::string() << network << 4;
    // The body is the valid list, but a 500 status alone decides: the box is the refusal text for
    // that status.
    QTest::newRow("server error") << 500 << kVehicles << QStringList {RefusedText(m_server, 500)} << 4;
    QTest::newRow("not json") << 200 << std::string("[{") << network << 4;
    // An envelope object where a list is expected is reported like the other unreadable replies,
    // as 网络异常!.
    QTest::newRow("an envelope") << 200 << std::string(R"({"backState":false,"result":"x"})") << network << 4;
    QTest::newRow("null") << 200 << std::string("null") << network << 4;
    QTest::newRow("empty list") << 200 << std::string("[]") << QStringList() << 0;
}

void TestRBindWnd::loadFailures()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);
    QFETCH(int, rows);
    // The first open loads kVehicles with the good reply, so the failing second load has rows to
    // keep or to clear.
    open();
    m_replies->set("getESB", WithStatus(status, reply));
    open();
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(list()->model()->rowCount(), rows);
    // When the list has been cleared, select-all shows ticked, as it does for any empty list.
    if (rows == 0)
        QVERIFY(selectAllBox()->isChecked());
}

void TestRBindWnd::submitBindsAndUnbinds()
{
    open();
    // Row 2 is C888, bound to rule 9, so ticking it sends a bind to rule 5, which is exactly
    // kBindC888.
    flip(2);
    QVERIFY(submitted());
    QCOMPARE(Bodies(m_server, "bindingBusRule"), std::vector<std::string> {kBindC888});
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("提交成功")});
    // After acceptance C888 stays ticked, now as the server's own state, so there is nothing left
    // to submit.
    QCOMPARE(ticks(), (QList<bool> {true, true, true, false}));
    QVERIFY(!submit()->isEnabled());

    // Unticking what was just stored is a change of its own.
    flip(2);
    // A123 is unticked after C888, and the del list keeps that order: C888 first, then A123.
    flip(0);
    QVERIFY(submitted());
    QCOMPARE(Bodies(m_server, "bindingBusRule").at(1), std::string(R"({
   "add" : null,
   "del" : [
      {
         "gpsid" : 12,
         "ruleId" : 5,
         "vehId" : 3,
         "vehNum" : "C888"
      },
      {
         "gpsid" : 12,
         "ruleId" : 5,
         "vehId" : 1,
         "vehNum" : "A123"
      }
   ]
}
)"));
    // Only B856 is left bound to rule 5 once the server accepts both unbinds.
    QCOMPARE(ticks(), (QList<bool> {false, true, false, false}));
}

// Each row is a failed bindingBusRule reply and the single box it should raise. The same change
// must stay pending after every one of them.
void TestRBindWnd::failedSubmitKeepsTheChanges_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QString>("box");
    // An empty 200 reply to a submit reads as a failed connection, unlike the load, where it read
    // as 网络异常!.
    QTest::newRow("no reply") << 200 << std::string() << QStringLiteral("连接服务器失败！");
    QTest::newRow("server error") << 503 << std::string() << RefusedText(m_server, 503);
    QTest::newRow("not json") << 200 << std::string("<html>") << QStringLiteral("接受服务器数据格式错误!");
    // A refusal shows the server's own result text as the box.
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"规则不存在，请刷新列表"})")
                             << QStringLiteral("规则不存在，请刷新列表");
    // An object with neither backState nor result is a format error, not a refusal.
    QTest::newRow("refused without text")
        << 200 << std::string("{}") << QStringLiteral("接受服务器数据格式错误!");
}

void TestRBindWnd::failedSubmitKeepsTheChanges()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QString, box);
    open();
    m_replies->set("bindingBusRule", WithStatus(status, reply));
    flip(2);
    QVERIFY(submitted());
    QCOMPARE(m_boxes->texts(), QStringList {box});
    // The ticks stay as the user left them, and submit stays enabled, so the same change can be
    // sent again.
    QCOMPARE(ticks(), (QList<bool> {true, true, true, false}));
    QVERIFY(submit()->isEnabled());

    // The same change goes again once the server answers.
    m_replies->set("bindingBusRule", R"({"backState":true,"result":"提交成功"})");
    QVERIFY(submitted());
    // The second submit sends the same body as the first: the failed attempt did not alter or drop
    // the pending change.
    QCOMPARE(Bodies(m_server, "bindingBusRule"), (std::vector<std::string> {kBindC888, kBindC888}));
    QVERIFY(!submit()->isEnabled());
}

void TestRBindWnd::selectAll()
{
    open();
    // Some bound: a click binds the others only.
    selectAllBox()->click();
    QCOMPARE(ticks(), (QList<bool> {true, true, true, true}));
    QCOMPARE(m_page->model()->changes().pending().size(), size_t(2));
    // All bound: a click unbinds all; the two bound here become the changes.
    selectAllBox()->click();
    // The second click unticks every row. C888 and D100 return to their server state, which
    // cancels their binds, and what remains pending is unbinding A123 and B856.
    QCOMPARE(ticks(), (QList<bool> {false, false, false, false}));
    QVERIFY(!selectAllBox()->isChecked());
    QVERIFY(submitted());
    const std::string body = Bodies(m_server, "bindingBusRule").at(0);
    QVERIFY(body.starts_with("{\n   \"add\" : null,\n   \"del\" : ["));
    QVERIFY(body.find("\"vehId\" : 1,") != std::string::npos);
    QVERIFY(body.find("\"vehId\" : 2,") != std::string::npos);
    // Vehicle 3's bind was cancelled by the second click, so C888 does not appear in the body at
    // all.
    QVERIFY(body.find("\"vehId\" : 3,") == std::string::npos);
}

void TestRBindWnd::findNarrowsTheList()
{
    open();
    // Unbinding A123 first leaves a pending change that must survive the narrowing below.
    flip(0);
    auto *text = child<QLineEdit>(m_page.get(), "IDC_EDT_ML_FINDCAR");
    clickButton(m_page.get(), "IDC_BTN_ML_FINDCAR"); // empty: nothing happens
    QCOMPARE(list()->model()->rowCount(), 4);
    text->setText(QStringLiteral("8"));
    clickButton(m_page.get(), "IDC_BTN_ML_FINDCAR");
    // "8" matches B856 and C888, and the two rows keep the order in which they were loaded.
    QCOMPARE(list()->model()->rowCount(), 2);
    QCOMPARE(list()->model()->index(0, 1).data().toString(), QStringLiteral("B856"));
    // A123 is no longer shown, yet its pending unbind still enables submit.
    QVERIFY(submit()->isEnabled()); // A123's change stays
    text->setText(QStringLiteral("C"));
    clickButton(m_page.get(), "IDC_BTN_ML_FINDCAR");
    // "C" leaves only C888.
    QCOMPARE(list()->model()->rowCount(), 1);
    text->setText(QStringLiteral("A"));
    clickButton(m_page.get(), "IDC_BTN_ML_FINDCAR");
    // Each find narrows the rows already shown, so after "C" left only C888, "A" leaves none, even
    // though A123 was loaded.
    QCOMPARE(list()->model()->rowCount(), 0);
    // The narrowed list is empty, so select-all shows ticked.
    QVERIFY(selectAllBox()->isChecked());
}

void TestRBindWnd::anotherRuleDropsTheChanges()
{
    open();
    flip(2);
    flip(3);
    // Loading rule 9 drops the two pending binds made under rule 5, and one box names the old rule
    // and the count.
    open(Rule(9, "夜间"));
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("规则<工作日>有 2 项未提交的绑定变更，已放弃。")});
    QVERIFY(!submit()->isEnabled());
    // Under rule 9, only C888 starts ticked.
    QCOMPARE(ticks(), (QList<bool> {false, false, true, false}));
    // A change made now is sent under the rule now shown.
    flip(3);
    QVERIFY(submitted());
    const std::string body = Bodies(m_server, "bindingBusRule").at(0);
    // ruleId 9 directly precedes vehId 4 in the styled body, so the new change went out under the
    // rule now shown, and the dropped C888 change was not sent.
    QVERIFY(body.find("\"ruleId\" : 9,\n         \"vehId\" : 4,") != std::string::npos);
    QVERIFY(body.find("\"vehId\" : 3") == std::string::npos);
}

void TestRBindWnd::sameRuleKeepsTheChanges()
{
    open();
    flip(2);
    open(); // the settings tab entered again
    // Reloading the same rule keeps the pending change without a box.
    QVERIFY(m_boxes->texts().isEmpty());
    QCOMPARE(ticks(), (QList<bool> {true, true, true, false}));
    QVERIFY(submitted());
    QCOMPARE(Bodies(m_server, "bindingBusRule"), std::vector<std::string> {kBindC888});

    // A change whose vehicle is gone from the next list is dropped, and said so.
    flip(3);
    // The next list holds only A123, so the pending bind of D100 has no vehicle to apply to.
    m_replies->set("getESB", R"([{"id":1,"name":"A123","ruleId":5}])");
    // Clears the 提交成功 box from the submit above, so only the box for the dropped change is
    // compared.
    m_boxes->clear();
    open();
    QCOMPARE(
        m_boxes->texts(), QStringList {QStringLiteral("1 项未提交的绑定变更所涉车辆已不在列表中，已放弃。")});
    // The only pending change was dropped, so submit disables.
    QVERIFY(!submit()->isEnabled());
}

AUTOPOOL_GUI_TEST_MAIN(TestRBindWnd)
#include "tst_rbindwnd.moc"
