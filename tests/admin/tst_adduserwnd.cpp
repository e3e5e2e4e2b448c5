// The users page as the administrator and the server see it.
#include "Makers.h"
#include "PageTest.h"
#include "admin/CMsAddUserWnd.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// Reply to the findPublic action: each entry's name joins its choices with underscores, and the
// type says whether they are departments (mentType) or positions (postName).
// reloadFillsListAndChoices expects each box to hold them in the order written, with the first one
// current.
const std::string kLists =
    R"([{"type":"mentType","name":"办公室_财务处"},{"type":"postName","name":"科员_科长"}])";
// Reply to the findManagerall action: name, poName and MentName fill the user name, position and
// department columns, so these two users give the six cells in reloadFillsListAndChoices.
const std::string kUsers = R"({"backState":true,"result":[
    {"name":"zhangsan","poName":"科员","MentName":"办公室"},
    {"name":"lisi","poName":"科长","MentName":"财务处"}]})";
// Reply to a successful addUser: its result text is what the page shows in its box, and the
// "stored" row of addOutcomes expects exactly that text.
const std::string kStored = R"({"backState":true,"result":"添加成功"})";

// What a newer server offers beyond the older actions, and its user list.
const std::vector<std::string> kOffers = {"updateUser", "disableUser", "enableUser", "resetPassWord"};
// Users reply carrying a disabled flag. Together with kOffers it adds a fourth state column, and
// it makes lisi the user whose state button offers enabling.
const std::string kUsersWithState = R"({"backState":true,"result":[
    {"name":"zhangsan","poName":"科员","MentName":"办公室","disabled":false},
    {"name":"lisi","poName":"科长","MentName":"财务处","disabled":true}]})";
// The three buttons that act on the selected user. They stay disabled until a row is selected, and
// also whenever the server offers none of the change actions.
const char *const kEditButtons[] = {"IDC_BTN_MS_AU_CHANGE", "IDC_BTN_MS_AU_SETPWD", "IDC_BTN_MS_AU_DISABLE"};

// Requests are compared byte for byte, so key order, the three-space indent and the trailing
// newline must all match what the page writes.
const std::string kFindPublicBody = "{\n   \"findContent\" : \"mentType_postName\",\n   \"gpsid\" : 12\n}\n";
// The users fetch sends only gpsid, with no findContent key.
const std::string kFindUsersBody = "{\n   \"gpsid\" : 12\n}\n";
} // namespace

// Drives the add-user page against the canned replies in m_replies: m_server records the requests
// sent and m_boxes the message boxes shown. Each test opens its own page.
class TestAddUserWnd : public PageTest {
    Q_OBJECT

private slots:
    // QtTest calls each _data slot once to build named rows, then runs the matching test slot once
    // per row, reading the row with QFETCH.
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void reloadFillsListAndChoices();
    void usersFetchFailureKeepsRows_data();
    void usersFetchFailureKeepsRows();
    void choiceListsOnlyGrow();
    void checksInOrder_data();
    void checksInOrder();
    void addBody();
    void addOutcomes_data();
    void addOutcomes();
    void secondPressWhileInFlightDoesNothing();
    void resetForm();
    void olderServerOffersNoChanges();
    void changesFollowTheSelectedUser();
    void changeBodies_data();
    void changeBodies();
    void changeOutcomes_data();
    void changeOutcomes();
    void checkedBeforeSending_data();
    void checkedBeforeSending();

private:
    // Installs the default replies for the three actions the page always uses; single tests then
    // replace one action's reply before opening or reloading.
    void prepare() override;
    // power is the administrator's power, and -1 passes the add check. addBody shows it reaching
    // the server as powerId -1, while checksInOrder shows that 0 is refused. offers lists the
    // extra server actions; leaving it empty gives the older server.
    std::unique_ptr<CMsAddUserWnd> open(int power = -1, const std::vector<std::string> &offers = {});
    // Opened by the administrator and reloaded once.
    std::unique_ptr<CMsAddUserWnd> openLoaded(const std::vector<std::string> &offers = {});
    // Selects a whole row of the user list, which is what makes the page fill its
    // selection-dependent controls.
    void select(int row);
    // Returns the model row by row: two users with three columns give six strings, and with the
    // state column they give eight.
    QStringList cells() const;
    void fill(const QString &name, const QString &password, const QString &confirmation);

    // Does not own the page: it points into the unique_ptr returned by open. The helpers read
    // through it, so they are only valid while the test still holds that page.
    CMsAddUserWnd *m_page = nullptr;
};

void TestAddUserWnd::prepare()
{
    m_replies->set({{"findPublic", kLists}, {"findManagerall", kUsers}, {"addUser", kStored}});
}

std::unique_ptr<CMsAddUserWnd> TestAddUserWnd::open(int power, const std::vector<std::string> &offers)
{
    // The page is built from m_user, so the administrator has to exist before the page is
    // constructed.
    m_user = MakeAdmin(m_server, power, "科长_处长_调度员", offers);
    auto page = std::make_unique<CMsAddUserWnd>(m_user);
    page->show();
    m_page = page.get();
    return page;
}

std::unique_ptr<CMsAddUserWnd> TestAddUserWnd::openLoaded(const std::vector<std::string> &offers)
{
    auto page = open(-1, offers);
    // A page that failed to load would make every later check meaningless, so the whole run stops
    // here instead of failing one row at a time.
    if (!ReloadPage(page.get()))
        qFatal("the page did not load");
    return page;
}

void TestAddUserWnd::select(int row)
{
    child<QTableView>(m_page, "IDC_LSTCTRL_MS_AU_USERLIST")->selectRow(row);
}

QStringList TestAddUserWnd::cells() const
{
    const QAbstractItemModel *model = child<QTableView>(m_page, "IDC_LSTCTRL_MS_AU_USERLIST")->model();
    QStringList r;
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            r << model->index(row, column).data().toString();
    return r;
}

void TestAddUserWnd::fill(const QString &name, const QString &password, const QString &confirmation)
{
    child<QLineEdit>(m_page, "IDC_EDT_MS_AU_UN")->setText(name);
    child<QLineEdit>(m_page, "IDC_EDT_MS_AU_PWD")->setText(password);
    child<QLineEdit>(m_page, "IDC_EDT_MS_AU_PWDS")->setText(confirmation);
}

void TestAddUserWnd::controlsAndCaptions_data()
{
    // Each row names a caption label, its expected text and, when given, the control that label
    // stands beside. CheckCaptionRow checks the current row against the page.
    AddCaptionRows({{"IDC_STA_MS_AU_USERLIST", "用户列表", "IDC_LSTCTRL_MS_AU_USERLIST"},
        {"IDC_STA_MS_AU_UN", "用 户 名", "IDC_EDT_MS_AU_UN"},
        {"IDC_STA_MS_AU_PWD", "密    码", "IDC_EDT_MS_AU_PWD"},
        {"IDC_STA_MS_AU_PWDS", "确认密码", "IDC_EDT_MS_AU_PWDS"},
        {"IDC_STA_MS_AU_BM", "部    门", "IDC_CMB_MS_AU_BM"},
        {"IDC_STA_MS_AU_ZW", "职    务", "IDC_CMB_MS_AU_ZW"}, {"IDC_STA_MS_AU", "添加用户"},
        {"IDC_BTN_MS_AU_ADD", "添加"}, {"IDC_BTN_MS_AU_RESET", "重置"},
        {"IDC_STA_MS_AU_EDIT", "修改所选用户"},
        {"IDC_STA_MS_AU_EDIT_BM", "新 部 门", "IDC_CMB_MS_AU_EDIT_BM"},
        {"IDC_STA_MS_AU_EDIT_ZW", "新 职 务", "IDC_CMB_MS_AU_EDIT_ZW"},
        {"IDC_STA_MS_AU_NEWPWD", "新 密 码", "IDC_EDT_MS_AU_NEWPWD"},
        {"IDC_STA_MS_AU_NEWPWDS", "确认新密码", "IDC_EDT_MS_AU_NEWPWDS"},
        {"IDC_BTN_MS_AU_CHANGE", "修改部门职务"}, {"IDC_BTN_MS_AU_SETPWD", "设置新密码"},
        {"IDC_BTN_MS_AU_DISABLE", "停用"}});
}

void TestAddUserWnd::controlsAndCaptions()
{
    auto page = open();
    QCOMPARE(page->objectName(), QStringLiteral("IDW_MS_ADDUSER"));
    CheckCaptionRow(page.get());
    // Both password fields must hide what is typed.
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_PWD")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_PWDS")->echoMode(), QLineEdit::Password);
    auto *list = child<QTableView>(page.get(), "IDC_LSTCTRL_MS_AU_USERLIST");
    // Without extra offers the list has exactly three columns, in the same order that cells()
    // reads them.
    QCOMPARE(list->model()->columnCount(), 3);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("职位"));
    QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("部门"));
    QCOMPARE(list->columnWidth(0), 150);
    QCOMPARE(list->columnWidth(1), 80);
    QCOMPARE(list->columnWidth(2), 80);
}

void TestAddUserWnd::reloadFillsListAndChoices()
{
    auto page = open();
    // Reload is asynchronous, so the comparisons below poll with QTRY until the replies have been
    // applied.
    page->Reload();
    QTRY_COMPARE(cells(), (QStringList {"zhangsan", "科员", "办公室", "lisi", "科长", "财务处"}));
    // The choice lists are fetched before the users, and each action is fetched exactly once.
    QCOMPARE(Actions(m_server), (QStringList {"findPublic", "findManagerall"}));
    QCOMPARE(m_server.requests().at(0).body, kFindPublicBody);
    QCOMPARE(m_server.requests().at(1).body, kFindUsersBody);
    auto *departments = child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM");
    auto *positions = child<QComboBox>(page.get(), "IDC_CMB_MS_AU_ZW");
    // "办公室_财务处" gives two departments with the first current. "科员_科长" puts 科长 second and leaves 科员
    // current.
    QCOMPARE(departments->count(), 2);
    QCOMPARE(departments->currentText(), QStringLiteral("办公室"));
    QCOMPARE(positions->itemText(1), QStringLiteral("科长"));
    QCOMPARE(positions->currentText(), QStringLiteral("科员"));
    // A successful load shows no box at all.
    QVERIFY(m_boxes->texts().isEmpty());
}

// Each row is one way the users reply can fail: empty, unparsable, refused, result missing, or
// result not an array.
void TestAddUserWnd::usersFetchFailureKeepsRows_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("empty reply") << QByteArray();
    QTest::newRow("not json") << QByteArray("<html>");
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"无权限"})");
    QTest::newRow("result missing") << QByteArray(R"({"backState":true})");
    QTest::newRow("result is text") << QByteArray(R"({"backState":true,"result":"出错了"})");
}

void TestAddUserWnd::usersFetchFailureKeepsRows()
{
    QFETCH(QByteArray, reply);
    auto page = open();
    page->Reload();
    // The first reload succeeds with 2 users × 3 columns = 6 cells, so there are rows to keep.
    QTRY_COMPARE(cells().size(), 6);
    // Only the users reply is broken; the lists reply stays valid, so the single box can only come
    // from the users fetch.
    m_replies->set("findManagerall", reply.toStdString());
    page->Reload();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"获取用户列表失败！"});
    // A failed fetch leaves the previous rows in place instead of emptying the list.
    QCOMPARE(cells().size(), 6);
}

void TestAddUserWnd::choiceListsOnlyGrow()
{
    auto page = openLoaded();
    auto *departments = child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM");
    // Moves away from the first department, so the check below can see that the choice is put back
    // by the reload.
    departments->setCurrentIndex(1);
    m_replies->set("findPublic", R"([{"type":"mentType","name":"财务处_车队"}])");
    page->Reload();
    // "财务处_车队" adds only 车队, since 财务处 is already there: 2 + 1 = 3 entries, and existing entries
    // are never removed or duplicated.
    QTRY_COMPARE(departments->count(), 3);
    QCOMPARE(departments->itemText(2), QStringLiteral("车队"));
    // After a reload the current department goes back to the first entry, even though index 1 had
    // been chosen.
    QCOMPARE(departments->currentIndex(), 0);

    // Unreadable lists: the box, and the entries stay.
    m_replies->set("findPublic", "");
    page->Reload();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"获取数据失败！"});
    QCOMPARE(departments->count(), 3);
    // The positions box keeps its two entries from the first load, since the unreadable reply adds
    // nothing.
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_ZW")->count(), 2);
}

// Each row breaks several fields at once, so only the first failing check may raise a box. The
// rights check comes first, then name, then password, then confirmation. The "letter case differs"
// row shows that the comparison is case-sensitive.
void TestAddUserWnd::checksInOrder_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("box");
    QTest::newRow("rights first") << 0 << QString() << QString() << "x"
                                  << "只有超级管理员才能添加用户！";
    QTest::newRow("name before password") << -1 << QString() << QString() << "x"
                                          << "用户名不能为空";
    QTest::newRow("password before match") << -1 << "王" << QString() << "x"
                                           << "密码不能为空";
    QTest::newRow("letter case differs") << -1 << "王"
                                         << "Secret1"
                                         << "secret1"
                                         << "密码和确认密码不相同";
    QTest::newRow("confirmation empty") << -1 << "王"
                                        << "Secret1" << QString() << "密码和确认密码不相同";
}

void TestAddUserWnd::checksInOrder()
{
    QFETCH(int, power);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, box);
    auto page = open(power);
    fill(name, password, confirmation);
    clickButton(page.get(), "IDC_BTN_MS_AU_ADD");
    // Exactly one box is shown: checking stops at the first failure.
    QCOMPARE(m_boxes->texts(), QStringList {box});
    // Lets queued work run, so that a request sent late would still be counted.
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0));
    // A failed check leaves the typed password in place.
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_PWD")->text(), password); // form unchanged
}

void TestAddUserWnd::addBody()
{
    auto page = openLoaded();
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM")->setCurrentIndex(1);
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_ZW")->setCurrentIndex(1);
    // A name of a single space, and passwords containing a space, are not trimmed or refused.
    fill(QStringLiteral(" "), QStringLiteral("pa ss"), QStringLiteral("pa ss"));
    // Drops the load's requests, so only the add request remains.
    m_server.clearRequests();
    clickButton(page.get(), "IDC_BTN_MS_AU_ADD");
    QTRY_COMPARE(m_server.requestsFor("addUser").size(), size_t(1));
    // Sent as typed: a name of one space passes the checks.
    QCOMPARE(m_server.requestsFor("addUser").front().body,
        std::string("{\n   \"gpsid\" : 12,\n   \"mentName\" : \"财务处\",\n   \"name\" : \" \",\n"
                    "   \"passWord\" : \"pa ss\",\n   \"postName\" : \"科长\",\n   \"powerId\" : -1\n}\n"));
}

// reloads says whether the page fetches lists and users again after the reply. nameKept says
// whether the user name field survives; the password fields are expected empty in every row.
void TestAddUserWnd::addOutcomes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<bool>("nameKept");
    QTest::newRow("stored") << QByteArray(kStored.c_str()) << "添加成功" << true << false;
    // A refusal still shows the server's text and still reloads, like a success.
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"用户名“王”已存在"})")
                             << "用户名“王”已存在" << true << false;
    QTest::newRow("not json") << QByteArray("<html>") << "接受服务器数据格式错误!" << false << false;
    // With no reply at all, the name stays for another try, but the passwords are still cleared.
    QTest::newRow("no reply") << QByteArray() << "添加失败,链接服务器失败！" << false << true;
}

void TestAddUserWnd::addOutcomes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(bool, reloads);
    QFETCH(bool, nameKept);
    auto page = openLoaded();
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM")->setCurrentIndex(1);
    m_replies->set("addUser", reply.toStdString());
    // A different users reply makes a reload visible in the list at the moment the box appears.
    m_replies->set("findManagerall",
        R"({"backState":true,"result":[{"name":"王","poName":"科员","MentName":"财务处"}]})");
    m_server.clearRequests();
    // The list and the lists' choice when the outcome's box comes up.
    QStringList texts;
    QStringList stateAtBox;
    // Records the list and the department shown when the outcome box comes up. For the "stored"
    // row it gives "王|科员|财务处/办公室": the list is already refetched and the department is back on its
    // first entry, although index 1 was chosen.
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons) {
        texts << text;
        stateAtBox << cells().join(QLatin1Char('|')) + QLatin1Char('/') +
                child<QComboBox>(m_page, "IDC_CMB_MS_AU_BM")->currentText();
        return MessageBox::Answer::Ok;
    });
    fill(QStringLiteral("王"), QStringLiteral("secret1"), QStringLiteral("secret1"));
    clickButton(page.get(), "IDC_BTN_MS_AU_ADD");
    QTRY_COMPARE(texts.size(), 1);
    QCOMPARE(texts.front(), box);
    // The add button is disabled while the request is out and comes back once it is answered.
    QTRY_VERIFY(child<QPushButton>(page.get(), "IDC_BTN_MS_AU_ADD")->isEnabled());
    if (reloads) {
        QCOMPARE(Actions(m_server), (QStringList {"addUser", "findPublic", "findManagerall"}));
        QCOMPARE(stateAtBox.front(), QStringLiteral("王|科员|财务处/办公室"));
    } else {
        QCOMPARE(Actions(m_server), QStringList {"addUser"});
    }
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_UN")->text(),
        nameKept ? QStringLiteral("王") : QString());
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_PWD")->text(), QString());
    QCOMPARE(child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_PWDS")->text(), QString());
}

void TestAddUserWnd::secondPressWhileInFlightDoesNothing()
{
    // The third argument delays the addUser reply, so the request is still in flight when the
    // second click comes.
    m_replies->set("addUser", kStored, 300);
    auto page = open();
    fill(QStringLiteral("王"), QStringLiteral("secret1"), QStringLiteral("secret1"));
    auto *add = child<QPushButton>(page.get(), "IDC_BTN_MS_AU_ADD");
    add->click();
    // The button is disabled as soon as it is clicked, so the next click on it is ignored.
    QVERIFY(!add->isEnabled());
    add->click();
    QTRY_COMPARE(m_boxes->texts(), QStringList {"添加成功"});
    // Only one addUser request is sent despite the two clicks.
    QCOMPARE(m_server.requestsFor("addUser").size(), size_t(1));
    QVERIFY(add->isEnabled());
}

void TestAddUserWnd::resetForm()
{
    auto page = openLoaded();
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM")->setCurrentIndex(1);
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_ZW")->setCurrentIndex(1);
    // The two passwords differ, but reset clears the form without checking anything.
    fill(QStringLiteral("王"), QStringLiteral("a"), QStringLiteral("b"));
    m_server.clearRequests();
    clickButton(page.get(), "IDC_BTN_MS_AU_RESET");
    for (const char *edit : {"IDC_EDT_MS_AU_UN", "IDC_EDT_MS_AU_PWD", "IDC_EDT_MS_AU_PWDS"})
        QCOMPARE(child<QLineEdit>(page.get(), edit)->text(), QString());
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_BM")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_ZW")->currentIndex(), 0);
    Settle();
    // Reset sends nothing to the server.
    QCOMPARE(m_server.requestCount(), size_t(0));
}

void TestAddUserWnd::olderServerOffersNoChanges()
{
    auto page = openLoaded();
    // Even with a row selected, an older server leaves every change control disabled.
    select(1);
    for (const char *name : kEditButtons) {
        auto *button = child<QPushButton>(page.get(), name);
        QVERIFY2(!button->isEnabled(), name);
        QCOMPARE(button->toolTip(), QStringLiteral("服务器不提供此功能"));
    }
    for (const char *name : {"IDC_CMB_MS_AU_EDIT_BM", "IDC_CMB_MS_AU_EDIT_ZW", "IDC_EDT_MS_AU_NEWPWD"})
        QVERIFY2(!child<QWidget>(page.get(), name)->isEnabled(), name);
    // The list keeps the columns it always had.
    QCOMPARE(child<QTableView>(page.get(), "IDC_LSTCTRL_MS_AU_USERLIST")->model()->columnCount(), 3);
    Settle();
    // Selecting a row sends nothing beyond the load's two requests.
    QCOMPARE(Actions(m_server), (QStringList {"findPublic", "findManagerall"}));
}

void TestAddUserWnd::changesFollowTheSelectedUser()
{
    m_replies->set("findManagerall", kUsersWithState);
    auto page = openLoaded(kOffers);
    auto *list = child<QTableView>(page.get(), "IDC_LSTCTRL_MS_AU_USERLIST");
    // With kOffers, the fourth column shows each user's state, using two fixed texts for normal
    // and disabled.
    QCOMPARE(list->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("状态"));
    QCOMPARE(list->columnWidth(3), 60);
    QCOMPARE(
        cells(), (QStringList {"zhangsan", "科员", "办公室", "正常", "lisi", "科长", "财务处", "已停用"}));
    auto *name = child<QLabel>(page.get(), "IDC_STA_MS_AU_SELNAME");
    // Before any selection the label shows a prompt, and every change button is disabled.
    QCOMPARE(name->text(), QStringLiteral("（请在列表中选择用户）"));
    for (const char *button : kEditButtons)
        QVERIFY2(!child<QPushButton>(page.get(), button)->isEnabled(), button);

    // Each user shows where they are and what the state button would do.
    auto *toggle = child<QPushButton>(page.get(), "IDC_BTN_MS_AU_DISABLE");
    // lisi is disabled in kUsersWithState, so the edit boxes take lisi's department and position
    // and the toggle offers to enable.
    select(1);
    QCOMPARE(name->text(), QStringLiteral("lisi"));
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_EDIT_BM")->currentText(), QStringLiteral("财务处"));
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_EDIT_ZW")->currentText(), QStringLiteral("科长"));
    QCOMPARE(toggle->text(), QStringLiteral("启用"));
    select(0);
    QCOMPARE(child<QComboBox>(page.get(), "IDC_CMB_MS_AU_EDIT_BM")->currentText(), QStringLiteral("办公室"));
    // Selecting an active user switches the toggle back to disabling.
    QCOMPARE(toggle->text(), QStringLiteral("停用"));
    for (const char *button : kEditButtons) {
        // Once a row is selected, all three buttons are enabled and lose the no-server tooltip.
        QVERIFY2(child<QPushButton>(page.get(), button)->isEnabled(), button);
        QVERIFY(child<QPushButton>(page.get(), button)->toolTip() != QStringLiteral("服务器不提供此功能"));
    }

    // A reload keeps the user selected.
    page->Reload();
    // isReloading turns false once both fetches are done; the label is then checked to confirm the
    // same user is still selected.
    QTRY_VERIFY(!page->isReloading());
    QCOMPARE(name->text(), QStringLiteral("zhangsan"));
}

// row is the user to select, press is the button, action and body are the expected request, and
// questions are the confirmation texts expected before the outcome box.
void TestAddUserWnd::changeBodies_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("questions");
    // Index 1 in each edit box gives 财务处 and 科长; the new password typed in the test is not sent
    // with this action.
    QTest::newRow("department and position")
        << 0 << "IDC_BTN_MS_AU_CHANGE"
        << "updateUser"
        << QByteArray("{\n   \"gpsid\" : 12,\n   \"mentName\" : \"财务处\",\n   \"name\" : \"zhangsan\",\n"
                      "   \"postName\" : \"科长\"\n}\n")
        << QStringList();
    // Disabling asks for confirmation first; the body carries only gpsid and the name.
    QTest::newRow("disable, asked first")
        << 0 << "IDC_BTN_MS_AU_DISABLE"
        << "disableUser" << QByteArray("{\n   \"gpsid\" : 12,\n   \"name\" : \"zhangsan\"\n}\n")
        << QStringList {"确定停用用户“zhangsan”吗？\n停用后该用户不能登录，已登录的会话随之结束。"};
    // Enabling a disabled user sends without asking.
    QTest::newRow("enable a disabled user")
        << 1 << "IDC_BTN_MS_AU_DISABLE"
        << "enableUser" << QByteArray("{\n   \"gpsid\" : 12,\n   \"name\" : \"lisi\"\n}\n") << QStringList();
    // The new password is sent exactly as typed, space included.
    QTest::newRow("new password")
        << 1 << "IDC_BTN_MS_AU_SETPWD"
        << "resetPassWord"
        << QByteArray("{\n   \"gpsid\" : 12,\n   \"name\" : \"lisi\",\n   \"passWord\" : \"新 secret\"\n}\n")
        << QStringList();
}

void TestAddUserWnd::changeBodies()
{
    QFETCH(int, row);
    QFETCH(QString, press);
    QFETCH(QString, action);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, questions);
    m_replies->set("findManagerall", kUsersWithState);
    // The result text of a successful change is what the outcome box shows.
    m_replies->set(action.toStdString(), R"({"backState":true,"result":"已完成"})");
    auto page = openLoaded(kOffers);
    select(row);
    // Every edit input is filled whatever the button, so each body shows which inputs its action
    // reads.
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_EDIT_BM")->setCurrentIndex(1);
    child<QComboBox>(page.get(), "IDC_CMB_MS_AU_EDIT_ZW")->setCurrentIndex(1);
    child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_NEWPWD")->setText(QStringLiteral("新 secret"));
    child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_NEWPWDS")->setText(QStringLiteral("新 secret"));
    m_server.clearRequests();
    // The list when the outcome's box comes up.
    QStringList texts;
    QStringList actionsAtBox;
    // Answers Yes to any confirmation and records the actions sent so far, so the last entry shows
    // what had been sent when the outcome box appeared.
    MessageBox::setHandler([&](const QString &text, MessageBox::Buttons) {
        texts << text;
        actionsAtBox << Actions(m_server).join(QLatin1Char(','));
        return MessageBox::Answer::Yes;
    });
    clickButton(page.get(), qPrintable(press));
    QTRY_COMPARE(texts.size(), questions.size() + 1);
    QCOMPARE(texts.mid(0, questions.size()), questions);
    QCOMPARE(texts.last(), QStringLiteral("已完成"));
    // The outcome box appears only after the page has refetched the lists and the users.
    QCOMPARE(actionsAtBox.last(), action + QStringLiteral(",findPublic,findManagerall"));
    QCOMPARE(m_server.requestsFor(action.toStdString()).front().body, body.toStdString());
    QCOMPARE(
        child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_NEWPWD")->text().isEmpty(), press.endsWith("SETPWD"));
    QTRY_VERIFY(child<QPushButton>(page.get(), qPrintable(press))->isEnabled());
}

void TestAddUserWnd::changeOutcomes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"部门“车队”不存在"})")
                             << "部门“车队”不存在";
    // A change that gets no reply shows a different text from the one a failed add shows.
    QTest::newRow("no reply") << QByteArray() << "连接服务器失败！";
    QTest::newRow("not json") << QByteArray("<html>") << "接受服务器数据格式错误!";
}

void TestAddUserWnd::changeOutcomes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    m_replies->set("updateUser", reply.toStdString());
    auto page = openLoaded(kOffers);
    select(0);
    m_server.clearRequests();
    clickButton(page.get(), "IDC_BTN_MS_AU_CHANGE");
    QTRY_COMPARE(m_boxes->texts(), QStringList {box});
    QTRY_VERIFY(child<QPushButton>(page.get(), "IDC_BTN_MS_AU_CHANGE")->isEnabled());
    // A failed change does not refetch anything.
    QCOMPARE(Actions(m_server), QStringList {"updateUser"}); // nothing changed, nothing to fetch
}

void TestAddUserWnd::checkedBeforeSending_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<MessageBox::Answer>("answer");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("box");
    // An empty new password is refused before any confirmation is asked.
    QTest::newRow("no new password") << QString() << QString() << MessageBox::Answer::Ok
                                     << "IDC_BTN_MS_AU_SETPWD"
                                     << "新密码不能为空";
    // New passwords are compared with case, as in the add form.
    QTest::newRow("letter case differs") << "Secret1"
                                         << "secret1" << MessageBox::Answer::Ok << "IDC_BTN_MS_AU_SETPWD"
                                         << "新密码和确认密码不相同";
    // Declining the confirmation sends nothing; the only box is the question itself.
    QTest::newRow("disabling declined")
        << QString() << QString() << MessageBox::Answer::No << "IDC_BTN_MS_AU_DISABLE"
        << "确定停用用户“zhangsan”吗？\n停用后该用户不能登录，已登录的会话随之结束。";
}

void TestAddUserWnd::checkedBeforeSending()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(MessageBox::Answer, answer);
    QFETCH(QString, press);
    QFETCH(QString, box);
    auto page = openLoaded(kOffers);
    select(0);
    child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_NEWPWD")->setText(password);
    child<QLineEdit>(page.get(), "IDC_EDT_MS_AU_NEWPWDS")->setText(confirmation);
    m_server.clearRequests();
    // Sets the answer the next box will return.
    m_boxes->answer(answer);
    clickButton(page.get(), qPrintable(press));
    QCOMPARE(m_boxes->texts(), QStringList {box});
    Settle();
    QCOMPARE(m_server.requestCount(), size_t(0));
}

AUTOPOOL_GUI_TEST_MAIN(TestAddUserWnd)
#include "tst_adduserwnd.moc"
