// One driving rule's road over real HTTP: the administrator's rule pages
// against the reference server process with the demo organisation.
#include "ModalDriver.h"
#include "RoadSupport.h"
#include "rules/BindingModel.h"
#include "rules/CMsRBindWnd.h"
#include "rules/CMsRDetailWnd.h"
#include "rules/CMsRuleListWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>

// Adds one rule through the editor, binds two vehicles, modifies the rule and deletes it once
// unbound. Page and recorder are members so release can tear the page down.
class TestRuleRoad : public RoadTest {
    Q_OBJECT

public:
    TestRuleRoad() : RoadTest(QStringLiteral("rules.db")) { }

private slots:
    void addBindModifyDelete();

private:
    // Overrides RoadTest's hook to destroy only the rule page; m_boxes is kept.
    void release() override { m_page.reset(); }
    // Adds one holiday period through the dialog.
    void addPeriod(CMsRDetailWnd *editor, QDate from, QDate to);
    // Looks only at the first level under the tree's first root item and matches by display text.
    // Returns an invalid index when no rule has that name.
    QModelIndex ruleItem(const QString &name) const;
    // Opens the tree's context menu at the item with a synthetic mouse event, then triggers its
    // delete action directly. Waits for deleteFinished, which also arrives when the server refuses
    // the deletion.
    void rightClickDelete(const QModelIndex &item);
    // Ticks or unticks the rows of these plates and submits.
    void bind(const QStringList &plates);
    // Returns the plates (column 1) of the binding page's rows whose column 0 is checked.
    QStringList boundPlates() const;

    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<CMsRuleListWnd> m_page;
};

void TestRuleRoad::addPeriod(CMsRDetailWnd *editor, QDate from, QDate to)
{
    // The step fills both dates at once and confirms. Nothing in it waits for server data.
    ModalDriver driver("IDW_MS_R_D_ADDTIME", [from, to](QDialog *dialog) {
        child<QDateEdit>(dialog, "IDC_DATETIME_1")->setDate(from);
        child<QDateEdit>(dialog, "IDC_DATETIME_2")->setDate(to);
        clickButton(dialog, "IDC_BTN_2");
        return true;
    });
    clickButton(editor, "IDC_BTN_3");
    QVERIFY(driver.done());
}

QModelIndex TestRuleRoad::ruleItem(const QString &name) const
{
    const QAbstractItemModel *tree = child<QTreeView>(m_page.get(), "IDC_TREECTRL_MS_R_TREE")->model();
    const QModelIndex root = tree->index(0, 0);
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (tree->index(r, 0, root).data().toString() == name)
            return tree->index(r, 0, root);
    return {};
}

void TestRuleRoad::rightClickDelete(const QModelIndex &item)
{
    auto *tree = child<QTreeView>(m_page.get(), "IDC_TREECTRL_MS_R_TREE");
    const QPoint at = tree->visualRect(item).center();
    // sendEvent delivers at once, so the page's menu exists by the next line. The event carries
    // both the viewport point and its global position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    auto *menu = m_page->findChild<QMenu *>(QStringLiteral("IDM_MS_R_TREE"));
    QVERIFY(menu);
    QAction *remove = menu->findChild<QAction *>(QStringLiteral("ID_MS_R_DELETE"));
    // The menu is closed without a choice, and its action is triggered directly.
    menu->close();
    // The spy exists before the trigger, so an emission during trigger is not missed.
    QSignalSpy deleted(m_page.get(), &CMsRuleListWnd::deleteFinished);
    remove->trigger();
    QVERIFY(deleted.wait(10000));
}

void TestRuleRoad::bind(const QStringList &plates)
{
    CMsRBindWnd *page = m_page->bindingPage();
    auto *list = child<QTableView>(page, "IDC_LSTCTRL_ML_LIST");
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        if (!plates.contains(list->model()->index(r, 1).data().toString()))
            continue;
        list->setFocus();
        list->setCurrentIndex(list->model()->index(r, 0));
        // Space on the focused current row toggles its check. A first call with some plates ticks
        // them, and a second call with the same plates unticks them.
        QTest::keyClick(list, Qt::Key_Space);
    }
    QSignalSpy submitted(page, &CMsRBindWnd::submitFinished);
    clickButton(page, "IDC_BTN_1");
    QVERIFY(submitted.wait(10000));
}

QStringList TestRuleRoad::boundPlates() const
{
    QStringList plates;
    const QAbstractItemModel *model = m_page->bindingPage()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            plates << model->index(r, 1).data().toString();
    return plates;
}

void TestRuleRoad::addBindModifyDelete()
{
    CurrentUser admin = login(QStringLiteral("admin"), QStringLiteral("admin123"));
    m_boxes = std::make_unique<MessageRecorder>();
    m_page = std::make_unique<CMsRuleListWnd>(admin);
    m_page->resize(1100, 650);
    m_page->show();
    CMsRDetailWnd *editor = m_page->editor();
    // Both spies exist before RefreshRules, so the first rebuild and list loads are caught.
    QSignalSpy rebuilt(m_page.get(), &CMsRuleListWnd::treeRebuilt);
    QSignalSpy lists(editor, &CMsRDetailWnd::listsChanged);
    m_page->RefreshRules();
    QVERIFY(rebuilt.wait(10000));
    // Two listsChanged emissions mark the editor's lists as loaded. Returning to the detail page
    // later brings the count to four.
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 2, 10000);
    QVERIFY(ruleItem(QStringLiteral("工作日市区行驶")).isValid());

    // Add: weekdays, hours, a fence, a parking lot and two holiday periods.
    Input<QLineEdit>(editor, QStringLiteral("规则名称："))->setText(QStringLiteral("周末郊区"));
    Input<QCheckBox>(editor, QStringLiteral("星期六"))->click();
    Input<QCheckBox>(editor, QStringLiteral("星期日"))->click();
    Input<QSpinBox>(editor, QStringLiteral("行驶时间："))->setValue(9);
    Input<QSpinBox>(editor, QStringLiteral("结束时间"))->setValue(17);
    auto *scope = Input<QComboBox>(editor, QStringLiteral("行驶范围："));
    scope->setCurrentIndex(scope->findText(QStringLiteral("开发区范围")));
    auto *park = Input<QComboBox>(editor, QStringLiteral("停 车 场："));
    park->setCurrentIndex(park->findText(QStringLiteral("开发区办公楼停车场")));
    addPeriod(editor, {2026, 10, 1}, {2026, 10, 7});
    addPeriod(editor, {2027, 2, 6}, {2027, 2, 12});
    // Cleared so the wait below catches the rebuild that follows the add.
    rebuilt.clear();
    // Both periods must be listed in the editor before the save.
    QCOMPARE(child<QTreeView>(editor, "IDC_LSTCTRL_1")->model()->rowCount(), 2);
    clickButton(editor, "IDC_BTN_1");
    QVERIFY2(rebuilt.wait(10000), qPrintable(m_boxes->texts().join('|')));
    QVERIFY(m_boxes->texts().isEmpty());
    QVERIFY(ruleItem(QStringLiteral("周末郊区")).isValid());

    // What the server holds comes back in the next list.
    rebuilt.clear();
    // The rule must come back in a fresh list from the server, not in the editor's copy.
    m_page->RefreshRules();
    QVERIFY(rebuilt.wait(10000));
    const auto stored = std::find_if(m_page->rules().begin(), m_page->rules().end(),
        [](const DrivingRule &r) { return r.ruleName == QStringLiteral("周末郊区"); });
    QVERIFY(stored != m_page->rules().end());
    const DrivingRule rule = *stored;
    QVERIFY(rule.ruleId > 0);
    QCOMPARE(rule.ruleFor, 96);
    QCOMPARE(rule.ruleBeginTime, 9);
    QCOMPARE(rule.ruleEndTime, 17);
    QVERIFY(rule.ruleScope > 0);
    QVERIFY(rule.rulePark > 0);
    // Periods are stored as from-to pairs of yyyy/MM/dd dates, joined by "&".
    QCOMPARE(rule.holidays, QStringLiteral("2026/10/01-2026/10/07&2027/02/06-2027/02/12"));

    // Bind two vehicles: one free, one taken from another rule.
    auto *tree = child<QTreeView>(m_page.get(), "IDC_TREECTRL_MS_R_TREE");
    tree->setCurrentIndex(ruleItem(rule.ruleName));
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    // Selecting the rule and then switching to the bind page loads that rule's vehicles. The page
    // must exist and no longer be busy.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->bindingPage() && !m_page->bindingPage()->isBusy(), 10000);
    QVERIFY(boundPlates().isEmpty());
    const QStringList two {QStringLiteral("京B34567"), QStringLiteral("京A12345")};
    bind(two);
    QVERIFY(m_boxes->last().startsWith(QStringLiteral("提交成功")));
    QSignalSpy loaded(m_page->bindingPage(), &CMsRBindWnd::loadFinished);
    // A fresh load confirms the server's copy of the binding, not the ticks just made.
    m_page->bindingPage()->LoadVehicles(rule);
    QVERIFY(loaded.wait(10000));
    QStringList bound = boundPlates();
    // Sorted so the comparison does not depend on load order.
    bound.sort();
    QCOMPARE(bound, (QStringList {QStringLiteral("京A12345"), QStringLiteral("京B34567")}));

    // Modify: confirmed, then stored.
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_DETAIL")->click();
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 4, 10000);
    const QPoint at = tree->visualRect(ruleItem(rule.ruleName)).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    // The double click on the rule puts the editor in Modify mode with the stored values, e.g. the
    // chosen scope.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(editor->mode(), CMsRDetailWnd::Mode::Modify);
    QCOMPARE(scope->currentText(), QStringLiteral("开发区范围"));
    Input<QSpinBox>(editor, QStringLiteral("结束时间"))->setValue(20);
    // Cleared so the only recorded text is the confirmation asked before saving.
    m_boxes->clear();
    QSignalSpy saved(editor, &CMsRDetailWnd::saveFinished);
    clickButton(editor, "IDC_BTN_1");
    QVERIFY(saved.wait(10000));
    QCOMPARE(m_boxes->texts(),
        QStringList {QStringLiteral("修改规则会造成正在行驶的已绑定车辆\n产生非法报警信息，是否确认修改？")});
    rebuilt.clear();
    m_page->RefreshRules();
    QVERIFY(rebuilt.wait(10000));
    const auto changed = std::find_if(m_page->rules().begin(), m_page->rules().end(),
        [&rule](const DrivingRule &r) { return r.ruleId == rule.ruleId; });
    QVERIFY(changed != m_page->rules().end());
    QCOMPARE(changed->ruleEndTime, 20);
    // The modify must keep the holiday periods it did not touch.
    QCOMPARE(changed->holidays, rule.holidays);

    // Bound vehicles: the deletion is refused.
    m_boxes->clear();
    // With vehicles still bound, the server refuses, and the rule stays in the tree.
    rightClickDelete(ruleItem(rule.ruleName));
    QCOMPARE(m_boxes->last(), QStringLiteral("删除失败,\n要是有绑定车辆 请先解除绑定车辆再试！"));
    QVERIFY(ruleItem(rule.ruleName).isValid());

    // Unbind both, then the deletion goes through and removes only this rule.
    tree->setCurrentIndex(ruleItem(rule.ruleName));
    child<QRadioButton>(m_page.get(), "IDC_RAD_MS_R_BIND")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->bindingPage()->isBusy(), 10000);
    QCOMPARE(boundPlates().size(), 2);
    // Calling with the same plates toggles each row back to unticked.
    bind(two);
    QVERIFY(m_boxes->last().startsWith(QStringLiteral("提交成功")));
    const size_t before = m_page->rules().size();
    rightClickDelete(ruleItem(rule.ruleName));
    QVERIFY(!ruleItem(rule.ruleName).isValid());
    // The local list drops the rule at once. The refresh below shows the server agrees, and the
    // demo rules remain.
    QCOMPARE(m_page->rules().size(), before - 1);
    rebuilt.clear();
    m_page->RefreshRules();
    QVERIFY(rebuilt.wait(10000));
    QCOMPARE(m_page->rules().size(), before - 1);
    QVERIFY(ruleItem(QStringLiteral("工作日市区行驶")).isValid());
    QVERIFY(ruleItem(QStringLiteral("开发区全天行驶")).isValid());
}

AUTOPOOL_GUI_TEST_MAIN(TestRuleRoad)
#include "tst_ruleroad.moc"
