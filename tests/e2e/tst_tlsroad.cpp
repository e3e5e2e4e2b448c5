// The client against the reference server speaking TLS: a login and an
// application with the certificate pinned or given as a file; a wrong pin or
// certificate stops the login with its own message before any request goes
// out; the web pages load over TLS only with the certificate the program trusts.
#include "PageScript.h"
#include "RoadSupport.h"
#include "app/AppPaths.h"
#include "app/IniFile.h"
#include "net/ActionClient.h"
#include "net/HttpPost.h"
#include "shell/CLoginWnd.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"
#include "web/WebModule.h"
#include "web/WebPageLoad.h"
#include "web/WebPageUrl.h"

#include <QCryptographicHash>
#include <QFile>
#include <QWebEngineView>

namespace {

// A throwaway key and certificate for host; false when openssl failed.
bool MakeCertificate(const QString &cert, const QString &key, const QString &host)
{
    QProcess openssl;
    // Makes a self-signed EC P-256 certificate valid for one day, with an unencrypted key. The
    // host is given as an IP subject alternative name.
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
            QStringLiteral("/CN=autopool-test"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:") + host, QStringLiteral("-keyout"), key,
            QStringLiteral("-out"), cert});
    // A timeout and a nonzero exit both count as failure.
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

// "AB:CD:..." as openssl prints it.
QString Fingerprint(const QString &certFile)
{
    QFile file(certFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray pem = file.readAll();
    // Drops the BEGIN line, then cuts at the END line, leaving the base64 body.
    pem = pem.mid(pem.indexOf('\n') + 1);
    pem = pem.left(pem.indexOf("-----END"));
    // simplified turns line breaks into single spaces, which are then removed before the DER bytes
    // are decoded.
    const QByteArray der = QByteArray::fromBase64(pem.simplified().replace(' ', ""));
    // Hashes the DER bytes with SHA-256 and prints them in uppercase hex with colons, e.g. bytes
    // ab cd become "AB:CD".
    return QString::fromLatin1(
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

void WriteTransport(const QString &tls, const QString &pin, const QString &cert)
{
    // Writes the three transport keys under UserInfo in the configuration file, which the logins
    // that follow read.
    IniFile ini(AppPaths::Current().configFile);
    ini.setValue(QStringLiteral("UserInfo"), QStringLiteral("Tls"), tls);
    ini.setValue(QStringLiteral("UserInfo"), QStringLiteral("TlsPin"), pin);
    ini.setValue(QStringLiteral("UserInfo"), QStringLiteral("TlsCert"), cert);
    ini.save();
}

} // namespace

// Starts the reference server with a freshly made certificate. It checks logins with a pin or a
// certificate file, wrong settings, and web pages over TLS.
class TestTlsRoad : public RoadTest {
    Q_OBJECT

public:
    TestTlsRoad() : RoadTest(QStringLiteral("tls.db")) { }

protected:
    // Makes both certificates before the server starts and sets m_cert, which the slots read. Only
    // server.crt and its key go to the server; other.crt serves as the wrong certificate. Any
    // openssl failure ends the run.
    QStringList serverOptions() override
    {
        m_cert = workFile(QStringLiteral("server.crt"));
        if (!MakeCertificate(m_cert, workFile(QStringLiteral("server.key")), m_host) ||
            !MakeCertificate(
                workFile(QStringLiteral("other.crt")), workFile(QStringLiteral("other.key")), m_host))
            qFatal("openssl could not make the test's certificates");
        return RoadTest::serverOptions() +
            QStringList {QStringLiteral("--tls-cert"), m_cert, QStringLiteral("--tls-key"),
                workFile(QStringLiteral("server.key")), QStringLiteral("--verbose")};
    }

private slots:
    void pinnedOrTrustedCertificateCarriesTheWorkflow_data();
    void pinnedOrTrustedCertificateCarriesTheWorkflow();
    void wrongCertificateStopsTheLoginBeforeAnyRequest_data();
    void wrongCertificateStopsTheLoginBeforeAnyRequest();
    void pagesLoadOnlyWithTheTrustedCertificate();

private:
    QString m_cert;
};

void TestTlsRoad::pinnedOrTrustedCertificateCarriesTheWorkflow_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("fingerprint pinned") << true;
    QTest::newRow("certificate file") << false;
}

void TestTlsRoad::pinnedOrTrustedCertificateCarriesTheWorkflow()
{
    QFETCH(bool, pinned);
    // Tls is "1" in both rows, and exactly one of pin and certificate file is filled.
    WriteTransport(
        QStringLiteral("1"), pinned ? Fingerprint(m_cert) : QString(), pinned ? QString() : m_cert);
    const CurrentUser applicant = login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    QVERIFY(applicant.ServiceUrl().startsWith(QStringLiteral("https://")));
    // The data tag keeps each row's cause distinct.
    const QString cause = QStringLiteral("加密链路 %1").arg(QTest::currentDataTag());
    QVERIFY(road::SubmitApplication(applicant, cause));
}

void TestTlsRoad::wrongCertificateStopsTheLoginBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("cert");
    QTest::newRow("another fingerprint") << Fingerprint(workFile(QStringLiteral("other.crt"))) << QString();
    QTest::newRow("not a fingerprint") << QStringLiteral("12:34") << QString();
    QTest::newRow("another certificate file") << QString() << workFile(QStringLiteral("other.crt"));
    // With neither pin nor file set, only the system authorities remain, and they do not include
    // the self-signed certificate.
    QTest::newRow("system authorities only") << QString() << QString();
}

void TestTlsRoad::wrongCertificateStopsTheLoginBeforeAnyRequest()
{
    QFETCH(QString, pin);
    QFETCH(QString, cert);
    WriteTransport(QStringLiteral("1"), pin, cert);
    // Counts request lines in the server's output before the attempt, so later requests show as a
    // difference.
    const int requestsBefore = serverOutput().count("POST /bps/");
    MessageRecorder messages;
    CurrentUser user;
    MemoryPasswordStore store;
    CLoginWnd wnd(user, store);
    wnd.show();
    TypeLogin(&wnd, m_host, QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    clickButton(&wnd, "IDC_BTN_LG_LOGIN");
    // Waits until a message box has been recorded, up to 15 seconds.
    QVERIFY(QTest::qWaitFor([&] { return !messages.texts().isEmpty(); }, 15000));
    QCOMPARE(messages.texts(), QStringList {net::msg::CertificateRejected(m_host + QStringLiteral(":89"))});
    QVERIFY(wnd.result() != QDialog::Accepted);
    // The server never saw a request: the link ended in the handshake.
    QCOMPARE(serverOutput().count("POST /bps/"), requestsBefore);
}

void TestTlsRoad::pagesLoadOnlyWithTheTrustedCertificate()
{
    WriteTransport(QStringLiteral("1"), Fingerprint(m_cert), QString());
    CurrentUser admin = login(QStringLiteral("admin"), QStringLiteral("admin123"));
    const QString rows = QStringLiteral("document.querySelectorAll('#list-vehicles tbody tr').length");
    // The view on its own, sent straight to the page: a certificate the
    // program does not trust shows no content. First, as the view remembers
    // a certificate it once took.
    web::PageSetup setup;
    setup.kind = HtmlKind::Platform;
    const QUrl target =
        web::ViewUrl(web::PageUrl(HtmlKind::Platform, m_host.toStdString(), admin.superUser().toStdString()));
    setup.findTarget = [target](QObject *, web::ShowTarget show) { show(target); };
    // Refuses every certificate offered, so the load is expected to fail.
    setup.acceptCertificate = [](const QByteArray &) { return false; };
    CHtmlDlgWnd refused(setup);
    refused.resize(800, 600);
    refused.show();
    bool finished = false, ok = true;
    // finished and ok are captured by reference and read only during this test's wait.
    connect(refused.view(), &QWebEngineView::loadFinished, this, [&](bool success) {
        finished = true;
        ok = success;
    });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, road::kPageTimeoutMs));
    QVERIFY(!ok);
    // No rows: nothing from the server reached the page.
    QCOMPARE(road::Evaluate(refused.view()->page(), rows).toInt(), 0);

    // Another pin: the probe fails its check, and the offline page shows.
    const net::TransportSecurity pinned = net::CurrentTransportSecurity();
    net::TransportSecurity other = pinned;
    // Only the pin changes, to the other certificate's, for pages created from now on.
    other.pinSha256 = Fingerprint(workFile(QStringLiteral("other.crt"))).toStdString();
    net::SetTransportSecurity(other);
    std::unique_ptr<QWidget> offline(web::CreatePage(HtmlKind::Platform, admin, nullptr));
    auto *offlinePage = qobject_cast<CHtmlDlgWnd *>(offline.get());
    QVERIFY(offlinePage);
    offlinePage->resize(800, 600);
    offlinePage->show();
    // A local-file URL means the offline page replaced the remote one.
    QTRY_VERIFY_WITH_TIMEOUT(offlinePage->view()->url().isLocalFile(), road::kPageTimeoutMs);
    // The right pin is restored before the main window opens its tab.
    net::SetTransportSecurity(pinned);

    {
        // Pinned: the administration page loads in the client's view, over TLS.
        CMainWnd main(admin);
        // With the right pin, the fourth tab's page must list its five vehicles over https.
        CHtmlDlgWnd *page = road::OpenPlatformTab(main);
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(
            road::Evaluate(page->view()->page(), rows).toInt(), 5, road::kPageTimeoutMs);
        QCOMPARE(page->view()->url().scheme(), QStringLiteral("https"));
    }
}

AUTOPOOL_GUI_TEST_MAIN(TestTlsRoad)
#include "tst_tlsroad.moc"
