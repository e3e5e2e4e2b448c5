// The login window as the user and the server see it.
#include "ActionReplies.h"
#include "FakeServer.h"
#include "TestSupport.h"
#include "app/CurrentUser.h"
#include "app/LoginSettings.h"
#include "app/PasswordStore.h"
#include "net/HttpPost.h"
#include "shell/CLoginWnd.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>

// One fake server runs for the whole test. init gives each case a fresh temporary working
// directory, message recorder and empty in-memory password store.
class TestLoginWnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void successfulLogin();
    void failures_data();
    void failures();
    void unreachableServerKeepsItsWords();
    void emptyFieldsStopBeforeSending_data();
    void emptyFieldsStopBeforeSending();
    void emptyServerCancels();
    void enterLogsInAndEscapeCancels();
    void rememberedPasswordIsShownNextTime();
    void replyAfterCancelIsIgnored();
    void legacyPasswordStaysUntilLogin_data();
    void legacyPasswordStaysUntilLogin();
    void logoIsTheProgramIcon();
    void tabOrderFollowsTheLayout();

private:
    // Holds one login window, the user it fills in, and its inputs found by object name. Because
    // user is declared before wnd, the window is destroyed before the user.
    struct Window {
        CurrentUser user;
        std::unique_ptr<CLoginWnd> wnd;
        QLineEdit *ip = nullptr, *name = nullptr, *pwd = nullptr;
        QPushButton *login = nullptr;
    };
    void open(Window &w);
    void type(Window &w, const QString &ip, const QString &user, const QString &pwd);

    FakeServer m_server;
    MemoryPasswordStore m_store;
    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestLoginWnd::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

void TestLoginWnd::init()
{
    // Clears what the previous case left on the shared server.
    m_server.reset();
    m_dir = std::make_unique<TempWorkDir>();
    m_boxes = std::make_unique<MessageRecorder>();
    // A fresh store means a password remembered in one case is never offered in the next.
    m_store = MemoryPasswordStore();
}

void TestLoginWnd::cleanup()
{
    // The recorder goes before the directory, the reverse of their creation in init.
    m_boxes.reset();
    m_dir.reset();
}

void TestLoginWnd::open(Window &w)
{
    w.wnd = std::make_unique<CLoginWnd>(w.user, m_store);
    w.wnd->show();
    w.ip = child<QLineEdit>(w.wnd.get(), "IDC_EDT_LG_IP");
    w.name = child<QLineEdit>(w.wnd.get(), "IDC_EDT_LG_USER");
    w.pwd = child<QLineEdit>(w.wnd.get(), "IDC_EDT_LG_PASSWD");
    w.login = child<QPushButton>(w.wnd.get(), "IDC_BTN_LG_LOGIN");
}

void TestLoginWnd::type(Window &w, const QString &ip, const QString &user, const QString &pwd)
{
    w.ip->setText(ip);
    w.name->setText(user);
    w.pwd->setText(pwd);
}

void TestLoginWnd::successfulLogin()
{
    Window w;
    open(w);
    QCOMPARE(w.wnd->windowTitle(), QStringLiteral("Rotaplan V1.3.1"));
    QCOMPARE(w.login->text(), QStringLiteral("登录"));
    QVERIFY(w.ip->text().isEmpty() && w.name->text().isEmpty() && w.pwd->text().isEmpty());
    QCOMPARE(w.pwd->echoMode(), QLineEdit::Password);
    QCOMPARE(w.name->accessibleName(), QStringLiteral("用户名："));

    FakeServer::Reply r;
    // The 300 ms delay keeps the request in flight long enough to see the button read 登录中… and
    // stay disabled.
    r.delayMs = 300;
    r.body = R"({"backState":true,"name":"王五","count":1,"power":0,"mpoid":9,"poName":"科长",)"
             R"("flows":"科长_处长_调度员","superUser":"wang_pw","gpsid":12})";
    m_server.enqueue(r);
    const QString host = QString::fromStdString(m_server.host());
    type(w, host, QStringLiteral("王五"), QStringLiteral("pass word"));
    w.login->click();
    QCOMPARE(w.login->text(), QStringLiteral("登录中…"));
    QVERIFY(!w.login->isEnabled());

    QTRY_COMPARE(w.wnd->result(), int(QDialog::Accepted));
    const auto req = m_server.lastRequest();
    QCOMPARE(req.path, std::string("/bps/login"));
    // The request body is the name and password as JSON, with keys in alphabetical order and a
    // three-space indent.
    QCOMPARE(QString::fromStdString(req.body),
        QStringLiteral("{\n   \"name\" : \"王五\",\n   \"passWord\" : \"pass word\"\n}\n"));
    QCOMPARE(req.headers.at("user-agent"), std::string("QTRX"));
    QCOMPARE(req.headers.at("content-type"), std::string("text/html"));
    QVERIFY(m_boxes->texts().isEmpty());

    QCOMPARE(w.user.name(), QStringLiteral("王五"));
    QCOMPARE(w.user.mpoid(), 9);
    QCOMPARE(w.user.gpsid(), 12);
    // The service URL is built from the typed address, port 89 and /bps/###.
    QCOMPARE(w.user.ServiceUrl(), QStringLiteral("http://%1:89/bps/###").arg(host));
    QCOMPARE(w.user.serverIp(), host);

    const QByteArray ini = readFile(m_dir->file(QStringLiteral("config.ini")));
    // config.ini keeps the user and server with CRLF line ends. The password goes only to the
    // store, never to the file.
    QCOMPARE(ini, QStringLiteral("[UserInfo]\r\nUser=王五\r\nServers=%1\r\n").arg(host).toUtf8());
    QVERIFY(!ini.contains("pass word"));
}

void TestLoginWnd::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    // Status 500 shows the refusal text for that status. An empty 200 body counts as no
    // connection. A body that is not JSON shows no box. A refusal shows the server's result, and a
    // refusal with no result shows one empty box.
    QTest::newRow("server error") << 500 << QByteArray("{\"backState\":true}")
                                  << QStringList {RefusedText(m_server, 500)};
    QTest::newRow("empty body") << 200 << QByteArray() << QStringList {QStringLiteral("连接服务器失败！")};
    QTest::newRow("not json") << 200 << QByteArray("<html>") << QStringList {};
    QTest::newRow("refused") << 200 << QByteArray(R"({"backState":false,"result":"密码错误"})")
                             << QStringList {QStringLiteral("密码错误")};
    QTest::newRow("refused without result")
        << 200 << QByteArray(R"({"backState":false})") << QStringList {QString()};
}

void TestLoginWnd::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    Window w;
    open(w);
    FakeServer::Reply r;
    r.status = status;
    r.body = reply.toStdString();
    m_server.enqueue(r);
    const QString host = QString::fromStdString(m_server.host());
    type(w, host, QStringLiteral("zhao"), QStringLiteral("bad"));
    w.login->click();

    // After any failure the button reads 登陆, which differs from the 登录 it shows when the window
    // opens.
    QTRY_COMPARE(w.login->text(), QStringLiteral("登陆"));
    QVERIFY(w.login->isEnabled());
    QCOMPARE(m_boxes->texts(), boxes);
    // A failure clears the password but keeps the name and address, and the window stays open
    // without writing config.ini.
    QVERIFY(w.pwd->text().isEmpty());
    QCOMPARE(w.name->text(), QStringLiteral("zhao"));
    QCOMPARE(w.ip->text(), host);
    QVERIFY(w.wnd->isVisible());
    QVERIFY(!QFile::exists(m_dir->file(QStringLiteral("config.ini"))));
    // Exactly one request: a failure is not retried.
    QCOMPARE(m_server.requestCount(), size_t(1));
}

// Nothing listens at the address just typed: the window's own words, no retry.
void TestLoginWnd::unreachableServerKeepsItsWords()
{
    Window w;
    open(w);
    // Nothing listens at the server's address now. The server is started again before the check,
    // so a failing check cannot leave later cases without it.
    m_server.stop();
    type(w, QString::fromStdString(m_server.host()), QStringLiteral("zhao"), QStringLiteral("pw"));
    w.login->click();
    QTRY_COMPARE(w.login->text(), QStringLiteral("登陆"));
    const QStringList boxes = m_boxes->texts();
    QVERIFY(m_server.start());
    QCOMPARE(boxes, QStringList {QStringLiteral("连接服务器失败！")});
    QVERIFY(w.wnd->isVisible());
}

void TestLoginWnd::emptyFieldsStopBeforeSending_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("userAfter");
    // An empty user clears the password too, and an empty password keeps the user. Neither sends
    // anything or shows a box.
    QTest::newRow("no user empties both") << QString() << QStringLiteral("pw") << QString();
    QTest::newRow("no password") << QStringLiteral("zhao") << QString() << QStringLiteral("zhao");
}

void TestLoginWnd::emptyFieldsStopBeforeSending()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, userAfter);
    Window w;
    open(w);
    type(w, QStringLiteral(" srv "), user, password);
    w.login->click();
    QCOMPARE(w.name->text(), userAfter);
    QVERIFY(w.pwd->text().isEmpty());
    QCOMPARE(w.login->text(), QStringLiteral("登录"));
    QVERIFY(w.login->isEnabled());
    QVERIFY(m_boxes->texts().isEmpty());
    QCOMPARE(m_server.requestCount(), size_t(0));
    // The address counts as typed, spaces and all.
    QCOMPARE(w.user.ServiceUrl(), QStringLiteral("http:// srv :89/bps/###"));
}

// An empty address is not an error the window waits on: it shows one box, rejects and hides
// itself, and sends nothing.
void TestLoginWnd::emptyServerCancels()
{
    Window w;
    open(w);
    type(w, QString(), QStringLiteral("zhao"), QStringLiteral("pw"));
    w.login->click();
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请配置服务器信息")});
    QCOMPARE(w.wnd->result(), int(QDialog::Rejected));
    QVERIFY(!w.wnd->isVisible());
    QCOMPARE(m_server.requestCount(), size_t(0));
}

void TestLoginWnd::enterLogsInAndEscapeCancels()
{
    Window w;
    open(w);
    m_server.enqueue(R"({"backState":true,"name":"z"})");
    type(w, QString::fromStdString(m_server.host()), QStringLiteral("zhao"), QStringLiteral("pw"));
    // Return in the password field submits, as the login button does.
    QTest::keyClick(w.pwd, Qt::Key_Return);
    QTRY_COMPARE(w.wnd->result(), int(QDialog::Accepted));

    Window second;
    open(second);
    // Escape and the exit button each reject the window without sending.
    QTest::keyClick(second.wnd.get(), Qt::Key_Escape);
    QCOMPARE(second.wnd->result(), int(QDialog::Rejected));
    Window third;
    open(third);
    clickButton(third.wnd.get(), "IDC_BTN_LG_EXIT");
    QCOMPARE(third.wnd->result(), int(QDialog::Rejected));
}

void TestLoginWnd::rememberedPasswordIsShownNextTime()
{
    const QString host = QString::fromStdString(m_server.host());
    {
        Window w;
        open(w);
        m_server.enqueue(R"({"backState":true})");
        type(w, host, QStringLiteral("zhao"), QStringLiteral("s3cret"));
        w.login->click();
        QTRY_COMPARE(w.wnd->result(), int(QDialog::Accepted));
    }
    // This second window reads the address, user and password saved by the accepted login above.
    Window again;
    open(again);
    QCOMPARE(again.ip->text(), host);
    QCOMPARE(again.name->text(), QStringLiteral("zhao"));
    // The store (here one that answers at once) is asked once the window is up.
    QVERIFY(again.pwd->text().isEmpty());
    // The field starts empty and fills only after the store answers, so the check waits for it.
    QTRY_COMPARE(again.pwd->text(), QStringLiteral("s3cret"));
    QVERIFY(!readFile(m_dir->file(QStringLiteral("config.ini"))).contains("s3cret"));
}

void TestLoginWnd::replyAfterCancelIsIgnored()
{
    Window w;
    open(w);
    FakeServer::Reply r;
    // The 300 ms delay lets Escape land while the reply is still on its way.
    r.delayMs = 300;
    r.body = R"({"backState":true,"name":"late"})";
    m_server.enqueue(r);
    type(w, QString::fromStdString(m_server.host()), QStringLiteral("zhao"), QStringLiteral("pw"));
    w.login->click();
    QTest::keyClick(w.wnd.get(), Qt::Key_Escape);
    QTRY_COMPARE(m_server.requestCount(), size_t(1));
    // Waiting 600 ms, longer than the 300 ms delay, makes sure the late reply has arrived before
    // the checks.
    QTest::qWait(600); // let the late reply and its timer pass
    QCOMPARE(w.wnd->result(), int(QDialog::Rejected));
    QVERIFY(w.user.name().isEmpty());
    QVERIFY(!QFile::exists(m_dir->file(QStringLiteral("config.ini"))));
}

void TestLoginWnd::legacyPasswordStaysUntilLogin_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("moved");
    QTest::newRow("cancelled") << QStringLiteral("cancel") << false;
    QTest::newRow("refused by the server") << QStringLiteral("refused") << false;
    QTest::newRow("logged in") << QStringLiteral("login") << true;
}

void TestLoginWnd::legacyPasswordStaysUntilLogin()
{
    QFETCH(QString, ending);
    QFETCH(bool, moved);
    const QString host = QString::fromStdString(m_server.host());
    // An old-style config.ini that still holds the password in a Pwd entry.
    const QByteArray old = "[UserInfo]\r\nUser=zhao\r\nPwd=old pw\r\nServers=" + host.toUtf8() + "\r\n";
    const QString file = m_dir->file(QStringLiteral("config.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    Window w;
    open(w);
    // Opening the window shows the old password but leaves the file untouched.
    QCOMPARE(w.pwd->text(), QStringLiteral("old pw"));
    QCOMPARE(readFile(file), old);

    if (ending == QLatin1String("cancel")) {
        QTest::keyClick(w.wnd.get(), Qt::Key_Escape);
        QCOMPARE(w.wnd->result(), int(QDialog::Rejected));
    } else {
        m_server.enqueue(ending == QLatin1String("login") ? R"({"backState":true})"
                                                          : R"({"backState":false,"result":"密码错误"})");
        w.login->click();
        if (moved)
            QTRY_COMPARE(w.wnd->result(), int(QDialog::Accepted));
        else
            QTRY_VERIFY(w.login->isEnabled());
    }
    if (moved) {
        // Only after a successful login does the password move to the store, under the account key
        // of user and host, and the Pwd line leave the file. A cancel or a refusal leaves both as
        // they were.
        QCOMPARE(m_store.items().at(LoginSettings::accountKey(QStringLiteral("zhao"), host)),
            QStringLiteral("old pw"));
        QCOMPARE(readFile(file), "[UserInfo]\r\nUser=zhao\r\nServers=" + host.toUtf8() + "\r\n");
    } else {
        QVERIFY(m_store.items().empty());
        QCOMPARE(readFile(file), old);
    }
}

void TestLoginWnd::logoIsTheProgramIcon()
{
    // Shown from pixels painted at build time: they must be our SVG's.
    QImage expected(64, 64, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QSvgRenderer svg(QStringLiteral(":/skin/icons/app.svg"));
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
    }
    Window w;
    open(w);
    const QLabel *logo = child<QLabel>(w.wnd.get(), "loginLogo");
    // The logo is converted to the expected image's format, so the two are compared pixel for
    // pixel in one format.
    QCOMPARE(logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

void TestLoginWnd::tabOrderFollowsTheLayout()
{
    Window w;
    open(w);
    // The window must be active before the walk, so that focus moves between its fields.
    w.wnd->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.wnd.get()));
    const QStringList walk = TabWalk(w.ip, w.wnd.get());
    // Tabbing from the address field visits the widgets in reading order, and that order is these
    // five names.
    QCOMPARE(walk, ReadingOrder(w.wnd.get()));
    QCOMPARE(walk,
        (QStringList {
            "IDC_EDT_LG_IP", "IDC_EDT_LG_USER", "IDC_EDT_LG_PASSWD", "IDC_BTN_LG_LOGIN", "IDC_BTN_LG_EXIT"}));
}

QTEST_MAIN(TestLoginWnd)
#include "tst_loginwnd.moc"
