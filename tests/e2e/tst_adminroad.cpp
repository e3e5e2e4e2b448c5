// The administrator's road over real HTTP: a department, a position, a user
// holding both, and a chain through that position; then the new user logs in
// as an approver. Inputs are found by their labels' captions, as a screen
// reader finds them.
#include "RoadSupport.h"
#include "admin/CMainSetWnd.h"
#include "admin/CMsPage.h"
#include "app/TaskWndMgr.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {
QStringList column0(QWidget *page)
{
    const QAbstractItemModel *model = page->findChild<QTableView *>()->model();
    QStringList r;
    for (int row = 0; row < model->rowCount(); ++row)
        r << model->index(row, 0).data().toString();
    return r;
}

// Presses the button captioned caption, as a screen reader user would.
void press(QWidget *page, const QString &caption)
{
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == caption && b->isVisible())
            return b->click();
    qFatal("no button captioned %s", qPrintable(caption));
}

void choose(QComboBox *list, const QString &text)
{
    list->setCurrentIndex(list->findText(text));
}
} // namespace

class TestAdminRoad : public RoadTest {
    Q_OBJECT

public:
    TestAdminRoad() : RoadTest(QStringLiteral("admin.db")) { }

private slots:
    void addDepartmentPositionUserAndChain();

private:
    static CMsPage *visit(CMainSetWnd &settings, const char *radio);
};

CMsPage *TestAdminRoad::visit(CMainSetWnd &settings, const char *radio)
{
    clickButton(&settings, radio);
    auto *page = qobject_cast<CMsPage *>(settings.pages()->currentWidget());
    if (!page || !QTest::qWaitFor([page] { return !page->isReloading(); }, 10000))
        qFatal("page of %s did not load", radio);
    return page;
}

void TestAdminRoad::addDepartmentPositionUserAndChain()
{
    MessageRecorder boxes;
    CurrentUser admin = login(QStringLiteral("admin"), QStringLiteral("admin123"));
    QCOMPARE(admin.power(), -1);
    CMainSetWnd settings(admin);
    settings.show();

    // A department, then a position: each shows at the top of its list.
    const QString department = QStringLiteral("车队");
    const QString position = QStringLiteral("车管员");
    for (const auto &[radio, caption, name] :
        {std::tuple {"IDC_RAD_MS_ADDBM", QStringLiteral("部门名称"), department},
            std::tuple {"IDC_RAD_MS_ADDZW", QStringLiteral("职位名称"), position}}) {
        CMsPage *page = visit(settings, radio);
        QVERIFY(!column0(page).contains(name));
        Input<QLineEdit>(page, caption)->setText(name);
        press(page, QStringLiteral("添加"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {"添加成功"}, 10000);
        QCOMPARE(column0(page).value(0), name);
        boxes.clear();

        // The same name again is refused by the server.
        Input<QLineEdit>(page, caption)->setText(name);
        press(page, QStringLiteral("添加"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 1, 10000);
        QVERIFY2(boxes.last().contains(QStringLiteral("已存在")), qPrintable(boxes.last()));
        QCOMPARE(column0(page).count(name), 1);
        boxes.clear();
    }

    // A user holding both.
    CMsPage *users = visit(settings, "IDC_RAD_MS_ADDUSER");
    Input<QLineEdit>(users, QStringLiteral("用 户 名"))->setText(QStringLiteral("qianba"));
    Input<QLineEdit>(users, QStringLiteral("密    码"))->setText(QStringLiteral("qianba123"));
    Input<QLineEdit>(users, QStringLiteral("确认密码"))->setText(QStringLiteral("qianba123"));
    choose(Input<QComboBox>(users, QStringLiteral("部    门")), department);
    choose(Input<QComboBox>(users, QStringLiteral("职    务")), position);
    press(users, QStringLiteral("添加"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {"添加成功"}, 10000);
    const QAbstractItemModel *model = users->findChild<QTableView *>()->model();
    const int row = column0(users).indexOf(QStringLiteral("qianba"));
    QVERIFY(row >= 0);
    QCOMPARE(model->index(row, 1).data().toString(), position);
    QCOMPARE(model->index(row, 2).data().toString(), department);
    boxes.clear();

    // A chain with the new position in the middle.
    CMsPage *flow = visit(settings, "IDC_RAD_MS_ADDSPLC");
    choose(Input<QComboBox>(flow, QStringLiteral("第1步")), QStringLiteral("科长"));
    choose(Input<QComboBox>(flow, QStringLiteral("第2步")), position);
    choose(Input<QComboBox>(flow, QStringLiteral("第3步")), QStringLiteral("调度员"));
    press(flow, QStringLiteral("修改"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 1, 10000);
    QCOMPARE(admin.flows(), QStringLiteral("科长_车管员_调度员"));

    // The new user signs in with the typed password and approves.
    const CurrentUser approver = login(QStringLiteral("qianba"), QStringLiteral("qianba123"));
    QCOMPARE(approver.poName(), position);
    QCOMPARE(approver.flows(), QStringLiteral("科长_车管员_调度员"));
    QVERIFY(approver.IsInFlow());
    QVERIFY(!approver.IsLastInFlow());
}

AUTOPOOL_GUI_TEST_MAIN(TestAdminRoad)
#include "tst_adminroad.moc"
