// Everybody's own password, from the bell of the title strip, as the user
// and the server see it; and the bell of a server that does not offer it.
#include "Makers.h"
#include "ModalDriver.h"
#include "PageTest.h"
#include "shell/CMainWnd.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
// 张三, an applicant of organisation 12.
LoginReply Applicant(bool offered)
{
    LoginReply login("张三", 0, 9, "科员");
    // The actions list tells what the server offers. Only with updatePassWord is the bell's
    // password entry enabled; "login" alone plays an older server.
    if (offered)
        login.actions = {"login", "updatePassWord"};
    return login;
}

// The reply to a successful change. Its result text is the single message box of the "changed"
// row.
const std::string kChanged = R"({"backState":true,"result":"密码已修改"})";
} // namespace

// Each row builds its own window and drops it at the row's end, so no user or notification carries
// over to the next row.
class TestChangePwd : public PageTest {
    Q_OBJECT

private slots:
    void bell_data();
    void bell();
    void change_data();
    void change();

private:
    void prepare() override;
    QAction *entry() const;

    std::unique_ptr<CMainWnd> m_wnd;
};

void TestChangePwd::prepare()
{
    // The applicant's list loads as the window opens.
    m_replies->setOther(R"({"backState":true,"result":"ok","emp":[]})");
}

QAction *TestChangePwd::entry() const
{
    // The entry is found by object name in the bell's menu, so it is found whether or not the bell
    // button is shown.
    return m_wnd->bellMenu()->findChild<QAction *>(QStringLiteral("actChangePassword"));
}

void TestChangePwd::bell_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("tip"); // of the entry, when it is disabled
    // An administrator's bell shows only when the server offers the change. Both applicant rows
    // start notifications, so that bell shows either way. The tip is non-empty exactly where the
    // entry is disabled.
    QTest::newRow("administrator, older server: no bell, as before")
        << true << false << false << false << "服务器不提供此功能";
    QTest::newRow("administrator") << true << true << false << true << "";
    QTest::newRow("applicant, older server, with notifications")
        << false << false << true << true << "服务器不提供此功能";
    QTest::newRow("applicant, with notifications") << false << true << true << true << "";
}

void TestChangePwd::bell()
{
    QFETCH(bool, administrator);
    QFETCH(bool, offered);
    QFETCH(bool, notifications);
    QFETCH(bool, shown);
    QFETCH(QString, tip);
    const std::vector<std::string> offers =
        offered ? std::vector<std::string> {"updatePassWord"} : std::vector<std::string> {};
    m_user = administrator ? MakeAdmin(m_server, -1, "科长_处长_调度员", offers)
                           : MakeUser(m_server, Applicant(offered));
    m_wnd = std::make_unique<CMainWnd>(m_user);
    QTemporaryDir config;
    // Notifications keep their settings in a temporary directory that is removed when the row
    // ends.
    if (notifications)
        m_wnd->startNotifications(config.path(), 60000);
    auto *bell = child<QToolButton>(m_wnd.get(), "IDC_BTN_NOTIFY");
    // isVisibleTo asks whether the bell would show once the window does, because the window itself
    // is never shown here.
    QCOMPARE(bell->isVisibleTo(m_wnd.get()), shown);
    QCOMPARE(bell->menu(), m_wnd->bellMenu());
    QCOMPARE(entry()->text(), QStringLiteral("修改密码…"));
    QCOMPARE(entry()->isEnabled(), offered);
    QCOMPARE(entry()->toolTip().contains(QStringLiteral("服务器不提供")), !tip.isEmpty());
    // The notification settings follow the entry.
    const QList<QAction *> entries = m_wnd->bellMenu()->actions();
    // Without notifications the menu holds at most two actions. With them, the third action is the
    // show-main-window entry.
    QCOMPARE(entries.size() > 2, notifications);
    if (notifications)
        QCOMPARE(entries.at(2)->text(), QStringLiteral("显示主窗口"));
    // The window is destroyed here, while config's directory still exists; the directory goes at
    // scope end.
    m_wnd.reset();
}

void TestChangePwd::change_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("currentAfter");
    // Column meanings: sent says whether a request reached the server. closed says the dialog
    // closed by itself. currentAfter is what stays in the current-password field, and it is ""
    // where the dialog closed, because the driver never reads it then.
    QTest::newRow("changed") << "旧 密码"
                             << "新密码 1"
                             << "新密码 1" << QByteArray(kChanged.c_str()) << QStringList {"密码已修改"}
                             << true << true << "";
    QTest::newRow("current password wrong")
        << "猜的"
        << "新密码 1"
        << "新密码 1" << QByteArray(R"({"backState":false,"result":"原密码错误"})")
        << QStringList {"原密码错误"} << true << false << "";
    // With no reply the dialog stays open and keeps the current password. A refusal, as in the row
    // above, leaves that field empty.
    QTest::newRow("no reply") << "旧 密码"
                              << "新密码 1"
                              << "新密码 1" << QByteArray() << QStringList {"连接服务器失败！"} << true
                              << false << "旧 密码";
    QTest::newRow("current password missing")
        << ""
        << "新密码 1"
        << "新密码 1" << QByteArray() << QStringList {"请输入原密码"} << false << false << "";
    QTest::newRow("new password missing")
        << "旧 密码"
        << ""
        << "" << QByteArray() << QStringList {"新密码不能为空"} << false << false << "旧 密码";
    // The confirmation is compared case-sensitively: Secret1 and secret1 count as different, and
    // nothing is sent.
    QTest::newRow("letter case differs")
        << "旧 密码"
        << "Secret1"
        << "secret1" << QByteArray() << QStringList {"新密码和确认密码不相同"} << false << false << "旧 密码";
}

void TestChangePwd::change()
{
    QFETCH(QString, current);
    QFETCH(QString, wanted);
    QFETCH(QString, again);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sent);
    QFETCH(bool, closed);
    QFETCH(QString, currentAfter);
    m_replies->set("updatePassWord", reply.toStdString());
    m_user = MakeUser(m_server, Applicant(true));
    m_wnd = std::make_unique<CMainWnd>(m_user);
    // Settle lets the window's opening list load. Clearing requests and boxes afterwards leaves
    // only what the change itself sends or shows.
    Settle();
    m_server.clearRequests();
    m_boxes->clear();

    // Types, presses OK and, when the dialog stays, looks at it and closes it.
    bool typed = false;
    QString left;
    // The driver calls this each time it looks at the IDW_CHANGE_PWD dialog, until the call
    // returns true. The first call fills in the fields and presses OK. Later calls wait for every
    // expected box, then read the current field and cancel.
    ModalDriver driver("IDW_CHANGE_PWD", [&](QDialog *dialog) {
        if (!typed) {
            typed = true;
            child<QLineEdit>(dialog, "IDC_EDT_CP_OLD")->setText(current);
            child<QLineEdit>(dialog, "IDC_EDT_CP_NEW")->setText(wanted);
            child<QLineEdit>(dialog, "IDC_EDT_CP_NEWS")->setText(again);
            clickButton(dialog, "IDC_BTN_CP_OK");
            return false;
        }
        if (m_boxes->texts().size() < boxes.size())
            return false;
        left = child<QLineEdit>(dialog, "IDC_EDT_CP_OLD")->text();
        clickButton(dialog, "IDC_BTN_CP_CANCEL");
        return true;
    });
    entry()->trigger();
    QVERIFY(driver.sawDialog());
    QVERIFY(!driver.timedOut());
    QCOMPARE(m_boxes->texts(), boxes);
    // When the dialog closed by itself, the callback never reached cancel, so the driver is not
    // done.
    QCOMPARE(driver.done(), !closed); // a dialog that closed itself needed no cancel
    QCOMPARE(left, currentAfter);
    if (sent) {
        QCOMPARE(Actions(m_server), QStringList {"updatePassWord"});
        // The body is JSON with keys in alphabetical order and a three-space indent. It carries
        // gpsid 12 and the login's name, the typed current password as passWord and the new one as
        // newPassWord.
        QCOMPARE(m_server.requestsFor("updatePassWord").front().body,
            "{\n   \"gpsid\" : 12,\n   \"name\" : \"张三\",\n   \"newPassWord\" : \"" + wanted.toStdString() +
                "\",\n   \"passWord\" : \"" + current.toStdString() + "\"\n}\n");
    } else {
        QCOMPARE(m_server.requestCount(), size_t(0));
    }
    m_wnd.reset();
}

AUTOPOOL_GUI_TEST_MAIN(TestChangePwd)
#include "tst_changepwd.moc"
