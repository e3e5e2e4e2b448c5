// The transport and the action path, as the server sees them.
#include "FakeServer.h"
#include "net/ActionClient.h"
#include "net/HttpPost.h"
#include "net/TextCodec.h"

#include <QtTest/QTest>

#include <thread>

using net::ActionClient;
using net::ActionReply;
using Status = net::ActionReply::Status;

// Runs net::HttpPost and ActionClient against one FakeServer on port 89 of a loopback host; every
// slot shares that server's reply queue and request log, so each test queues its replies before
// calling and reads lastRequest() after.
class TestHttpPost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sendsExactRequestBytes();
    void repliesByStatus_data();
    void repliesByStatus();
    void chineseTextBothWays();
    void longBodyHasNoExpectHeader();
    void badUrlsSendNothing_data();
    void badUrlsSendNothing();
    void refusedConnectionIsEmpty();
    void stalledServerGivesUp();
    void failedLinkSaysWhich_data();
    void failedLinkSaysWhich();
    void reusesConnectionAndReopensClosedOne();
    void sessionCookieGoesWithLaterCalls();
    void tlsToAPlainServerSendsNothingInClear();

    void actionUrlAndBody();
    void replyEnvelope_data();
    void replyEnvelope();
    void urlEncode_data();
    void urlEncode();
    void gbkRoundTrip();
    void utf8Validation_data();
    void utf8Validation();
    void percentEncode_data();
    void percentEncode();

private:
    std::string url(const std::string &path) const { return "http://" + m_server.host() + ":89" + path; }
    FakeServer m_server;
};

// Transport setup runs once before any test; if the fake server cannot take its address and port,
// the message is reported and the other tests do not run.
void TestHttpPost::initTestCase()
{
    net::InitTransport();
    QVERIFY2(m_server.start(), "the fake server needs a loopback address and port 89");
}

// Runs after each test function. It clears queued replies and recorded requests, and forgets any
// session cookie so it can't appear in a later test's headers. It also restores default transport
// security, so TLS left on by one test can't make later plain http calls return empty.
void TestHttpPost::cleanup()
{
    m_server.reset();
    net::ForgetSessionCookies();
    net::SetTransportSecurity({});
}

// The request must carry exactly these four header lines, in this order and nothing more, and the
// body byte for byte; this body is 20 bytes, so the last line reads Content-Length: 20.
void TestHttpPost::sendsExactRequestBytes()
{
    m_server.enqueue(R"({"backState":true})");
    const std::string body = "{\n   \"gpsid\" : 12\n}\n";
    const std::string reply = net::HttpPost(url("/bps/login"), body, 60, net::kActionHeaders);
    QCOMPARE(reply, std::string(R"({"backState":true})"));

    const auto req = m_server.lastRequest();
    QCOMPARE(req.method, std::string("POST"));
    QCOMPARE(req.path, std::string("/bps/login"));
    const std::vector<std::string> expected = {
        "Host: " + m_server.host() + ":89",
        "User-Agent: QTRX",
        "Content-Type: text/html",
        "Content-Length: " + std::to_string(body.size()),
    };
    QCOMPARE(req.headerLines, expected);
    QCOMPARE(req.body, body);
}

// Only the 2xx rows yield the body; 302, 404 and 500 give an empty string even with a body, so
// through HttpPost a failed status looks like an empty reply. One trailing line feed is cut, while
// a line feed inside the body stays.
void TestHttpPost::repliesByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("200 one line") << 200 << QByteArray("{\"a\":1}") << QByteArray("{\"a\":1}");
    QTest::newRow("200 trailing line feed dropped")
        << 200 << QByteArray("{\"a\":1}\n") << QByteArray("{\"a\":1}");
    QTest::newRow("200 lines kept") << 200 << QByteArray("[1,\n2]") << QByteArray("[1,\n2]");
    QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray();
    QTest::newRow("302") << 302 << QByteArray("moved") << QByteArray();
    QTest::newRow("404 with body") << 404 << QByteArray("{\"a\":1}") << QByteArray();
    QTest::newRow("500 with body") << 500 << QByteArray("{\"a\":1}") << QByteArray();
}

void TestHttpPost::repliesByStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    FakeServer::Reply r;
    r.status = status;
    r.body = sent.toStdString();
    m_server.enqueue(r);
    const std::string reply = net::HttpPost(url("/bps/x"), "{}\n", 60, net::kActionHeaders);
    QCOMPARE(QByteArray::fromStdString(reply), expected);
}

// The body goes out as the same UTF-8 bytes the source literal holds, with no conversion to
// another encoding, and the UTF-8 reply comes back unchanged.
void TestHttpPost::chineseTextBothWays()
{
    m_server.enqueue(R"({"result":"添加成功"})");
    const std::string body = "{\n   \"name\" : \"张三\"\n}\n";
    const std::string reply = net::HttpPost(url("/bps/x"), body, 60, net::kActionHeaders);
    QCOMPARE(m_server.lastRequest().body, std::string("{\n   \"name\" : \"\xE5\xBC\xA0\xE4\xB8\x89\"\n}\n"));
    QCOMPARE(QString::fromStdString(reply), QStringLiteral(R"({"result":"添加成功"})"));
}

// A 5000-byte body must go out in one request with no Expect header, and the server must receive
// all of it.
void TestHttpPost::longBodyHasNoExpectHeader()
{
    m_server.enqueue("{}");
    const std::string body(5000, 'x');
    net::HttpPost(url("/bps/x"), body, 60, net::kActionHeaders);
    const auto req = m_server.lastRequest();
    QVERIFY(!req.headers.count("expect"));
    QCOMPARE(req.body, body);
}

// %1 is replaced by the fake server's host at run time; the https row counts as bad because
// cleanup() leaves TLS off.
void TestHttpPost::badUrlsSendNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no scheme") << QStringLiteral("%1:89/bps/login");
    QTest::newRow("https") << QStringLiteral("https://%1:89/bps/login");
    QTest::newRow("ftp") << QStringLiteral("ftp://%1:89/bps/login");
    QTest::newRow("no host") << QStringLiteral("http://:89/bps/login");
    QTest::newRow("scheme only") << QStringLiteral("http://");
    QTest::newRow("empty") << QString();
}

// Each bad address gives an empty string and no request reaches the server, so the address is
// rejected before anything is sent.
void TestHttpPost::badUrlsSendNothing()
{
    QFETCH(QString, address);
    const std::string u = address.contains(QLatin1String("%1"))
        ? address.arg(QString::fromStdString(m_server.host())).toStdString()
        : address.toStdString();
    QCOMPARE(net::HttpPost(u, "{}", 60, net::kActionHeaders), std::string());
    QCOMPARE(m_server.requestCount(), size_t(0));
}

// With TLS on, MakeServiceUrl switches the scheme to https and keeps port 89 and the ###
// placeholder. A login carrying a password must then end as Status::Empty with Failure::Tls. The
// zero request count shows none of it reached the server as plain HTTP.
void TestHttpPost::tlsToAPlainServerSendsNothingInClear()
{
    net::TransportSecurity tls;
    tls.tls = true;
    net::SetTransportSecurity(tls);
    const ActionClient client(net::MakeServiceUrl(m_server.host()), 1);
    QCOMPARE(client.serviceUrl(), "https://" + m_server.host() + ":89/bps/###");
    net::ActionTexts texts;
    // The empty-reply text is set, yet the expected message is the TLS one: a handshake failure's
    // own message wins over the page's text for an empty reply.
    texts.empty = net::msg::ConnectFailed;
    Json::Value login(Json::objectValue);
    login["passWord"] = "secret";
    // The fake server speaks plain HTTP only: the handshake fails.
    const ActionReply reply = client.call("login", login, texts);
    QCOMPARE(reply.status, Status::Empty);
    QCOMPARE(reply.message, std::optional(net::msg::TlsFailed(client.server())));
    QCOMPARE(reply.failure, net::Failure::Tls);
    // Nor does a plain address go out while TLS is on.
    QCOMPARE(net::HttpPost(url("/bps/login"), "{}", 60, net::kActionHeaders), std::string());
    QCOMPARE(m_server.requestCount(), size_t(0));
}

void TestHttpPost::refusedConnectionIsEmpty()
{
    // Nothing listens on port 89 of this address.
    QCOMPARE(net::HttpPost("http://127.0.0.254:89/bps/login", "{}", 60, net::kActionHeaders), std::string());
}

// The server takes the request, as the count of one shows, but never answers; the last argument, 1
// here, bounds how long the silent server is waited on before the call gives up with an empty
// string.
void TestHttpPost::stalledServerGivesUp()
{
    FakeServer::Reply r;
    r.stall = true;
    m_server.enqueue(r);
    const std::string reply = net::HttpPostWithStall(url("/bps/x"), "{}", 60, net::kActionHeaders, 1);
    QCOMPARE(reply, std::string());
    QCOMPARE(m_server.requestCount(), size_t(1));
}

namespace {
// The page's texts: its own, quiet on an empty reply, quiet on a failed link,
// its own words for an unreachable server.
constexpr int Page = 0, QuietOnEmpty = 1, QuietLink = 2, OwnUnreachable = 3;
} // namespace

// Each row sets where the call goes, what the server sends, whether it stalls, which texts the
// page uses, and the expected Failure and message. Refused rows use port 1, where nothing listens.
// %1 in a message becomes host:port.
void TestHttpPost::failedLinkSaysWhich_data()
{
    QTest::addColumn<bool>("refused"); // nothing listens where the call goes
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message"); // %1 is the server, "<none>" when no box
    using F = net::Failure;
    const QString none = QStringLiteral("<none>");
    const QString unreachable = QStringLiteral("无法连接服务器 %1，请检查服务器地址和网络。");
    const QString refused = QStringLiteral("服务器 %1 拒绝了请求（HTTP 500）。");
    // A refused link is Unreachable with the unreachable wording even when the page is quiet on
    // empty replies; only the page's own unreachable text replaces it, and quietLink drops the
    // message box.
    QTest::newRow("refused") << true << 0 << QByteArray() << false << Page << int(F::Unreachable)
                             << unreachable;
    QTest::newRow("refused, page quiet on empty")
        << true << 0 << QByteArray() << false << QuietOnEmpty << int(F::Unreachable) << unreachable;
    QTest::newRow("refused, page's own words") << true << 0 << QByteArray() << false << OwnUnreachable
                                               << int(F::Unreachable) << QStringLiteral("连接服务器失败！");
    QTest::newRow("refused, background check")
        << true << 0 << QByteArray() << false << QuietLink << int(F::Unreachable) << none;
    // A stall past the one-second limit set below is TimedOut, and its message names that limit; a
    // 500 is HttpStatus although its body alone would read as success.
    QTest::newRow("never answers") << false << 200 << QByteArray("{}") << true << Page << int(F::TimedOut)
                                   << QStringLiteral("服务器 %1 响应太慢，1 秒内没有回复。");
    QTest::newRow("HTTP 500") << false << 500 << QByteArray(R"({"backState":true})") << false << Page
                              << int(F::HttpStatus) << refused;
    // How a server without the action answers: quiet where an empty reply is.
    QTest::newRow("HTTP 404, page quiet on empty")
        << false << 404 << QByteArray() << false << QuietOnEmpty << int(F::HttpStatus) << none;
    // A 200 with no body is EmptyBody with the empty-reply text; an unparsable body is
    // Failure::None, since the link worked, but still gets the unreadable-format text.
    QTest::newRow("empty") << false << 200 << QByteArray() << false << Page << int(F::EmptyBody)
                           << QStringLiteral("获取数据失败!");
    QTest::newRow("garbage") << false << 200 << QByteArray("<html>") << false << Page << int(F::None)
                             << QStringLiteral("接受服务器数据格式错误!");
}

void TestHttpPost::failedLinkSaysWhich()
{
    QFETCH(bool, refused);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, stall);
    QFETCH(int, texts);
    QFETCH(int, failure);
    QFETCH(QString, message);
    FakeServer::Reply r;
    r.status = status;
    r.body = body.toStdString();
    r.stall = stall;
    m_server.enqueue(r);
    // The same host:port string fills %1 in the expected message, so the message must name the
    // server as the call addressed it.
    const std::string server = m_server.host() + (refused ? ":1" : ":89");
    // The 12 passed here reappears as gpsid 12 in the sent body checked below.
    ActionClient client("http://" + server + "/bps/###", 12);
    client.setStallSeconds(1);
    net::ActionTexts t;
    // With no empty-reply text, an empty reply or a 404 shows no message, as the QuietOnEmpty rows
    // expect.
    if (texts == QuietOnEmpty)
        t.empty.reset();
    t.quietLink = texts == QuietLink;
    if (texts == OwnUnreachable)
        t.unreachable = QStringLiteral("连接服务器失败！");

    Json::Value members(Json::objectValue);
    members["mpoid"] = 5;
    const ActionReply reply = client.call("empFindAll", members, t);
    QCOMPARE(int(reply.failure), failure);
    QVERIFY(!reply.ok());
    const QString expected =
        message.contains(QLatin1String("%1")) ? message.arg(QString::fromStdString(server)) : message;
    QCOMPARE(reply.message.value_or(QStringLiteral("<none>")), expected);
    // neverSent holds only on refused rows, since a stall or bad status still means the request
    // went out; linkFailed is false only on the unparsable-body row.
    QCOMPARE(reply.neverSent(), refused);
    QCOMPARE(reply.linkFailed(), failure != int(net::Failure::None));
    // What went out is the same whatever came back.
    if (!refused)
        QCOMPARE(m_server.lastRequest().body, std::string("{\n   \"gpsid\" : 12,\n   \"mpoid\" : 5\n}\n"));
}

// Keep-alive lets calls share a connection, and the third reply asks the server to close after it.
// Counts are taken as differences from before, since earlier tests opened connections of their
// own.
void TestHttpPost::reusesConnectionAndReopensClosedOne()
{
    m_server.setKeepAlive(true);
    FakeServer::Reply closing;
    closing.body = "2";
    closing.closeAfter = true;
    m_server.enqueue("0");
    m_server.enqueue("1");
    m_server.enqueue(closing);
    m_server.enqueue("3");
    m_server.enqueue("4");
    const int before = m_server.connectionCount();
    for (int i = 0; i < 5; ++i) {
        const std::string body = "{\n   \"n\" : " + std::to_string(i) + "\n}\n";
        // Each call must get the reply queued for it, so the numbers also show replies stay in
        // order across the reopened connection.
        QCOMPARE(net::HttpPost(url("/bps/x"), body, 60, net::kActionHeaders), std::to_string(i));
        // Every call's bytes as on a connection of its own.
        const auto req = m_server.lastRequest();
        QCOMPARE(req.head,
            "POST /bps/x HTTP/1.1\r\nHost: " + m_server.host() +
                ":89\r\nUser-Agent: QTRX\r\n"
                "Content-Type: text/html\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
        QCOMPARE(req.body, body);
    }
    // One connection for the first three calls; the server closed it after
    // the third, and the next call opened another.
    QCOMPARE(m_server.connectionCount() - before, 2);
    QCOMPARE(m_server.requestCount(), size_t(5));
}

// Login's Set-Cookie is kept for the whole process. A later call, even from another thread, sends
// only the name=value pair, without Path, Max-Age or HttpOnly, between Content-Type and
// Content-Length.
void TestHttpPost::sessionCookieGoesWithLaterCalls()
{
    FakeServer::Reply signedIn;
    signedIn.body = R"({"backState":true})";
    signedIn.extraHeaders = "Set-Cookie: APSESSION=0a1b2c; Path=/; Max-Age=86400; HttpOnly\r\n";
    m_server.enqueue(signedIn);
    const std::string body = "{\n   \"gpsid\" : 1\n}\n";
    QVERIFY(!net::HttpPost(url("/bps/login"), body, 60, net::kActionHeaders).empty());

    // Any thread's later call carries it, and nothing else changes in the request.
    std::thread([&] { net::HttpPost(url("/bps/empFindAll"), body, 60, net::kActionHeaders); }).join();
    const std::vector<std::string> expected = {
        "Host: " + m_server.host() + ":89",
        "User-Agent: QTRX",
        "Content-Type: text/html",
        "Cookie: APSESSION=0a1b2c",
        "Content-Length: " + std::to_string(body.size()),
    };
    QCOMPARE(m_server.lastRequest().headerLines, expected);
    QCOMPARE(m_server.lastRequest().body, body);

    // Once cookies are forgotten, the next call carries no Cookie header at all.
    net::ForgetSessionCookies();
    net::HttpPost(url("/bps/empFindAll"), body, 60, net::kActionHeaders);
    QVERIFY(!m_server.lastRequest().headers.count("cookie"));
}

// The action name takes the place of ### in the service URL. The body gets gpsid 12 added and
// lists members in key order; Gpsid::Omit leaves gpsid out.
void TestHttpPost::actionUrlAndBody()
{
    const ActionClient client(net::MakeServiceUrl(m_server.host()), 12);
    QCOMPARE(client.url("empFindAll"), "http://" + m_server.host() + ":89/bps/empFindAll");

    Json::Value members(Json::objectValue);
    members["mpoid"] = 5;
    m_server.enqueue(R"({"backState":true,"emp":[]})");
    const ActionReply r = client.call("empFindAll", members, net::ActionTexts());
    QVERIFY(r.ok());
    const auto req = m_server.lastRequest();
    QCOMPARE(req.path, std::string("/bps/empFindAll"));
    // Members sorted: "gpsid" first although it was added last.
    QCOMPARE(req.body, std::string("{\n   \"gpsid\" : 12,\n   \"mpoid\" : 5\n}\n"));

    Json::Value login(Json::objectValue);
    login["name"] = "u";
    login["passWord"] = "p";
    QCOMPARE(client.body(login, net::Gpsid::Omit),
        std::string("{\n   \"name\" : \"u\",\n   \"passWord\" : \"p\"\n}\n"));
}

// interpret() needs no server. Empty text is Empty and unparsable text is Unreadable. A backState
// of true, 1 or even "no" is Ok. A false or absent backState is Refused, with result as the
// message when it is text and an empty message when it is not.
void TestHttpPost::replyEnvelope_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("quietWhenNoMembers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // "<none>" when no box
    const QString none = QStringLiteral("<none>");
    QTest::newRow("empty") << QByteArray() << true << int(Status::Empty) << QStringLiteral("获取数据失败!");
    QTest::newRow("not json") << QByteArray("<html>") << true << int(Status::Unreadable)
                              << QStringLiteral("接受服务器数据格式错误!");
    QTest::newRow("true") << QByteArray(R"({"backState":true})") << true << int(Status::Ok) << none;
    QTest::newRow("true as 1") << QByteArray(R"({"backState":1})") << true << int(Status::Ok) << none;
    QTest::newRow("true as text") << QByteArray(R"({"backState":"no"})") << true << int(Status::Ok) << none;
    QTest::newRow("comments allowed")
        << QByteArray("// ok\n{\"backState\":true}") << true << int(Status::Ok) << none;
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"无权限"})") << true
                             << int(Status::Refused) << QStringLiteral("无权限");
    QTest::newRow("no backState") << QByteArray(R"({"result":"x"})") << true << int(Status::Refused)
                                  << QStringLiteral("x");
    QTest::newRow("refused, result not text")
        << QByteArray(R"({"backState":false,"result":[1]})") << true << int(Status::Refused) << QString();
    // An empty object or a bare number is NoMembers with no message while quietWhenNoMembers is
    // set; with it cleared, {} becomes a refusal with an empty message.
    QTest::newRow("no members, quiet") << QByteArray("{}") << true << int(Status::NoMembers) << none;
    QTest::newRow("no members, refusal") << QByteArray("{}") << false << int(Status::Refused) << QString();
    QTest::newRow("top level number") << QByteArray("3") << true << int(Status::NoMembers) << none;
}

void TestHttpPost::replyEnvelope()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, quietWhenNoMembers);
    QFETCH(int, status);
    QFETCH(QString, message);
    net::ActionTexts texts;
    texts.quietWhenNoMembers = quietWhenNoMembers;
    const ActionReply r = ActionClient::interpret(reply.toStdString(), texts, net::ReplyForm::Envelope);
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.message.value_or(QStringLiteral("<none>")), message);
}

// UrlEncode escapes only non-ASCII bytes and the space, leaving & ? / + % = untouched, so it fits
// an already assembled query: 张 becomes %E5%BC%A0 and the space %20.
void TestHttpPost::urlEncode_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("chinese and space") << QByteArray("张 a&b") << QByteArray("%E5%BC%A0%20a&b");
    QTest::newRow("ascii untouched") << QByteArray("admin&uPass=x?/+%=") << QByteArray("admin&uPass=x?/+%=");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestHttpPost::urlEncode()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(net::UrlEncode(in.toStdString())), out);
}

// The GBK output is checked on its first two bytes and must not pass as UTF-8, and GbkToUtf8 must
// give back the original bytes exactly.
void TestHttpPost::gbkRoundTrip()
{
    const std::string text = "马丹，为何网络又不通了？";
    const std::string gbk = net::Utf8ToGbk(text);
    QCOMPARE(QByteArray::fromStdString(gbk.substr(0, 2)), QByteArray("\xC2\xED"));
    QVERIFY(!net::IsValidUtf8(gbk));
    QCOMPARE(net::GbkToUtf8(gbk), text);
    QVERIFY(net::IsValidUtf8(text));
}

// Rows follow the UTF-8 rules. The last value before the surrogates and U+10FFFF pass. Overlong
// forms, surrogates, values above U+10FFFF, lead bytes from F5, a sequence cut short, a lone
// continuation byte and a lead byte followed by ASCII all fail.
void TestHttpPost::utf8Validation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("abc\x7F") << true;
    QTest::newRow("two, three, four bytes") << QByteArray("\xC2\x80\xE4\xB8\xAD\xF0\x9F\x98\x80") << true;
    QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << true;
    QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("overlong two") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << false;
    QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("lead F5") << QByteArray("\xF5\x80\x80\x80") << false;
    QTest::newRow("cut short") << QByteArray("a\xE4\xB8") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("bad continuation") << QByteArray("\xE4\x41\xAD") << false;
}

void TestHttpPost::utf8Validation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(net::IsValidUtf8(bytes.toStdString()), valid);
}

// PercentEncode, unlike UrlEncode, escapes all but letters, digits and - . _ ~, in uppercase hex:
// & becomes %26, % itself %25, space %20.
void TestHttpPost::percentEncode_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("unreserved pass") << QByteArray("aZ09-._~") << QByteArray("aZ09-._~");
    QTest::newRow("query characters")
        << QByteArray("a&b=c#d%e+f g?/") << QByteArray("a%26b%3Dc%23d%25e%2Bf%20g%3F%2F");
    QTest::newRow("chinese") << QByteArray("张") << QByteArray("%E5%BC%A0");
}

void TestHttpPost::percentEncode()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(net::PercentEncode(in.toStdString())), out);
}

QTEST_GUILESS_MAIN(TestHttpPost)
#include "tst_httppost.moc"
