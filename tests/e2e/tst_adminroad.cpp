// The administrator's road over real HTTP: a department, a position, a user
// holding both, and a chain through that position; then the new user logs in
// as an approver. Then people and names change: a user moves, gets a new
// password and is disabled, a name is renamed and one removed, a step leaves
// the chain. Inputs are found by their labels' captions, as a screen reader
// finds them.
#include "RoadSupport.h"
#include "admin/CMainSetWnd.h"
#include "admin/CMsPage.h"
#include "app/TaskWndMgr.h"
#include "net/JsonRead.h"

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
    void changePeopleNamesAndTheChain();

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

void TestAdminRoad::changePeopleNamesAndTheChain()
{
    MessageRecorder boxes; // and every question answered yes
    CurrentUser admin = login(QStringLiteral("admin"), QStringLiteral("admin123"));
    CMainSetWnd settings(admin);
    settings.show();
    const auto selectRow = [](CMsPage *page, const QString &name) {
        auto *list = page->findChild<QTableView *>();
        const int row = column0(page).indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list->selectRow(row);
    };
    const auto outcome = [&boxes](const QString &text) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().isEmpty() ? QString() : boxes.last(), text, 10000);
        boxes.clear();
    };

    // zhangsan moves, gets a new password and is disabled.
    CMsPage *users = visit(settings, "IDC_RAD_MS_ADDUSER");
    selectRow(users, QStringLiteral("zhangsan"));
    choose(Input<QComboBox>(users, QStringLiteral("新 部 门")), QStringLiteral("财务处"));
    press(users, QStringLiteral("修改部门职务"));
    outcome(QStringLiteral("已修改用户“zhangsan”：财务处，科员"));
    const QAbstractItemModel *model = users->findChild<QTableView *>()->model();
    const int row = column0(users).indexOf(QStringLiteral("zhangsan"));
    QCOMPARE(model->index(row, 2).data().toString(), QStringLiteral("财务处"));
    Input<QLineEdit>(users, QStringLiteral("新 密 码"))->setText(QStringLiteral("fresh-secret"));
    Input<QLineEdit>(users, QStringLiteral("确认新密码"))->setText(QStringLiteral("fresh-secret"));
    press(users, QStringLiteral("设置新密码"));
    outcome(QStringLiteral("已为用户“zhangsan”设置新密码"));
    press(users, QStringLiteral("停用"));
    outcome(QStringLiteral("已停用用户“zhangsan”"));
    QCOMPARE(model->index(column0(users).indexOf(QStringLiteral("zhangsan")), 3).data().toString(),
        QStringLiteral("已停用"));

    // A department renamed, one nobody uses removed, one in use kept.
    CMsPage *departments = visit(settings, "IDC_RAD_MS_ADDBM");
    selectRow(departments, QStringLiteral("车队"));
    Input<QLineEdit>(departments, QStringLiteral("新名称"))->setText(QStringLiteral("车辆队"));
    press(departments, QStringLiteral("重命名"));
    outcome(QStringLiteral("已将部门“车队”改名为“车辆队”"));
    QVERIFY(column0(departments).contains(QStringLiteral("车辆队")));
    selectRow(departments, QStringLiteral("信息中心"));
    press(departments, QStringLiteral("删除"));
    outcome(QStringLiteral("部门“信息中心”还有 1 位用户，不能删除"));
    selectRow(departments, QStringLiteral("车辆队"));
    press(departments, QStringLiteral("删除"));
    outcome(QStringLiteral("部门“车辆队”还有 1 位用户，不能删除"));

    // The new position's step leaves the chain.
    CMsPage *flow = visit(settings, "IDC_RAD_MS_ADDSPLC");
    clickButton(flow, "IDC_BTN_MS_ASPLC_DEL2");
    outcome(QStringLiteral("审批流程已更新：科长_调度员"));
    QCOMPARE(admin.flows(), QStringLiteral("科长_调度员"));
    QCOMPARE(Input<QComboBox>(flow, QStringLiteral("第2步"))->currentText(), QStringLiteral("调度员"));

    // Signing in: zhangsan is refused and says why; the moved chain reaches others.
    Json::Value credentials(Json::objectValue);
    credentials["name"] = "zhangsan";
    credentials["passWord"] = "fresh-secret";
    net::ActionTexts texts;
    const net::ActionReply refused =
        admin.actions().call("login", credentials, texts, net::ReplyForm::Envelope, net::Gpsid::Omit);
    QCOMPARE(QString::fromStdString(net::json::Text(refused.root, "result")),
        QStringLiteral("该账号已停用，请联系管理员"));
    QCOMPARE(
        login(QStringLiteral("qianba"), QStringLiteral("qianba123")).flows(), QStringLiteral("科长_调度员"));
}

AUTOPOOL_GUI_TEST_MAIN(TestAdminRoad)
#include "tst_adminroad.moc"
