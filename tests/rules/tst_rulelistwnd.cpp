// The rule list page with its editor and holiday dialog, as the
// administrator and the server see them.
#include "Makers.h"
#include "ModalDriver.h"
#include "PageTest.h"
#include "app/Skin.h"
#include "rules/CMsRBindWnd.h"
#include "rules/CMsRDAddTimeWnd.h"
#include "rules/CMsRDetailWnd.h"
#include "rules/CMsRuleListWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

// Registers std::string as a Qt metatype for the data tables that carry reply bodies.
Q_DECLARE_METATYPE(std::string)

namespace {

// Two rules of the same name, told apart by their ids and hours.
const std::string kRules = R"([
 {"ruleId":7,"ruleName":"工作日","ruleFor":31,"ruleBeginTime":8,"ruleEndTime":18,"ruleScope":3,"rulePark":21,
  "holidays":"2015/10/01-2015/10/07&2016/02/07-2016/02/13"},
 {"ruleId":8,"ruleName":"工作日","ruleFor":96,"ruleBeginTime":6,"ruleEndTime":22,"ruleScope":4,"rulePark":99,
  "holidays":""},
 {"ruleId":9,"ruleName":"夜间","ruleFor":127,"ruleBeginTime":0,"ruleEndTime":6,"ruleScope":0,"rulePark":-1,
  "holidays":"2015/10/01-2015/10/07&"}])";
// The fences arrive inside a backState/result envelope, unlike the rules and parking lots, which
// are plain lists.
const std::string kFences = R"({"backState":true,"result":[{"id":3,"name":"市区"},{"id":4,"name":"郊区"}]})";
// markId is decimal text, the form ReadParkingLots reads; rule 7's rulePark 21 matches the first
// lot, and rule 8's 99 matches none.
const std::string kParks = R"([{"markId":"21","title":"一号停车场"},{"markId":"22","title":"二号停车场"}])";

// The rule request RefreshRules is expected to send: TYPE FindRule, organisation 12 and rule id 0.
const std::string kFindBody = "{\n   \"TYPE\" : \"FindRule\",\n   \"gpsid\" : 12,\n   \"ruleId\" : 0\n}\n";
// The fence and parking lot requests both carry only the organisation.
const std::string kGpsidBody = "{\n   \"gpsid\" : 12\n}\n";

// The new rule the add test types in.
const std::string kAddBody = R"({
   "TYPE" : "AddRule",
   "gpsid" : 12,
   "holidays" : "2015/10/01-2015/10/07&2016/02/07-2016/02/13",
   "ruleBeginTime" : 7,
   "ruleEndTime" : 19,
   "ruleFor" : 4,
   "ruleId" : 0,
   "ruleName" : "周三通勤",
   "rulePark" : 22,
   "ruleScope" : 4
}
)";

// Rule 8 changed: Monday ticked too, its unknown parking lot kept.
const std::string kModBody = R"({
   "TYPE" : "ModRule",
   "gpsid" : 12,
   "holidays" : "",
   "ruleBeginTime" : 6,
   "ruleEndTime" : 22,
   "ruleFor" : 97,
   "ruleId" : 8,
   "ruleName" : "工作日",
   "rulePark" : 99,
   "ruleScope" : 4
}
)";

// Turns a UTF-8 caption literal into the QString that Input uses to find the input next to that
// caption.
QString Caption(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Most tests build a page with openLoaded, which waits for the tree and both pickers, and then act
// through clicks, keys, context menus and the holiday dialog. The page is kept in m_page and
// destroyed in release.
class TestRuleListWnd : public PageTest {
    Q_OBJECT

private slots:
    void refreshFillsTreeAndPickers();
    void captions_data();
    void captions();
    void findRuleFailures_data();
    void findRuleFailures();
    void stoppedServerTellsOncePerList();
    void addRule();
    void saveChecks_data();
    void saveChecks();
    void secondSaveWhileInFlightSendsNothing();
    void refusedSaveKeepsTheForm();
    void modifyAsksFirst();
    void ruleLoadedDuringASaveStaysInTheForm();
    void sameNamesActOnTheClickedRule();
    void rightClickSelectsTheItemUnderThePointer();
    void deletion_data();
    void deletion();
    void holidayDialog();
    void editorStyleStaysInTheEditor();
    void tabOrderFollowsTheLayout();
    void holidayRows();
    void resetClearsTheForm();
    void bindingOpensOnTheSelectedRule();
    void bindingWithoutRules();
    void saveDoubleClick_data();
    void saveDoubleClick();
    void bindingStaysWithTheTreeAcrossAReload();
    void leavingPendingBindings_data();
    void leavingPendingBindings();

private:
    void prepare() override;
    void release() override;
    std::unique_ptr<CMsRuleListWnd> openLoaded(const std::string &rules = kRules);
    QTreeView *tree() const { return child<QTreeView>(m_page.get(), "IDC_TREECTRL_MS_R_TREE"); }
    QModelIndex ruleItem(int row) const;
    void doubleClick(int row);
    bool rightClickAndDelete(int row);
    QStringList treeNames() const;
    // The text of the short confirmation now shown over the page, if any.
    QString toastText() const;
    void clickRule(int row);
    // The binding page shown on the rule of row, with one vehicle to tick.
    CMsRBindWnd *openBinding(int row);
    // Ticks or unticks row of the binding page's list.
    void flipVehicle(int row);
    // The rule id of the tree's current item.
    int selectedRuleId() const { return tree()->currentIndex().data(CMsRuleListWnd::RuleIdRole).toInt(); }
    // Adds one period through the holiday dialog; false if it stayed open.
    bool addPeriod(QDate from, QDate to);

    std::unique_ptr<CMsRuleListWnd> m_page;
};

void TestRuleListWnd::prepare()
{
    // Every request the page can make gets a successful reply by default: AddRule answers id 57,
    // ModRule 8 and DelRule a success text, and getESB an empty vehicle list. The page itself is
    // built later by each test.
    m_replies->set({{"busrule:FindRule", kRules}, {"backfencedata", kFences}, {"findlableESB", kParks},
        {"busrule:AddRule", R"({"backState":true,"result":"57"})"},
        {"busrule:ModRule", R"({"backState":true,"result":"8"})"},
        {"busrule:DelRule", R"({"backState":true,"result":"删除成功"})"}, {"getESB", "[]"}});
    m_user = MakeAdmin(m_server);
}

void TestRuleListWnd::release()
{
    m_page.reset();
}

std::unique_ptr<CMsRuleListWnd> TestRuleListWnd::openLoaded(const std::string &rules)
{
    // The rule reply is set before the page exists, so the first FindRule already gets it.
    m_replies->set("busrule:FindRule", rules);
    auto page = std::make_unique<CMsRuleListWnd>(m_user);
    page->resize(1000, 600);
    page->show();
    // Both spies are made before RefreshRules, so signals emitted early are still counted.
    QSignalSpy rebuilt(page.get(), &CMsRuleListWnd::treeRebuilt);
    QSignalSpy lists(page->editor(), &CMsRDetailWnd::listsChanged);
    page->RefreshRules();
    if (!rebuilt.wait(5000))
        qWarning("the tree was not rebuilt");
    // The scope and parking lot pickers fill from two separate replies, one listsChanged each, so
    // the wait is for a count of two; a timeout only warns.
    if (!QTest::qWaitFor([&lists] { return lists.count() == 2; }, 5000))
        qWarning("the pickers were not filled");
    return page;
}

QModelIndex TestRuleListWnd::ruleItem(int row) const
{
    // The rules are the children of the single root item at row 0, so row counts rules from the
    // top.
    return tree()->model()->index(row, 0, tree()->model()->index(0, 0));
}

void TestRuleListWnd::doubleClick(int row)
{
    // The centre of the item's visual rectangle, which assumes the item is visible in the
    // viewport.
    const QPoint at = tree()->visualRect(ruleItem(row)).center();
    // The view acts on a double-click only on the item its press began on.
    QTest::mousePress(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
}

bool TestRuleListWnd::rightClickAndDelete(int row)
{
    // The context menu event is sent straight to the viewport at the item's centre, with a
    // matching global position.
    const QPoint at = tree()->visualRect(ruleItem(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &event);
    auto *menu = m_page->findChild<QMenu *>(QStringLiteral("IDM_MS_R_TREE"));
    // False when the menu or its delete action is missing, or when the action is labelled other
    // than 删除规则.
    if (!menu)
        return false;
    auto *remove = menu->findChild<QAction *>(QStringLiteral("ID_MS_R_DELETE"));
    if (!remove || remove->text() != QStringLiteral("删除规则"))
        return false;
    // The menu is closed before the action fires, so no popup is open when the confirmation box
    // appears.
    menu->close();
    remove->trigger();
    return true;
}

QStringList TestRuleListWnd::treeNames() const
{
    // Each rule is written as name#id, so the two rules named 工作日 (7 and 8) can be told apart.
    QStringList names;
    const QModelIndex root = tree()->model()->index(0, 0);
    for (int r = 0; r < tree()->model()->rowCount(root); ++r)
        names << tree()->model()->index(r, 0, root).data().toString() + "#" +
                tree()->model()->index(r, 0, root).data(CMsRuleListWnd::RuleIdRole).toString();
    return names;
}

QString TestRuleListWnd::toastText() const
{
    // The toast is looked up from the top-level window, not from the page, and counts only while
    // it is visible.
    const auto *toast = m_page->window()->findChild<QLabel *>(QStringLiteral("IDC_STA_TOAST"));
    return toast && toast->isVisible() ? toast->text() : QString();
}

void TestRuleListWnd::clickRule(int row)
{
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(ruleItem(row)).center());
}

CMsRBindWnd *TestRuleListWnd::openBinding(int row)
{
    // One vehicle, C888 on no rule, so ticking row 0 of the binding page makes exactly one pending
    // bind.
    m_replies->set("getESB", R"([{"id":3,"name":"C888","state":"停驶","info":"机场","ruleId":0}])");
    m_page = openLoaded();
    clickRule(row);
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    // Waits, with qWaitFor's default of five seconds, until the binding page exists and its load
    // is finished.
    if (!QTest::qWaitFor([this] { return m_page->bindingPage() && !m_page->bindingPage()->isBusy(); }))
        qWarning("the binding page did not load");
    return m_page->bindingPage();
}

void TestRuleListWnd::flipVehicle(int row)
{
    auto *list = child<QTableView>(m_page->bindingPage(), "IDC_LSTCTRL_ML_LIST");
    list->setFocus();
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
}

bool TestRuleListWnd::addPeriod(QDate from, QDate to)
{
    // The driver acts on the dialog named IDW_MS_R_D_ADDTIME once it is shown: it sets both dates
    // and presses 确定.
    ModalDriver driver("IDW_MS_R_D_ADDTIME", [from, to](QDialog *dialog) {
        child<QDateEdit>(dialog, "IDC_DATETIME_1")->setDate(from);
        child<QDateEdit>(dialog, "IDC_DATETIME_2")->setDate(to);
        clickButton(dialog, "IDC_BTN_2");
        if (dialog->isVisible())
            dialog->reject(); // refused: leave it as the user would
        return true;
    });
    clickButton(m_page->editor(), "IDC_BTN_3");
    // True when the dialog appeared and was handled in time; a period that was refused still gives
    // true, because the lambda closes the dialog.
    return driver.sawDialog() && !driver.timedOut();
}

void TestRuleListWnd::refreshFillsTreeAndPickers()
{
    m_page = openLoaded();
    QCOMPARE(m_page->objectName(), QStringLiteral("IDW_MS_RULELIST"));
    // One request each for rules, fences and parking lots, and each body is as expected.
    QCOMPARE(Bodies(m_server, "busrule:FindRule"), std::vector<std::string> {kFindBody});
    QCOMPARE(Bodies(m_server, "backfencedata"), std::vector<std::string> {kGpsidBody});
    QCOMPARE(Bodies(m_server, "findlableESB"), std::vector<std::string> {kGpsidBody});

    const QModelIndex root = tree()->model()->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("正常行驶规则列表"));
    QVERIFY(!root.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!ruleItem(0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(treeNames(), (QStringList {"工作日#7", "工作日#8", "夜间#9"}));
    QVERIFY(tree()->isExpanded(root));
    // After the rebuild the first rule is the current item.
    QCOMPARE(tree()->currentIndex(), ruleItem(0));

    auto *scope = child<QComboBox>(m_page.get(), "IDC_CMB_SCOPE");
    QCOMPARE(scope->count(), 2);
    QCOMPARE(scope->itemText(1), QStringLiteral("郊区"));
    // The scope picker is filled but has nothing chosen.
    QCOMPARE(scope->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(m_page.get(), "IDC_CMB_PARK")->itemText(0), QStringLiteral("一号停车场"));
    QVERIFY(child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_DETAIL")->isChecked());
    // The page opens in add mode, on the 添加规则 page.
    QCOMPARE(child<QPushButton>(m_page.get(), "IDC_BTN_1")->text(), QStringLiteral("添加"));
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestRuleListWnd::captions_data()
{
    // Each row names a caption label, its text and, where one is given, the input it belongs to;
    // the last four are captions with no input.
    AddCaptionRows({{"IDC_STA_2", "规则名称：", "IDC_EDT_RULENAME"}, {"IDC_STA_T_1", "星期一", "IDC_CHK_1"},
        {"IDC_STA_T_3", "星期三", "IDC_CHK_3"}, {"IDC_STA_T_7", "星期日", "IDC_CHK_7"},
        {"IDC_STA_3", "行驶时间：", "IDC_EDT_BEGTIME"}, {"IDC_STA_6", "行驶范围：", "IDC_CMB_SCOPE"},
        {"IDC_STA_7", "停 车 场：", "IDC_CMB_PARK"}, {"IDC_STA_8", "节假日例外:", "IDC_LSTCTRL_1"},
        {"IDC_STA_1", "添加正常行驶规则"}, {"IDC_RAD_MS_R_DETAIL", "添加规则"},
        {"IDC_RAD_MS_R_BIND", "绑定车辆"}, {"IDC_BTN_2", "重置"}});
}

void TestRuleListWnd::captions()
{
    // The page is neither shown nor loaded here: the captions and limits must already exist when
    // the page is built.
    CMsRuleListWnd page(m_user);
    CheckCaptionRow(&page);
    for (const char *hours : {"IDC_EDT_BEGTIME", "IDC_EDT_ENDTIME"}) {
        // Both hour boxes are limited to 0 through 24, so the form cannot hold the out-of-range
        // hours that the core check refuses.
        QCOMPARE(child<QSpinBox>(&page, hours)->minimum(), 0);
        QCOMPARE(child<QSpinBox>(&page, hours)->maximum(), 24);
    }
    auto *holidays = child<QTreeView>(&page, "IDC_LSTCTRL_1");
    QCOMPARE(holidays->model()->headerData(0, Qt::Horizontal).toString(),
        QStringLiteral("节假日例外(该时段内行驶将产生非法报警信息)"));
}

void TestRuleListWnd::findRuleFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("tree");
    const QStringList bad {QStringLiteral("接受服务器数据格式错误!")};
    const QStringList kept {"工作日#7", "工作日#8", "夜间#9"};
    // An unreadable or wrongly shaped reply raises the format box and keeps the tree from the
    // first load.
    QTest::newRow("empty reply") << 200 << std::string() << bad << kept;
    QTest::newRow("server error") << 500 << kRules << QStringList {RefusedText(m_server, 500)} << kept;
    QTest::newRow("not json") << 200 << std::string("<html>") << bad << kept;
    QTest::newRow("an envelope, not a list")
        << 200 << std::string(R"({"backState":false,"result":"x"})") << bad << kept;
    QTest::newRow("empty object") << 200 << std::string("{}") << bad << kept;
    // An empty list, or a list without a single rule object, empties the tree without a box.
    QTest::newRow("empty list") << 200 << std::string("[]") << QStringList() << QStringList();
    QTest::newRow("no rule objects") << 200 << std::string(R"([1,"a",{},[]])") << QStringList()
                                     << QStringList();
}

void TestRuleListWnd::findRuleFailures()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, tree);

    m_page = openLoaded();
    // Start from the binding page: an empty list sends the editor back.
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    // The binding page's load must be finished before the refresh, so its own getESB request does
    // not mix with the checks below.
    QTRY_VERIFY(!m_page->bindingPage()->isBusy());
    m_replies->set("busrule:FindRule", WithStatus(status, reply));
    m_page->RefreshRules();
    // Two FindRule requests: the one from openLoaded and the one being tested.
    QTRY_COMPARE(Bodies(m_server, "busrule:FindRule").size(), size_t(2));
    Settle();
    QTest::qWait(150); // the rebuild delay, where there is one
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(treeNames(), tree);
    auto *pages = child<QStackedWidget>(m_page.get(), "IDC_TWMGR_MS_R_RULEWIN");
    // The editor is shown exactly when the tree ended empty: losing every rule leaves the binding
    // page.
    QCOMPARE(pages->currentWidget() == m_page->editor(), tree.isEmpty());
}

// The server stops: the rules say so once, and the editor's two pickers
// once between them; each box offers "重试".
void TestRuleListWnd::stoppedServerTellsOncePerList()
{
    m_page = openLoaded();
    m_server.stop();
    MessageRecorder boxes;
    m_page->RefreshRules();
    // Two boxes are expected: one for the rules, and one shared by the two pickers.
    QTRY_COMPARE(boxes.texts().size(), 2);
    Settle();
    QTest::qWait(150); // a late third box would be here by now
    // The server is started again before the comparisons, so a failing check does not leave it
    // stopped.
    QVERIFY(m_server.start());
    QCOMPARE(boxes.texts(), (QStringList {UnreachableText(m_server), UnreachableText(m_server)}));
    QCOMPARE(boxes.buttons(), (QList {MessageBox::Buttons::RetryCancel, MessageBox::Buttons::RetryCancel}));
    // The tree and the pickers from before the failure are kept.
    QCOMPARE(treeNames(), (QStringList {"工作日#7", "工作日#8", "夜间#9"}));
    QCOMPARE(child<QComboBox>(m_page.get(), "IDC_CMB_SCOPE")->count(), 2);
}

void TestRuleListWnd::addRule()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    Input<QLineEdit>(editor, Caption("规则名称："))->setText(QStringLiteral("周三通勤"));
    // Wednesday alone gives ruleFor 4. The days add as bits from Monday, which is 1: rule 8's 96
    // is Saturday (32) plus Sunday (64).
    Input<QCheckBox>(editor, Caption("星期三"))->click();
    Input<QSpinBox>(editor, Caption("行驶时间："))->setValue(7);
    Input<QSpinBox>(editor, Caption("结束时间"))->setValue(19);
    Input<QComboBox>(editor, Caption("行驶范围："))->setCurrentIndex(1);
    // Index 1 of each picker gives scope 4 (郊区) and parking lot 22, as kAddBody expects.
    Input<QComboBox>(editor, Caption("停 车 场："))->setCurrentIndex(1);
    QVERIFY(addPeriod({2015, 10, 1}, {2015, 10, 7}));
    QVERIFY(addPeriod({2016, 2, 7}, {2016, 2, 13}));

    QSignalSpy rebuilt(m_page.get(), &CMsRuleListWnd::treeRebuilt);
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(rebuilt.wait(5000));
    QCOMPARE(Bodies(m_server, "busrule:AddRule"), std::vector<std::string> {kAddBody});
    QVERIFY(m_boxes->texts().isEmpty());

    // The new rule, with the id the server gave, is the last of the tree.
    QCOMPARE(treeNames(), (QStringList {"工作日#7", "工作日#8", "夜间#9", "周三通勤#57"}));
    // The current item stays on the first rule; the new one is not selected.
    QCOMPARE(tree()->currentIndex(), ruleItem(0));
    const DrivingRule &stored = m_page->rules().back();
    QCOMPARE(stored.ruleFor, 4);
    QCOMPARE(stored.holidays, QStringLiteral("2015/10/01-2015/10/07&2016/02/07-2016/02/13"));
    QVERIFY(!stored.saved);
    // After an add, the working rule is back to a blank rule.
    QCOMPARE(m_page->workingRule(), DrivingRule());
    // The form is cleared; the mode stays.
    QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), QString());
    QVERIFY(!Input<QCheckBox>(editor, Caption("星期三"))->isChecked());
    QCOMPARE(child<QTreeView>(editor, "IDC_LSTCTRL_1")->model()->rowCount(), 0);
    QCOMPARE(child<QPushButton>(editor, "IDC_BTN_1")->text(), QStringLiteral("添加"));
    QCOMPARE(toastText(), QStringLiteral("规则<周三通勤>已添加"));
}

void TestRuleListWnd::saveChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("whole day") << QStringLiteral("全天") << 0 << 24 << QString();
    QTest::newRow("no name") << QString() << 8 << 18 << QStringLiteral("规则名称不能为空");
    QTest::newRow("begin equals end")
        << QStringLiteral("全天") << 8 << 8 << QStringLiteral("开始时间不能大于等于结束时间");
    QTest::newRow("begin after end") << QStringLiteral("全天") << 20 << 8
                                     << QStringLiteral("开始时间不能大于等于结束时间");
}

void TestRuleListWnd::saveChecks()
{
    QFETCH(QString, name);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, refusal);

    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    Input<QLineEdit>(editor, Caption("规则名称："))->setText(name);
    Input<QSpinBox>(editor, Caption("行驶时间："))->setValue(begin);
    Input<QSpinBox>(editor, Caption("结束时间"))->setValue(end);
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    clickButton(editor, "IDC_BTN_1");
    // An accepted form sends one AddRule request; a refused one shows the refusal, keeps the form,
    // and sends nothing even after the pending events have been handled.
    if (refusal.isEmpty()) {
        QVERIFY(finished.wait(5000));
        QVERIFY(m_boxes->texts().isEmpty());
        QCOMPARE(Bodies(m_server, "busrule:AddRule").size(), size_t(1));
    } else {
        QCOMPARE(m_boxes->texts(), QStringList {refusal});
        QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), name); // the form is unchanged
        Settle();
        QVERIFY(Bodies(m_server, "busrule:AddRule").empty());
    }
}

void TestRuleListWnd::secondSaveWhileInFlightSendsNothing()
{
    m_page = openLoaded();
    // A 300 ms delay on the reply keeps the first save outstanding while the second click is made.
    m_replies->set("busrule:AddRule", R"({"backState":true,"result":"60"})", 300);
    CMsRDetailWnd *editor = m_page->editor();
    Input<QLineEdit>(editor, Caption("规则名称："))->setText(QStringLiteral("全天"));
    Input<QSpinBox>(editor, Caption("结束时间"))->setValue(24);
    auto *save = child<QPushButton>(editor, "IDC_BTN_1");
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    save->click();
    // Save is disabled while a request is out, so the second click sends nothing.
    QVERIFY(!save->isEnabled());
    save->click();
    QVERIFY(finished.wait(5000));
    QVERIFY(save->isEnabled());
    Settle();
    QCOMPARE(Bodies(m_server, "busrule:AddRule").size(), size_t(1));
    // The tree gains the new rule after the reply, four rules in all.
    QTRY_COMPARE(treeNames().size(), 4);
}

void TestRuleListWnd::refusedSaveKeepsTheForm()
{
    m_page = openLoaded();
    m_replies->set("busrule:AddRule", R"({"backState":false,"result":"规则名称“夜间”已存在"})");
    CMsRDetailWnd *editor = m_page->editor();
    Input<QLineEdit>(editor, Caption("规则名称："))->setText(QStringLiteral("夜间"));
    Input<QSpinBox>(editor, Caption("结束时间"))->setValue(6);
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(finished.wait(5000));
    // The server's refusal text is shown as it is, the name stays in the form, and the tree keeps
    // its three rules.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("规则名称“夜间”已存在")});
    QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), QStringLiteral("夜间"));
    QCOMPARE(treeNames().size(), 3);
}

void TestRuleListWnd::modifyAsksFirst()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    // The double-click loads rule 8 in modify mode, where the name cannot be edited.
    doubleClick(1);
    QCOMPARE(editor->mode(), CMsRDetailWnd::Mode::Modify);
    QVERIFY(!Input<QLineEdit>(editor, Caption("规则名称："))->isEnabled());
    QCOMPARE(child<QPushButton>(editor, "IDC_BTN_1")->text(), QStringLiteral("修改"));
    QCOMPARE(child<QLabel>(editor, "IDC_STA_1")->text(), QStringLiteral("修改正常行驶规则"));
    // Rule 8's ruleScope 4 is fence 4, 郊区.
    QCOMPARE(Input<QComboBox>(editor, Caption("行驶范围："))->currentText(), QStringLiteral("郊区"));
    QCOMPARE(Input<QComboBox>(editor, Caption("停 车 场："))->currentIndex(), -1); // lot 99 is unknown
    QVERIFY(Input<QCheckBox>(editor, Caption("星期六"))->isChecked());
    // Ticking Monday turns 96 into 97, the ruleFor in kModBody.
    Input<QCheckBox>(editor, Caption("星期一"))->click();

    const QString question =
        QStringLiteral("修改规则会造成正在行驶的已绑定车辆\n产生非法报警信息，是否确认修改？");
    // Answering No to the warning sends no request.
    m_boxes->answer(MessageBox::Answer::No);
    clickButton(editor, "IDC_BTN_1");
    QCOMPARE(m_boxes->texts(), QStringList {question});
    Settle();
    QVERIFY(Bodies(m_server, "busrule:ModRule").empty());

    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    QSignalSpy rebuilt(m_page.get(), &CMsRuleListWnd::treeRebuilt);
    // The second attempt asks the same question again, and this time the request is sent.
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(finished.wait(5000));
    QCOMPARE(Bodies(m_server, "busrule:ModRule"), std::vector<std::string> {kModBody});
    QCOMPARE(m_boxes->texts(), (QStringList {question, question}));
    // Only rule 8 is updated, in place; rule 7, which has the same name, keeps ruleFor 31.
    QCOMPARE(m_page->rules()[1].ruleFor, 97);
    QCOMPARE(m_page->rules()[0].ruleFor, 31);
    QTest::qWait(150);
    // A modify updates the stored rule without rebuilding the tree.
    QCOMPARE(rebuilt.count(), 0);

    // Said without a box, and the form is ready for a new rule.
    QCOMPARE(toastText(), QStringLiteral("规则<工作日>已修改"));
    QCOMPARE(editor->mode(), CMsRDetailWnd::Mode::Add);
    QCOMPARE(child<QLabel>(editor, "IDC_STA_1")->text(), QStringLiteral("添加正常行驶规则"));
    QCOMPARE(child<QPushButton>(editor, "IDC_BTN_1")->text(), QStringLiteral("添加"));
    QVERIFY(Input<QLineEdit>(editor, Caption("规则名称："))->isEnabled());
    QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), QString());
    QCOMPARE(m_page->workingRule(), DrivingRule());
}

void TestRuleListWnd::ruleLoadedDuringASaveStaysInTheForm()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    // The 300 ms delay keeps the change of rule 7 outstanding while rule 9 is loaded.
    m_replies->set("busrule:ModRule", R"({"backState":true,"result":"7"})", 300);
    doubleClick(0);
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    clickButton(editor, "IDC_BTN_1");
    doubleClick(2); // while the change of rule 7 is out
    QVERIFY(finished.wait(5000));
    // The late reply does not clear the form: rule 9, loaded meanwhile, stays as the working rule.
    QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), QStringLiteral("夜间"));
    QCOMPARE(m_page->workingRule().ruleId, 9);

    m_replies->set("busrule:ModRule", R"({"backState":true,"result":"9"})");
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(finished.wait(5000));
    const auto bodies = Bodies(m_server, "busrule:ModRule");
    QCOMPARE(bodies.size(), size_t(2));
    // The first request saved rule 7 and the second saved rule 9 with its own name, so neither
    // save acted on the other's rule.
    QVERIFY(bodies[0].find("\"ruleId\" : 7,") != std::string::npos);
    QVERIFY(bodies[1].find("\"ruleId\" : 9,") != std::string::npos);
    QVERIFY(bodies[1].find("\"ruleName\" : \"夜间\"") != std::string::npos);
}

void TestRuleListWnd::sameNamesActOnTheClickedRule()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    doubleClick(1);
    QCOMPARE(m_page->workingRule().ruleId, 8);
    QCOMPARE(Input<QSpinBox>(editor, Caption("行驶时间："))->value(), 6);
    doubleClick(0);
    QCOMPARE(m_page->workingRule().ruleId, 7);
    QCOMPARE(Input<QSpinBox>(editor, Caption("行驶时间："))->value(), 8);
    // Enter on a rule loads it as a double-click does.
    tree()->setFocus();
    tree()->setCurrentIndex(ruleItem(1));
    QTest::keyClick(tree(), Qt::Key_Return);
    QCOMPARE(m_page->workingRule().ruleId, 8);
    doubleClick(0);
    // Rule 7 has two holiday periods, so its own data is loaded and not that of rule 8.
    QCOMPARE(child<QTreeView>(editor, "IDC_LSTCTRL_1")->model()->rowCount(), 2);

    QSignalSpy deleted(m_page.get(), &CMsRuleListWnd::deleteFinished);
    // Deleting row 1 asks with the name 工作日 and then sends DelRule for id 8, not for rule 7 of the
    // same name.
    QVERIFY(rightClickAndDelete(1));
    QVERIFY(deleted.wait(5000));
    QCOMPARE(m_boxes->texts(),
        QStringList {QStringLiteral(
            "绑定了车辆的规则不能删除，请先在“绑定车辆”中解除绑定。\n\n您是否确定删除规则<工作日> ？")});
    QCOMPARE(Bodies(m_server, "busrule:DelRule"),
        std::vector<std::string> {"{\n   \"TYPE\" : \"DelRule\",\n   \"ruleId\" : 8\n}\n"});
    QCOMPARE(treeNames(), (QStringList {"工作日#7", "夜间#9"}));
    // Only right-clicked: the working rule stays the one double-clicked.
    QCOMPARE(m_page->workingRule().ruleId, 7);
}

void TestRuleListWnd::rightClickSelectsTheItemUnderThePointer()
{
    m_page = openLoaded();
    QCOMPARE(tree()->currentIndex(), ruleItem(0));
    // Cancel on the confirmation sends no request.
    m_boxes->answer(MessageBox::Answer::Cancel);
    QVERIFY(rightClickAndDelete(2));
    // The right-click moved the current item to the rule under the pointer.
    QCOMPARE(tree()->currentIndex(), ruleItem(2));
    QCOMPARE(m_boxes->texts(),
        QStringList {QStringLiteral(
            "绑定了车辆的规则不能删除，请先在“绑定车辆”中解除绑定。\n\n您是否确定删除规则<夜间> ？")});
    Settle();
    QVERIFY(Bodies(m_server, "busrule:DelRule").empty());

    // The root has no menu.
    const QPoint at = tree()->visualRect(tree()->model()->index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &event);
    // Right-clicking the root makes it current but opens no menu.
    QCOMPARE(tree()->currentIndex(), tree()->model()->index(0, 0));
    const auto menus = m_page->findChildren<QMenu *>();
    QVERIFY(std::none_of(menus.begin(), menus.end(), [](QMenu *m) { return m->isVisible(); }));
}

void TestRuleListWnd::deletion_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("tree");
    const QStringList kept {"工作日#7", "工作日#8", "夜间#9"};
    const QString refused = QStringLiteral("删除失败,\n要是有绑定车辆 请先解除绑定车辆再试！");
    // A success removes rule 9 and raises no second box.
    QTest::newRow("deleted") << 200 << std::string(R"({"backState":true})") << QString()
                             << QStringList {"工作日#7", "工作日#8"};
    // A refusal shows the page's fixed text, not the server's result.
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"还绑定着 2 辆车辆"})")
                             << refused << kept;
    // An object without backState counts as a refusal.
    QTest::newRow("no members") << 200 << std::string("{}") << refused << kept;
    QTest::newRow("empty reply") << 200 << std::string() << QStringLiteral("接受服务器数据格式错误!") << kept;
    QTest::newRow("not json") << 200 << std::string("<") << QStringLiteral("接受服务器数据格式错误!") << kept;
}

void TestRuleListWnd::deletion()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QString, box);
    QFETCH(QStringList, tree);

    m_page = openLoaded();
    m_replies->set("busrule:DelRule", WithStatus(status, reply));
    QSignalSpy deleted(m_page.get(), &CMsRuleListWnd::deleteFinished);
    QVERIFY(rightClickAndDelete(2));
    QVERIFY(deleted.wait(5000));
    // The confirmation always comes first, with any result box after it.
    QStringList boxes {QStringLiteral(
        "绑定了车辆的规则不能删除，请先在“绑定车辆”中解除绑定。\n\n您是否确定删除规则<夜间> ？")};
    if (!box.isEmpty())
        boxes << box;
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(treeNames(), tree);
}

void TestRuleListWnd::holidayDialog()
{
    CMsRDAddTimeWnd dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("IDW_MS_R_D_ADDTIME"));
    auto *from = child<QDateEdit>(&dialog, "IDC_DATETIME_1");
    auto *to = child<QDateEdit>(&dialog, "IDC_DATETIME_2");
    // Both dates start at today.
    QCOMPARE(from->date(), QDate::currentDate());
    QCOMPARE(to->date(), QDate::currentDate());
    QCOMPARE(from->accessibleName(), QStringLiteral("开始日期："));
    QCOMPARE(to->accessibleName(), QStringLiteral("结束日期："));
    QCOMPARE(child<QPushButton>(&dialog, "IDC_BTN_2")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QPushButton>(&dialog, "IDC_BTN_1")->text(), QStringLiteral("关闭"));
    dialog.show();

    from->setDate({2015, 10, 7});
    // An end before the start is refused with a box, and the dialog stays open.
    to->setDate({2015, 10, 1});
    clickButton(&dialog, "IDC_BTN_2");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("结束时间不能小于开始时间")});
    QVERIFY(dialog.isVisible());

    from->setDate({2015, 12, 30});
    to->setDate({2016, 1, 2});
    clickButton(&dialog, "IDC_BTN_2");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A period spanning a new year is accepted and written as yyyy/MM/dd-yyyy/MM/dd.
    QCOMPARE(dialog.period(), QStringLiteral("2015/12/30-2016/01/02"));
}

void TestRuleListWnd::editorStyleStaysInTheEditor()
{
    QVERIFY(Skin::Init());
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    // A label's look as one string: the bold flag, the pixel size and the text colour.
    const auto look = [](const QLabel *label) {
        return QStringLiteral("%1 %2 %3")
            .arg(label->font().bold())
            .arg(label->font().pixelSize())
            .arg(label->palette().color(QPalette::WindowText).name());
    };
    QString start, end;
    ModalDriver driver("IDW_MS_R_D_ADDTIME", [&](QDialog *dialog) {
        start = look(child<QLabel>(dialog, "IDC_STA_1"));
        end = look(child<QLabel>(dialog, "IDC_STA_2"));
        dialog->reject();
        return true;
    });
    clickButton(editor, "IDC_BTN_3");
    const QString title = look(child<QLabel>(editor, "IDC_STA_1"));
    // The skin is released before the checks, so a failing check does not leave it loaded for
    // other tests.
    Skin::Release();
    QVERIFY(driver.done());
    // The editor's heading keeps its look; the dialog's two captions look alike.
    QVERIFY(title.startsWith(QStringLiteral("1 ")));
    QCOMPARE(start, end);
}

void TestRuleListWnd::tabOrderFollowsTheLayout()
{
    m_page = openLoaded();
    // Tab moves focus only in an active window, so the page is activated and awaited first.
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    CMsRDetailWnd *editor = m_page->editor();
    const QStringList walk = TabWalk(child<QWidget>(editor, "IDC_EDT_RULENAME"), editor);
    QCOMPARE(walk, ReadingOrder(editor));
    // Name, seven days, two hours, two lists, the holidays and their two
    // buttons, save and reset: none left out of the walk.
    QCOMPARE(walk.size(), 17);

    QStringList dialogWalk, dialogOrder;
    ModalDriver driver("IDW_MS_R_D_ADDTIME", [&](QDialog *dialog) {
        // Until the dialog is active, the lambda does nothing and returns false.
        if (!dialog->isActiveWindow())
            return false;
        dialogWalk = TabWalk(child<QWidget>(dialog, "IDC_DATETIME_1"), dialog);
        dialogOrder = ReadingOrder(dialog);
        dialog->reject();
        return true;
    });
    clickButton(editor, "IDC_BTN_3");
    QVERIFY(driver.done());
    QCOMPARE(dialogWalk, dialogOrder);
    QCOMPARE(dialogWalk, (QStringList {"IDC_DATETIME_1", "IDC_DATETIME_2", "IDC_BTN_2", "IDC_BTN_1"}));
}

void TestRuleListWnd::holidayRows()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    auto *rows = child<QTreeView>(editor, "IDC_LSTCTRL_1");
    // Delete with no row chosen asks for a row.
    clickButton(editor, "IDC_BTN_4");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择要删除的时间段")});

    QVERIFY(addPeriod({2015, 10, 1}, {2015, 10, 1}));
    QVERIFY(addPeriod({2015, 10, 1}, {2015, 10, 2}));
    // Adding the same period again is refused with a box; the dialog is closed by addPeriod, so it
    // still returns true.
    QVERIFY(addPeriod({2015, 10, 1}, {2015, 10, 1}));
    QCOMPARE(m_boxes->last(), QStringLiteral("该时段已经存在,请不要重复添加!"));
    // Two rows remain: 10/01-10/01 and 10/01-10/02.
    QCOMPARE(rows->model()->rowCount(), 2);

    // "关闭" adds nothing.
    ModalDriver closer("IDW_MS_R_D_ADDTIME", [](QDialog *dialog) {
        child<QDateEdit>(dialog, "IDC_DATETIME_1")->setDate({2020, 1, 1});
        clickButton(dialog, "IDC_BTN_1");
        return true;
    });
    clickButton(editor, "IDC_BTN_3");
    QVERIFY(closer.sawDialog());
    QCOMPARE(rows->model()->rowCount(), 2);

    // Deleting the clicked row 0 leaves only 10/01-10/02.
    QTest::mouseClick(
        rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    clickButton(editor, "IDC_BTN_4");
    QCOMPARE(rows->model()->rowCount(), 1);
    QCOMPARE(rows->model()->index(0, 0).data().toString(), QStringLiteral("2015/10/01-2015/10/02"));
    m_boxes->clear();
    clickButton(editor, "IDC_BTN_4"); // the row is forgotten once deleted
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择要删除的时间段")});

    // A row chosen from the keyboard is deleted just the same.
    QVERIFY(addPeriod({2015, 10, 3}, {2015, 10, 4}));
    rows->setFocus();
    // Row 1 is 10/03-10/04, just added; choosing it from the keyboard leaves 10/01-10/02 again
    // after the delete.
    rows->setCurrentIndex(rows->model()->index(1, 0));
    clickButton(editor, "IDC_BTN_4");
    QCOMPARE(rows->model()->rowCount(), 1);
    QCOMPARE(rows->model()->index(0, 0).data().toString(), QStringLiteral("2015/10/01-2015/10/02"));

    // A trailing "&" adds no row.
    doubleClick(2);
    QCOMPARE(rows->model()->rowCount(), 1);
}

void TestRuleListWnd::resetClearsTheForm()
{
    m_page = openLoaded();
    CMsRDetailWnd *editor = m_page->editor();
    doubleClick(0);
    // Reset clears every field but keeps modify mode.
    clickButton(editor, "IDC_BTN_2");
    QCOMPARE(Input<QLineEdit>(editor, Caption("规则名称："))->text(), QString());
    QCOMPARE(Input<QComboBox>(editor, Caption("行驶范围："))->currentIndex(), -1);
    QCOMPARE(Input<QComboBox>(editor, Caption("停 车 场："))->currentIndex(), -1);
    QCOMPARE(Input<QSpinBox>(editor, Caption("行驶时间："))->value(), 0);
    QCOMPARE(child<QTreeView>(editor, "IDC_LSTCTRL_1")->model()->rowCount(), 0);
    QCOMPARE(editor->mode(), CMsRDetailWnd::Mode::Modify);

    // "添加规则" again: add mode with a blank rule, even with the editor shown.
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_DETAIL")->click();
    QCOMPARE(editor->mode(), CMsRDetailWnd::Mode::Add);
    QVERIFY(Input<QLineEdit>(editor, Caption("规则名称："))->isEnabled());
    QCOMPARE(m_page->workingRule(), DrivingRule());
    Input<QLineEdit>(editor, Caption("规则名称："))->setText(QStringLiteral("周三"));
    Input<QCheckBox>(editor, Caption("星期三"))->click();
    Input<QSpinBox>(editor, Caption("结束时间"))->setValue(1);
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(finished.wait(5000));
    // Nothing chosen: range 0 and parking lot -1.
    const std::string body = Bodies(m_server, "busrule:AddRule").at(0);
    QVERIFY(body.find("\"ruleFor\" : 4,") != std::string::npos);
    QVERIFY(body.find("\"rulePark\" : -1,") != std::string::npos);
    QVERIFY(body.find("\"ruleScope\" : 0\n") != std::string::npos);
}

void TestRuleListWnd::bindingOpensOnTheSelectedRule()
{
    m_page = openLoaded();
    // The current item is set without a click, and the binding page still opens on that rule, 9.
    tree()->setCurrentIndex(ruleItem(2));
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    QVERIFY(m_page->bindingPage());
    QTRY_COMPARE(Bodies(m_server, "getESB").size(), size_t(1));
    QCOMPARE(Bodies(m_server, "getESB")[0], std::string("{\n   \"gpsid\" : 12,\n   \"ruleId\" : 9\n}\n"));
    QTRY_VERIFY(!m_page->bindingPage()->isBusy());

    // A double-click while it is shown loads the clicked rule there.
    doubleClick(1);
    QTRY_COMPARE(Bodies(m_server, "getESB").size(), size_t(2));
    QCOMPARE(Bodies(m_server, "getESB")[1], std::string("{\n   \"gpsid\" : 12,\n   \"ruleId\" : 8\n}\n"));
    QCOMPARE(m_page->workingRule().ruleId, 8);
}

void TestRuleListWnd::bindingWithoutRules()
{
    m_page = openLoaded("[]");
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    // With no rules the binding page refuses to open: the editor stays, and no vehicles are
    // requested.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请先添加规则")});
    QVERIFY(child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_DETAIL")->isChecked());
    QCOMPARE(
        child<QStackedWidget>(m_page.get(), "IDC_TWMGR_MS_R_RULEWIN")->currentWidget(), m_page->editor());
    Settle();
    QVERIFY(Bodies(m_server, "getESB").empty());
}

void TestRuleListWnd::saveDoubleClick_data()
{
    // Each case double-clicks save after a first click, in add or modify mode, with the reply
    // either immediate or delayed by 300 ms; exactly one request must go out.
    QTest::addColumn<bool>("modify");
    QTest::addColumn<int>("replyDelayMs");
    // A quick server answers between the two halves of the double-click.
    QTest::newRow("add, answered at once") << false << 0;
    QTest::newRow("add, still out") << false << 300;
    QTest::newRow("modify, answered at once") << true << 0;
    QTest::newRow("modify, still out") << true << 300;
}

void TestRuleListWnd::saveDoubleClick()
{
    QFETCH(bool, modify);
    QFETCH(int, replyDelayMs);
    m_page = openLoaded();
    const std::string key = modify ? "busrule:ModRule" : "busrule:AddRule";
    m_replies->set(key, R"({"backState":true,"result":"60"})", replyDelayMs);
    CMsRDetailWnd *editor = m_page->editor();
    if (modify) {
        doubleClick(2);
    } else {
        Input<QLineEdit>(editor, Caption("规则名称："))->setText(QStringLiteral("全天"));
        Input<QSpinBox>(editor, Caption("结束时间"))->setValue(24);
    }
    auto *save = child<QPushButton>(editor, "IDC_BTN_1");
    QSignalSpy finished(editor, &CMsRDetailWnd::saveFinished);
    QTest::mouseClick(save, Qt::LeftButton);
    // With no delay, the first save has finished before the double-click, so a second save would
    // be possible if the clicks were not held back.
    if (replyDelayMs == 0)
        QVERIFY(finished.wait(5000));
    QTest::mouseDClick(save, Qt::LeftButton);
    QTest::mouseRelease(save, Qt::LeftButton);
    if (replyDelayMs > 0)
        QVERIFY(finished.wait(5000));
    Settle();
    // One request in every case, and for a modify the warning is asked only once.
    QCOMPARE(Bodies(m_server, key).size(), size_t(1));
    const QStringList question {
        QStringLiteral("修改规则会造成正在行驶的已绑定车辆\n产生非法报警信息，是否确认修改？")};
    QCOMPARE(m_boxes->texts(), modify ? question : QStringList());
    QVERIFY(!toastText().isEmpty());
}

void TestRuleListWnd::bindingStaysWithTheTreeAcrossAReload()
{
    CMsRBindWnd *binder = openBinding(0);
    // A single click on rule 9 moves the binding page to that rule.
    clickRule(2);
    QTRY_COMPARE(binder->ruleId(), 9);
    QTRY_VERIFY(!binder->isBusy());
    QCOMPARE(child<QLabel>(binder, "IDC_STA_ML_RULE")->text(), QStringLiteral("当前规则：夜间"));

    // The settings tab left and entered again reloads the page.
    QSignalSpy rebuilt(m_page.get(), &CMsRuleListWnd::treeRebuilt);
    // A reload keeps rule 9 selected and shown rather than falling back to the first rule.
    m_page->RefreshRules();
    QVERIFY(rebuilt.wait(5000));
    QTRY_VERIFY(!binder->isBusy());
    QCOMPARE(selectedRuleId(), 9);
    QCOMPARE(binder->ruleId(), 9);
    QCOMPARE(child<QLabel>(binder, "IDC_STA_ML_RULE")->text(), QStringLiteral("当前规则：夜间"));
    QCOMPARE(Bodies(m_server, "getESB").back(), std::string("{\n   \"gpsid\" : 12,\n   \"ruleId\" : 9\n}\n"));

    // "提交" binds to the rule the tree shows.
    flipVehicle(0);
    QSignalSpy submitted(binder, &CMsRBindWnd::submitFinished);
    clickButton(binder, "IDC_BTN_1");
    QVERIFY(submitted.wait(5000));
    // The bind is sent under rule 9.
    QVERIFY(Bodies(m_server, "bindingBusRule").at(0).find("\"ruleId\" : 9,") != std::string::npos);

    // The root is no rule: the tree stays on the page's rule.
    tree()->setCurrentIndex(tree()->model()->index(0, 0));
    QTRY_COMPARE(selectedRuleId(), 9);
}

void TestRuleListWnd::leavingPendingBindings_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<size_t>("submits");
    QTest::addColumn<QStringList>("boxes");
    const QString question = QStringLiteral("规则<工作日>有 1 项绑定变更尚未提交。\n\n是否先提交？");
    // Submit sends the change under rule 7 and then moves to rule 9; the second box is the
    // server's result.
    QTest::newRow("submit") << int(MessageBox::Answer::Submit) << 9 << size_t(1)
                            << QStringList {question, QStringLiteral("提交成功")};
    QTest::newRow("discard") << int(MessageBox::Answer::Discard) << 9 << size_t(0) << QStringList {question};
    // Cancel stays on rule 7, and the tree goes back to it.
    QTest::newRow("stay") << int(MessageBox::Answer::Cancel) << 7 << size_t(0) << QStringList {question};
}

void TestRuleListWnd::leavingPendingBindings()
{
    QFETCH(int, answer);
    QFETCH(int, shownAfter);
    QFETCH(size_t, submits);
    QFETCH(QStringList, boxes);
    m_replies->set("bindingBusRule", R"({"backState":true,"result":"提交成功"})");
    CMsRBindWnd *binder = openBinding(0);
    flipVehicle(0);
    m_boxes->answer(MessageBox::Answer(answer));
    clickRule(2);
    QTRY_COMPARE(binder->ruleId(), shownAfter);
    QTRY_VERIFY(!binder->isBusy());
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(Bodies(m_server, "bindingBusRule").size(), submits);
    if (submits > 0)
        QVERIFY(Bodies(m_server, "bindingBusRule")[0].find("\"ruleId\" : 7,") != std::string::npos);
    QCOMPARE(selectedRuleId(), shownAfter);
    // The rule label always names the tree's current rule.
    QCOMPARE(child<QLabel>(binder, "IDC_STA_ML_RULE")->text(),
        QStringLiteral("当前规则：%1").arg(tree()->currentIndex().data().toString()));
    // Staying keeps the change to submit; leaving leaves none behind.
    QCOMPARE(child<QPushButton>(binder, "IDC_BTN_1")->isEnabled(), shownAfter == 7);
}

AUTOPOOL_GUI_TEST_MAIN(TestRuleListWnd)
#include "tst_rulelistwnd.moc"
