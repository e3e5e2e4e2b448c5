/*
 * Runs the reference server as a child process for each RoadTest, from initTestCase to
 * cleanupTestCase, and gives the road namespace's helpers for driving the client's real windows
 * against it. The server listens on m_host at port 89 with a database that is either a file in the
 * test's temporary folder or a new PostgreSQL database. Startup counts as finished once the server
 * prints "listening on". The road helpers read the application list's model, double-click rows,
 * fill the application form through a ModalDriver, and find settings lists, buttons and combo
 * items by their text.
 */
#include "RoadSupport.h"

#include "FakeServer.h"
#include "ModalDriver.h"
#include "net/HttpPost.h"
#include "net/RequestWorker.h"
#include "shell/CLoginWnd.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/CMyListMenuWnd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Where the road runs against PostgreSQL (AUTOPOOL_TEST_POSTGRES names the
// file holding the test cluster's address), a new database there named
// after the file; else the file itself.
QString NewDatabase(const QString &dbFile)
{
    // Without the variable, the database is the file path inside the temporary folder.
    const QString urlFile = qEnvironmentVariable("AUTOPOOL_TEST_POSTGRES");
    if (urlFile.isEmpty())
        return dbFile;
    QFile file(urlFile);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no PostgreSQL test cluster: cannot read %s", qPrintable(urlFile));
    // Only the first line of the file is used, trimmed, as the cluster's base address. The name
    // joins the process id and the file's base name, so pid 4242 with admin.db gives
    // road_4242_admin, and two runs of the same test do not share a database.
    const QString base = QString::fromUtf8(file.readLine().trimmed());
    const QString name = QStringLiteral("road_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QFileInfo(dbFile).baseName());
    QProcess psql;
    psql.start(QStringLiteral("psql"),
        {QStringLiteral("-q"), base + QStringLiteral("/postgres"), QStringLiteral("-c"),
            QStringLiteral("CREATE DATABASE %1").arg(name)});
    // A timeout after 30 s or a non-zero psql exit aborts the whole process, showing psql's error
    // output.
    if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
        qFatal("cannot create the road's database: %s", psql.readAllStandardError().constData());
    return base + QLatin1Char('/') + name;
}

// Starts the server in a new database; the server's own output when it did
// not come up.
QByteArray StartServer(
    QProcess &server, const QString &host, const QString &dbFile, const QStringList &options)
{
    server.setProgram(QStringLiteral(AUTOPOOL_SERVER_EXE));
    server.setArguments(QStringList {QStringLiteral("--listen"), host, QStringLiteral("--port"),
                            QStringLiteral("89"), QStringLiteral("--db"), NewDatabase(dbFile)} +
        options);
    // With merged channels the marker is found whichever stream the server prints it on.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes its server along, which would else hold the test's address.
    server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start();
    if (!server.waitForStarted())
        return "the server did not start";
    QByteArray output;
    // Reading stops at the marker, or when 10 s pass with no new output. This output is not added
    // to m_serverOutput, so serverOutput only holds what comes after startup.
    while (!output.contains("listening on") && server.waitForReadyRead(10000))
        output += server.readAll();
    return output.contains("listening on") ? QByteArray() : output;
}

} // namespace

void RoadTest::initTestCase()
{
    // The transport is set up before the login window sends any request. The returned text is
    // empty when the server came up; otherwise it is the server's output and becomes the failure
    // message.
    net::InitTransport();
    m_dir = std::make_unique<TempWorkDir>();
    m_host = QString::fromStdString(FakeServer::defaultHost());
    const QByteArray failed = StartServer(m_server, m_host, m_dir->file(m_database), serverOptions());
    QVERIFY2(failed.isEmpty(), failed.constData());
}

QStringList RoadTest::serverOptions()
{
    // Road tests run side by side and report no positions: no feed port to share.
    return {QStringLiteral("--seed"), QStringLiteral(AUTOPOOL_DEMO_SEED), QStringLiteral("--feed-port"),
        QStringLiteral("0")};
}

QByteArray RoadTest::serverOutput()
{
    // Waits up to 100 ms for new output, then adds it to what earlier calls collected.
    m_server.waitForReadyRead(100);
    m_serverOutput += m_server.readAll();
    return m_serverOutput;
}

QString RoadTest::workFile(const QString &name) const
{
    return m_dir->file(name);
}

void RoadTest::cleanupTestCase()
{
    // release runs while the server still answers. Then the request pool is drained, so no worker
    // is still talking to the server when it is terminated, and it is killed if it has not exited
    // within 5 s.
    release();
    net::RequestPool()->waitForDone();
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    // The folder is removed only after the server has stopped, because the database file lives in
    // it.
    m_dir.reset();
}

CurrentUser RoadTest::login(const QString &name, const QString &password)
{
    CurrentUser user;
    CLoginWnd wnd(user, m_store);
    wnd.show();
    TypeLogin(&wnd, m_host, name, password);
    clickButton(&wnd, "IDC_BTN_LG_LOGIN");
    // Failing to log in within 15 s aborts the whole process, not just the current test.
    if (!QTest::qWaitFor([&] { return wnd.result() == QDialog::Accepted; }, 15000))
        qFatal("login of %s failed", qPrintable(name));
    return user;
}

namespace road {

// Scans the page's own model row by row and returns the state of the first row whose cause
// matches. An empty result means the cause is not listed, which WaitForRow treats as not there
// yet.
QString StateOf(const CMyListMenuWnd &page, const QString &cause)
{
    const ApplicationListModel *model = page.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, ApplicationListModel::Cause).data().toString() == cause)
            return model->index(row, ApplicationListModel::State).data().toString();
    }
    return {};
}

bool WaitForRow(const CMyListMenuWnd &page, const QString &cause)
{
    return QTest::qWaitFor([&] { return !StateOf(page, cause).isEmpty(); }, 10000);
}

void OpenRow(CMyListMenuWnd &page, const QString &cause)
{
    // The view may show the rows sorted and filtered: its own model is searched.
    auto *view = child<QTableView>(&page, "IDC_LSTCTRL_MLM_LIST");
    // When the view sorts or filters, row numbers only match in the view's own model, so the click
    // position is taken from it.
    const QAbstractItemModel *shown = view->model();
    int row = 0;
    while (shown->index(row, ApplicationListModel::Cause).data().toString() != cause)
        ++row;
    const QPoint at = view->visualRect(shown->index(row, ApplicationListModel::Cause)).center();
    // A press and release first select the row, and then the double-click opens it, the same
    // sequence a real mouse produces.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

bool SubmitApplication(const CurrentUser &applicant, const QString &cause, const QDateTime &start, int hours)
{
    CMyListMenuWnd page(applicant);
    page.show();
    ModalDriver form(
        "IDW_APPLYTABLE",
        [cause, start, hours](QDialog *form) {
            // Returning false tells the driver the form is not ready yet, because its lists arrive
            // from the server after it opens.
            if (child<QComboBox>(form, "IDC_CMB_AYT_CARTYPE")->count() == 0)
                return false; // lists not in yet
            child<QLineEdit>(form, "IDC_EDT_AYT_CAUSE")->setText(cause);
            child<QLineEdit>(form, "IDC_EDT_AYT_ACCOMMEMBER")->setText(QStringLiteral("李工"));
            auto *end = child<QDateTimeEdit>(form, "IDC_DATETIME_AYT_ENDDATA");
            // Given start 09:00 and hours 2, the form runs 09:00 to 11:00. With no start, only the
            // end moves, hours later than the form's own end time.
            if (start.isValid()) {
                child<QDateTimeEdit>(form, "IDC_DATETIME_AYT_BEGDATA")->setDateTime(start);
                end->setDateTime(start.addSecs(hours * 3600));
            } else {
                end->setDateTime(end->dateTime().addSecs(hours * 3600));
            }
            clickButton(form, "IDC_BTN_AYT_SUBMIT");
            return true;
        },
        kFormGuardMs);
    // The driver is created before this click, so it is already waiting when the form opens.
    clickButton(&page, "IDC_RAD_MLM1");
    // Accepted: the page reloads and shows the new application.
    return form.done() && WaitForRow(page, cause);
}

QStringList Column0(QWidget *page)
{
    // Uses the first QTableView found under the page.
    const QAbstractItemModel *model = page->findChild<QTableView *>()->model();
    QStringList r;
    for (int row = 0; row < model->rowCount(); ++row)
        r << model->index(row, 0).data().toString();
    return r;
}

void Press(QWidget *page, const QString &caption)
{
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == caption && b->isVisible())
            return b->click();
    qFatal("no button captioned %s", qPrintable(caption));
}

void Choose(QComboBox *list, const QString &text)
{
    // A missing text gives index -1, which leaves the list with no current item.
    list->setCurrentIndex(list->findText(text));
}

} // namespace road
