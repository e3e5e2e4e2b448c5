// The web pages' logic without a web view: URLs, the probe, the offline page
// and the script scanner.
#include "FakeServer.h"
#include "net/HttpPost.h"
#include "net/TextCodec.h"
#include "web/OfflinePage.h"
#include "web/ProbeUrl.h"
#include "web/ScanScript.h"
#include "web/WebPageLoad.h"
#include "web/WebPageUrl.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest/QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// The line the probe prints to standard error when it returns 404 after a reply with some other
// status. The refused and timeout tests expect the same line with a transport error message in
// place of "No error".
const QByteArray kTrace404 = "--[.\\4.MoNetwork\\SendMsgToWeb]:90->Data Failed:No error|State:404--\n";

// Takes what is written to standard error meanwhile.
class StderrCapture {
public:
    // Redirects file descriptor 2 into a temporary file. stderr is flushed first, so earlier
    // output stays on the real stream, and dup keeps the original descriptor for restore.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    Q_DISABLE_COPY_MOVE(StderrCapture)
    QByteArray take()
    {
        // Restores before reading, which flushes what the code under test wrote, so the file holds
        // all of it.
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // m_saved is -1 once restored, so take followed by the destructor restores only once.
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    // QTemporaryFile removes its file when the capture is destroyed.
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Full URL on the fake server's default host and port 89; probeFailsOnRefusedConnection uses it
// with no server started.
std::string hostUrl(const std::string &path)
{
    return "http://" + FakeServer::defaultHost() + ":89" + path;
}

} // namespace

class TestWebCore : public QObject {
    Q_OBJECT

private slots:
    void pageUrl_data();
    void pageUrl();
    void probeTargetEncodesSpaces();
    void trustedCertificates_data();
    void trustedCertificates();

    void statusLine_data();
    void statusLine();
    void probeStatus_data();
    void probeStatus();
    void probeSendsPlainGet();
    void probeFailsOnRefusedConnection();
    void probeGivesUpOnSilentServer();

    void offlinePageBytes_data();
    void offlinePageBytes();
    void offlinePageReplacesFile();
    void offlinePageUnwritable_data();
    void offlinePageUnwritable();

    void scanFunctions_data();
    void scanFunctions();
    void scanLeavesRestOfText();
};

void TestWebCore::pageUrl_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("superUser");
    QTest::addColumn<QByteArray>("url");

    // The host is passed in as text, so these rows need no server.
    const QByteArray stats = "http://10.1.2.3:89/webstatic/jsp/login/loginx.jsp?uName=";
    const QByteArray map = "http://10.1.2.3:89/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp?uName=";
    QTest::newRow("stats, name only") << 1 << "alice" << stats + "alice&uType=kqz";
    QTest::newRow("stats, name and password") << 1 << "alice_pw1" << stats + "alice&uPass=pw1&uType=kqz";
    // Every piece after the first underscore becomes its own uPass: "a_b_c" gives
    // uName=a&uPass=b&uPass=c.
    QTest::newRow("stats, two underscores") << 1 << "a_b_c" << stats + "a&uPass=b&uPass=c&uType=kqz";
    QTest::newRow("stats, Chinese") << 1 << "张三_密码"
                                    << stats + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=kqz";
    // Spaces become %20 in both the name and the password.
    QTest::newRow("stats, spaces") << 1 << "a b_p w" << stats + "a%20b&uPass=p%20w&uType=kqz";
    QTest::newRow("map, name only") << 2 << "alice" << map + "alice&uType=100";
    QTest::newRow("map, name and password") << 2 << "alice_pw1" << map + "alice&uPass=pw1&uType=100";
    QTest::newRow("map, two underscores") << 2 << "a_b_c" << map + "a&uPass=b&uPass=c&uType=100";
    QTest::newRow("map, Chinese") << 2 << "张三_密码"
                                  << map + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=100";
    QTest::newRow("map, spaces") << 2 << "a b_p w" << map + "a%20b&uPass=p%20w&uType=100";
}

void TestWebCore::pageUrl()
{
    QFETCH(int, kind);
    QFETCH(QString, superUser);
    QFETCH(QByteArray, url);
    QCOMPARE(QByteArray::fromStdString(
                 web::PageUrl(static_cast<HtmlKind>(kind), "10.1.2.3", superUser.toStdString())),
        url);
}

void TestWebCore::probeTargetEncodesSpaces()
{
    // ProbeTarget escapes only spaces: the Chinese character stays raw, whereas PageUrl
    // percent-encodes it.
    QCOMPARE(web::ProbeTarget("http://h:89/a?uName=a b&uPass=张 w"),
        std::string("http://h:89/a?uName=a%20b&uPass=张%20w"));
}

void TestWebCore::trustedCertificates_data()
{
    // Three stand-in certificates by name; the check looks at their bytes' digest only.
    QTest::addColumn<QString>("pin"); // "a": a's fingerprint as openssl prints it
    QTest::addColumn<QString>("file"); // names of the certificates in the file
    // Which of the certificates a, b and c the resulting check must accept.
    QTest::addColumn<QString>("accepted");
    QTest::newRow("pin as openssl prints it") << "a"
                                              << ""
                                              << "a";
    QTest::newRow("pin in lower case without colons") << "a-plain"
                                                      << ""
                                                      << "a";
    // A pin that is not a fingerprint makes the check accept none of the three.
    QTest::newRow("pin that is no fingerprint") << "12:34"
                                                << ""
                                                << "";
    QTest::newRow("certificates in the file") << ""
                                              << "ab"
                                              << "ab";
    // With both a pin and a file, only the pin's certificate is accepted; b from the file is
    // refused.
    QTest::newRow("the pin wins over the file") << "a"
                                                << "b"
                                                << "a";
    QTest::newRow("neither: the view's own check only") << ""
                                                        << ""
                                                        << "";
}

void TestWebCore::trustedCertificates()
{
    QFETCH(QString, pin);
    QFETCH(QString, file);
    QFETCH(QString, accepted);
    // Certificate bytes are "certificate " followed by the name. The check works on their digest
    // only, so they need not parse as certificates.
    const auto der = [](QChar name) { return QByteArray("certificate ") + name.toLatin1(); };
    // SHA-256 of a's bytes. toHex(':') in upper case gives the colon-separated form, and plain
    // toHex gives the lower-case form without colons.
    const QByteArray digestA = QCryptographicHash::hash(der(u'a'), QCryptographicHash::Sha256);
    net::TransportSecurity security;
    security.tls = true;
    if (pin == QLatin1String("a"))
        security.pinSha256 = digestA.toHex(':').toUpper().toStdString();
    else if (pin == QLatin1String("a-plain"))
        security.pinSha256 = digestA.toHex().toStdString();
    else
        security.pinSha256 = pin.toStdString();
    QTemporaryDir dir;
    if (!file.isEmpty()) {
        QFile pem(dir.filePath(QStringLiteral("trusted.pem")));
        QVERIFY(pem.open(QIODevice::WriteOnly));
        // Each named certificate becomes one PEM block around the base64 of its bytes.
        for (QChar name : file)
            pem.write(
                "-----BEGIN CERTIFICATE-----\n" + der(name).toBase64() + "\n-----END CERTIFICATE-----\n");
        security.caFile = pem.fileName().toStdString();
    }
    const auto trusted = web::TrustedCertificates(security);
    // All three names are checked in every row, so a certificate that is not listed must be
    // refused too.
    for (QChar name : QStringLiteral("abc"))
        QVERIFY2(trusted(der(name)) == accepted.contains(name), qPrintable(QString(name)));
}

void TestWebCore::statusLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // ApplyStatusLine takes the status from a line that starts with an HTTP version and otherwise
    // returns the value passed in; a parsed status of zero or below gives 404. The "Via" row shows
    // that a version later in the line does not count.
    QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1 200 OK\r\n") << 404 << 200;
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 204 No Content\r\n") << 404 << 204;
    QTest::newRow("zero") << QByteArray("HTTP/1.1 0 Zero\r\n") << 200 << 404;
    QTest::newRow("negative") << QByteArray("HTTP/1.1 -5 Odd\r\n") << 200 << 404;
    QTest::newRow("other header") << QByteArray("Content-Type: text/html\r\n") << 200 << 200;
    QTest::newRow("version inside a header") << QByteArray("Via: HTTP/1.1 proxy\r\n") << 200 << 200;
    QTest::newRow("blank line") << QByteArray("\r\n") << 200 << 200;
}

void TestWebCore::statusLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, before);
    QFETCH(int, after);
    QCOMPARE(web::ApplyStatusLine(line.toStdString(), before), after);
}

void TestWebCore::probeStatus_data()
{
    QTest::addColumn<int>("served");
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("trace");
    // 200 and 204 come back as they are; 302, 404 and 500 all become 404 and print the trace.
    QTest::newRow("200") << 200 << QByteArray() << 200 << QByteArray();
    QTest::newRow("204") << 204 << QByteArray() << 204 << QByteArray();
    QTest::newRow("302 not followed") << 302 << QByteArray("Location: /elsewhere\r\n") << 404 << kTrace404;
    QTest::newRow("404") << 404 << QByteArray() << 404 << kTrace404;
    QTest::newRow("500") << 500 << QByteArray() << 404 << kTrace404;
}

void TestWebCore::probeStatus()
{
    QFETCH(int, served);
    QFETCH(QByteArray, extraHeaders);
    QFETCH(int, status);
    QFETCH(QByteArray, trace);

    FakeServer server;
    QVERIFY(server.start());
    FakeServer::Reply reply;
    reply.status = served;
    reply.body = "<html>page</html>";
    reply.extraHeaders = extraHeaders.toStdString();
    // One queued reply, for the single request the probe makes.
    server.enqueue(reply);

    StderrCapture err;
    // The probe reports every failure as 404, so callers see a single failure code.
    QCOMPARE(web::ProbeUrl(hostUrl("/page"), "QTRX", 5), status);
    QCOMPARE(err.take(), trace);
    // Exactly one request: even a 302 is not followed.
    QCOMPARE(server.requestCount(), size_t(1));
}

void TestWebCore::probeSendsPlainGet()
{
    FakeServer server;
    QVERIFY(server.start());
    const std::string url = web::PageUrl(HtmlKind::Statistics, server.host(), "ab_c d");
    QCOMPARE(web::ProbeUrl(web::ProbeTarget(url), "QTRX", 5), 200);
    QCOMPARE(server.requestCount(), size_t(1));
    // The request as sent: GET with the path and query, HTTP/1.1, and only the Host, User-Agent
    // and Accept headers, with no body.
    QCOMPARE(QByteArray::fromStdString(server.lastRequest().head),
        "GET /webstatic/jsp/login/loginx.jsp?uName=ab&uPass=c%20d&uType=kqz HTTP/1.1\r\nHost: " +
            QByteArray::fromStdString(server.host()) + ":89\r\nUser-Agent: QTRX\r\nAccept: */*\r\n\r\n");
}

void TestWebCore::probeFailsOnRefusedConnection()
{
    // Nothing listens on this test's address.
    StderrCapture err;
    // No server is started, so connecting fails; the probe gives 404 and the trace names the
    // connection error.
    QCOMPARE(web::ProbeUrl(hostUrl("/page"), "QTRX", 5), 404);
    QCOMPARE(err.take(),
        QByteArray(
            "--[.\\4.MoNetwork\\SendMsgToWeb]:90->Data Failed:Couldn't connect to server|State:404--\n"));
}

void TestWebCore::probeGivesUpOnSilentServer()
{
    FakeServer server;
    QVERIFY(server.start());
    FakeServer::Reply silent;
    silent.stall = true;
    server.enqueue(silent);
    StderrCapture err;
    // The extra argument, 1 here, lets the probe give up on the stalled reply; the trace names the
    // timeout.
    QCOMPARE(web::ProbeUrl(hostUrl("/page"), "QTRX", 5, 1), 404);
    QCOMPARE(err.take(),
        QByteArray("--[.\\4.MoNetwork\\SendMsgToWeb]:90->Data Failed:Timeout was reached|State:404--\n"));
}

void TestWebCore::offlinePageBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("gbk");
    QTest::addColumn<QString>("heading");
    // The statistics and platform pages are UTF-8, while the map page declares GB2312 and is
    // stored in GBK.
    QTest::newRow("stats") << 1 << QByteArray("<html><head><meta charset=\"utf-8\">") << false
                           << QStringLiteral("<h1>统计报表暂时打不开</h1>");
    QTest::newRow("map") << 2
                         << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                       "charset=GB2312\" />")
                         << true << QStringLiteral("<h1>地图监控暂时打不开</h1>");
    QTest::newRow("platform") << 3 << QByteArray("<html><head><meta charset=\"utf-8\">") << false
                              << QStringLiteral("<h1>平台管理暂时打不开</h1>");
}

// The page keeps its old text and, for the map, its GB2312 head; around it a
// title, what happened and that it retries.
void TestWebCore::offlinePageBytes()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, head);
    QFETCH(bool, gbk);
    QFETCH(QString, heading);

    const std::string bytes = web::OfflinePage(static_cast<HtmlKind>(kind));
    QVERIFY(QByteArray::fromStdString(bytes).startsWith(head));
    if (gbk) {
        // The old text in GBK, byte for byte.
        QVERIFY(QByteArray::fromStdString(bytes).contains(
            "\xc2\xed\xb5\xa4\xa3\xac\xce\xaa\xba\xce\xcd\xf8\xc2\xe7\xd3\xd6\xb2\xbb\xcd\xa8\xc1\xcb"
            "\xa3\xbf\xbb\xb9\xb2\xbb\xbf\xec\xc8\xa5\xb2\xe9\xa1\xad\xa1\xad"));
    }
    // The map page is converted to UTF-8 first, so the text checks below compare within a single
    // encoding.
    const QString text = QString::fromStdString(gbk ? net::GbkToUtf8(bytes) : bytes);
    QVERIFY(text.endsWith(QLatin1String("</html>")));
    // Exactly one </head>: adding the title and the rest does not duplicate the head.
    QCOMPARE(text.count(QLatin1String("</head>")), 1);
    QVERIFY(text.contains(QStringLiteral("<title>网络不通</title>")));
    QVERIFY(text.contains(heading));
    QVERIFY(text.contains(QStringLiteral("<p>马丹，为何网络又不通了？还不快去查……</p>")));
    QVERIFY(text.contains(QStringLiteral("每 30 秒自动重试")));
    // Nothing from outside: the network is down.
    QVERIFY(!text.contains(QLatin1String("://")));
}

void TestWebCore::offlinePageReplacesFile()
{
    QTemporaryDir dir;
    // The offline page's file is index.html in the given directory.
    const QString path = dir.filePath(QStringLiteral("index.html"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A 4096-byte file is already there. The final content must equal the statistics page exactly,
    // so no bytes of the old file or of the map page may remain.
    old.write(QByteArray(4096, 'x'));
    old.close();

    // The map page is written and then the statistics page into the same place; the second
    // replaces the first.
    QVERIFY(web::WriteOfflinePage(HtmlKind::Map, dir.path()));
    QVERIFY(web::WriteOfflinePage(HtmlKind::Statistics, dir.path()));
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), QByteArray::fromStdString(web::OfflinePage(HtmlKind::Statistics)));
    // OfflinePagePath gives the absolute path of index.html in that directory.
    QCOMPARE(
        web::OfflinePagePath(dir.path()), QDir(dir.path()).absoluteFilePath(QStringLiteral("index.html")));
}

void TestWebCore::offlinePageUnwritable_data()
{
    QTest::addColumn<QString>("blocker");
    // Tests run as root, so permissions alone would not stop the write.
    QTest::newRow("directory is a file") << QString();
    // With index.html already a directory, the file cannot be created even though its directory
    // exists.
    QTest::newRow("index.html is a directory") << QStringLiteral("index.html");
}

void TestWebCore::offlinePageUnwritable()
{
    QFETCH(QString, blocker);
    QTemporaryDir tmp;
    QString dir;
    if (blocker.isEmpty()) {
        // A plain file where the directory should be, so it cannot hold index.html; the QFile
        // opened here leaves it empty.
        dir = tmp.filePath(QStringLiteral("plain-file"));
        QFile f(dir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        dir = tmp.path();
        QVERIFY(QDir(dir).mkdir(blocker));
    }
    // The write reports failure with false, and afterwards no regular file exists at the page's
    // path.
    QVERIFY(!web::WriteOfflinePage(HtmlKind::Map, dir));
    QVERIFY(!QFileInfo(web::OfflinePagePath(dir)).isFile());
}

void TestWebCore::scanFunctions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("found");

    // Each hit is recorded as name(params), with the parameters joined by commas and the spaces
    // around them dropped.
    QTest::newRow("one") << "function add(a, b) { return a + b; }" << QStringList {"add(a,b)"};
    QTest::newRow("several, in order")
        << "var n = 1;\nfunction first() {}\r\n\tfunction second(x)\n{ return x; }"
        << QStringList {"first()", "second(x)"};
    QTest::newRow("commented-out function")
        << "/* function old(x) { } */\nfunction fresh(y) {}" << QStringList {"fresh(y)"};
    QTest::newRow("comment without spaces")
        << "/*function old(x){}*/ function fresh() {}" << QStringList {"fresh()"};
    QTest::newRow("anonymous function skipped")
        << "var f = function (a) { };\nfunction g(b,c) {}" << QStringList {"g(b,c)"};
    // An empty piece between commas ends the parameter list: "h(a,,b)" gives only a.
    QTest::newRow("empty piece ends parameters") << "function h(a,,b) {}" << QStringList {"h(a)"};
    QTest::newRow("parameters over lines") << "function\tk(\r\n  a,\r\n  b)" << QStringList {"k(a,b)"};
    QTest::newRow("none") << "var x = 1; // no functions" << QStringList();
    // An unclosed comment hides everything after it, so nothing is found.
    QTest::newRow("unclosed comment") << "/* function old() {}" << QStringList();
}

void TestWebCore::scanFunctions()
{
    QFETCH(QString, script);
    QFETCH(QStringList, found);

    QStringList listed;
    // params starts with a stale entry, so the test shows that each scan replaces it and that the
    // last, empty scan clears it.
    QStringList params {"stale"};
    for (QString name = web::ScanScriptFunction(script, params); !name.isEmpty();
         name = web::ScanScriptFunction(script, params)) {
        listed << name + '(' + params.join(',') + ')';
        // Bounds the loop: a scanner that kept returning names fails here instead of hanging.
        QVERIFY(listed.size() <= found.size());
    }
    QCOMPARE(listed, found);
    QVERIFY(params.isEmpty());
    // A scan that finds nothing consumes the rest of the text.
    QVERIFY(script.isEmpty());
}

void TestWebCore::scanLeavesRestOfText()
{
    QString script = QStringLiteral("function a(x) { go(); } function b() {}");
    QStringList params;
    QCOMPARE(web::ScanScriptFunction(script, params), QStringLiteral("a"));
    QCOMPARE(params, QStringList {"x"});
    // After a match the text is cut just past the parameter list, so the next scan starts at the
    // body.
    QCOMPARE(script, QStringLiteral(" { go(); } function b() {}"));
}

QTEST_GUILESS_MAIN(TestWebCore)
#include "tst_webcore.moc"
