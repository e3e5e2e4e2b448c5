// Start-up and shut-down of a run.
#include "FakeServer.h"
#include "TestSupport.h"
#include "app/PasswordStore.h"
#include "net/HttpPost.h"
#include "shell/CAutopoolApp.h"
#include "shell/CLoginWnd.h"
#include "shell/CMainWnd.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

class TestAutopoolApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void missingSkinEndsTheProgram();
    void cancelledLoginEndsWithoutMainWindow();
    void loginOpensMaximisedMainWindow();

private:
    FakeServer m_server;
    MemoryPasswordStore m_store;
};

void TestAutopoolApp::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

// The skin path does not exist, so InitInstance fails before a login or main window is made, and
// the one message box names the ui path.
void TestAutopoolApp::missingSkinEndsTheProgram()
{
    MessageRecorder boxes;
    CAutopoolApp app(m_store, QStringLiteral(":/no-such-skin"));
    QVERIFY(!app.InitInstance());
    QCOMPARE(
        boxes.texts(), QStringList {QStringLiteral("Failed to set the ui path or the ui path isn't exist!")});
    QVERIFY(!app.loginWindow());
    QVERIFY(!app.mainWindow());
    app.ExitInstance();
}

void TestAutopoolApp::cancelledLoginEndsWithoutMainWindow()
{
    TempWorkDir dir;
    MessageRecorder boxes;
    CAutopoolApp app(m_store);
    bool sawLogin = false;
    // The zero-delay timer fires from inside InitInstance, which runs the event loop while the
    // login window is up; it presses that window's exit button.
    QTimer::singleShot(0, [&] {
        if (auto *login = app.loginWindow(); login && login->isVisible()) {
            sawLogin = true;
            login->findChild<QPushButton *>(QStringLiteral("IDC_BTN_LG_EXIT"))->click();
        }
    });
    QVERIFY(!app.InitInstance());
    QVERIFY(sawLogin);
    // The program icon is set with these five sizes even when the login is cancelled.
    QCOMPARE(qApp->windowIcon().availableSizes(),
        QList<QSize>({QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128)}));
    QVERIFY(!app.mainWindow());
    // A cancelled login writes no config.ini into the temporary working directory.
    QVERIFY(!QFile::exists(dir.file(QStringLiteral("config.ini"))));
    QVERIFY(boxes.texts().isEmpty());
    app.ExitInstance();
}

void TestAutopoolApp::loginOpensMaximisedMainWindow()
{
    TempWorkDir dir;
    MessageRecorder boxes;
    // The login request gets user 周 with gpsid 3. Any other path gets a successful, empty employee
    // list.
    m_server.setHandler([](const FakeServer::Request &req) {
        FakeServer::Reply r;
        r.body = req.path == "/bps/login"
            ? R"({"backState":true,"name":"周","power":0,"poName":"科员","flows":"科长_调度员","gpsid":3})"
            : R"({"backState":true,"emp":[]})";
        return r;
    });
    CAutopoolApp app(m_store);
    QTimer::singleShot(0, [&] {
        if (auto *login = app.loginWindow()) {
            login->findChild<QLineEdit *>(QStringLiteral("IDC_EDT_LG_IP"))
                ->setText(QString::fromStdString(m_server.host()));
            login->findChild<QLineEdit *>(QStringLiteral("IDC_EDT_LG_USER"))->setText(QStringLiteral("zhou"));
            login->findChild<QLineEdit *>(QStringLiteral("IDC_EDT_LG_PASSWD"))->setText(QStringLiteral("pw"));
            login->findChild<QPushButton *>(QStringLiteral("IDC_BTN_LG_LOGIN"))->click();
        }
    });
    QVERIFY(app.InitInstance());
    QVERIFY(app.mainWindow());
    QVERIFY(app.mainWindow()->isVisible());
    QVERIFY(app.mainWindow()->windowState() & Qt::WindowMaximized);
    // With power 0 and role 科员 in the login reply, the main window takes the applicant layout.
    QCOMPARE(app.mainWindow()->layout(), CMainWnd::Layout::Applicant);
    QCOMPARE(app.user().name(), QStringLiteral("周"));
    QVERIFY(!qApp->styleSheet().isEmpty());
    app.ExitInstance();
    // ExitInstance destroys the main window, so the accessor returns null afterwards.
    QVERIFY(!app.mainWindow());
    // Clearing the handler keeps this reply from answering later cases that share m_server.
    m_server.setHandler({});
}

AUTOPOOL_GUI_TEST_MAIN(TestAutopoolApp)
#include "tst_autopoolapp.moc"
