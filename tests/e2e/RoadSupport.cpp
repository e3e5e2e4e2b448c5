#include "RoadSupport.h"

#include "FakeServer.h"
#include "net/HttpPost.h"
#include "net/RequestWorker.h"
#include "shell/CLoginWnd.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

namespace {

// Where the road runs against PostgreSQL (AUTOPOOL_TEST_POSTGRES names the
// file holding the test cluster's address), a new database there named
// after the file; else the file itself.
QString NewDatabase(const QString &dbFile)
{
    const QString urlFile = qEnvironmentVariable("AUTOPOOL_TEST_POSTGRES");
    if (urlFile.isEmpty())
        return dbFile;
    QFile file(urlFile);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no PostgreSQL test cluster: cannot read %s", qPrintable(urlFile));
    const QString base = QString::fromUtf8(file.readLine().trimmed());
    const QString name = QStringLiteral("road_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QFileInfo(dbFile).baseName());
    QProcess psql;
    psql.start(QStringLiteral("psql"),
        {QStringLiteral("-q"), base + QStringLiteral("/postgres"), QStringLiteral("-c"),
            QStringLiteral("CREATE DATABASE %1").arg(name)});
    if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
        qFatal("cannot create the road's database: %s", psql.readAllStandardError().constData());
    return base + QLatin1Char('/') + name;
}

// Starts the server with the demo organisation in a new database; the
// server's own output when it did not come up.
QByteArray StartServer(QProcess &server, const QString &host, const QString &dbFile)
{
    server.setProgram(QStringLiteral(AUTOPOOL_SERVER_EXE));
    server.setArguments({QStringLiteral("--listen"), host, QStringLiteral("--port"), QStringLiteral("89"),
        QStringLiteral("--db"), NewDatabase(dbFile), QStringLiteral("--seed"),
        QStringLiteral(AUTOPOOL_DEMO_SEED),
        // Road tests run side by side and report no positions: no feed port to share.
        QStringLiteral("--feed-port"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    if (!server.waitForStarted())
        return "the server did not start";
    QByteArray output;
    while (!output.contains("listening on") && server.waitForReadyRead(10000))
        output += server.readAll();
    return output.contains("listening on") ? QByteArray() : output;
}

} // namespace

void RoadTest::initTestCase()
{
    net::InitTransport();
    m_dir = std::make_unique<TempWorkDir>();
    m_host = QString::fromStdString(FakeServer::defaultHost());
    const QByteArray failed = StartServer(m_server, m_host, m_dir->file(m_database));
    QVERIFY2(failed.isEmpty(), failed.constData());
}

void RoadTest::cleanupTestCase()
{
    release();
    net::RequestPool()->waitForDone();
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    m_dir.reset();
}

CurrentUser RoadTest::login(const QString &name, const QString &password)
{
    CurrentUser user;
    CLoginWnd wnd(user, m_store);
    wnd.show();
    TypeLogin(&wnd, m_host, name, password);
    clickButton(&wnd, "IDC_BTN_LG_LOGIN");
    if (!QTest::qWaitFor([&] { return wnd.result() == QDialog::Accepted; }, 15000))
        qFatal("login of %s failed", qPrintable(name));
    return user;
}
