// The action port over TLS: a login and a call on one connection, plain HTTP
// refused, stalled handshakes cut off without holding anyone up.
#include "ServerHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

using namespace testing_support;

namespace {

// A TLS connection that trusts only the given certificate.
class TlsConnection {
public:
    // Verification is set on the context before the socket is opened. When connectTo fails, no SSL
    // object is made, connected() stays false and exchange returns an empty string, so the test's
    // own assertions report the failure.
    TlsConnection(int port, const std::string &trusted)
    {
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, trusted.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        fd_ = connectTo(port);
        if (fd_ < 0)
            return;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "127.0.0.1");
        SSL_set_tlsext_host_name(ssl_, "localhost");
        // A 20-second receive timeout bounds both the handshake and every later SSL_read, so a
        // server that never answers ends the test instead of hanging it.
        timeval tv {20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        connected_ = SSL_connect(ssl_) == 1;
        // Clears OpenSSL's per-thread error queue, so a failed handshake leaves no stale error for
        // the next TLS call in the same test.
        ERR_clear_error();
    }
    ~TlsConnection()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            close(fd_);
        SSL_CTX_free(ctx_);
    }
    bool connected() const { return connected_; }

    // Sends one request and reads its reply (head and Content-Length body).
    std::string exchange(const std::string &request)
    {
        if (!connected_ || SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0)
            return {};
        std::string reply;
        char buf[4096];
        // want stays npos until the head is complete, then becomes the byte count of head plus
        // body. The loop also ends on an error, a close or the receive timeout, returning what
        // arrived so far.
        std::size_t want = std::string::npos;
        while (reply.size() < want) {
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<std::size_t>(n));
            const auto headEnd = reply.find("\r\n\r\n");
            if (want == std::string::npos && headEnd != std::string::npos) {
                std::string head = reply.substr(0, headEnd);
                std::transform(head.begin(), head.end(), head.begin(), ::tolower);
                const auto at = head.find("content-length:");
                // 15 is the length of "content-length:", and stoul skips the space after it. For a
                // 120-byte head and "Content-Length: 37", want is 120 + 4 + 37 = 161. With no such
                // header, only the head is read.
                want = headEnd + 4 + (at == std::string::npos ? 0 : std::stoul(head.substr(at + 15)));
            }
        }
        ERR_clear_error();
        return reply;
    }

private:
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

// The cookie line appears only when a token is given, and Content-Length counts the body's bytes
// rather than its characters.
std::string action(const std::string &name, const std::string &body, const std::string &token = {})
{
    return "POST /bps/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/html\r\n" +
        (token.empty() ? "" : "Cookie: APSESSION=" + token + "\r\n") +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kLogin = R"({"name": "zhangsan", "passWord": "zhangsan123"})";

// Takes the value after the first APSESSION= up to the next ';' or CR; 10 is the length of
// "APSESSION=". For "APSESSION=ab12; Secure" it returns "ab12"; with no cookie it returns an empty
// string.
std::string sessionIn(const std::string &reply)
{
    const auto at = reply.find("APSESSION=");
    if (at == std::string::npos)
        return {};
    return reply.substr(at + 10, reply.find_first_of(";\r", at) - at - 10);
}

class TlsTest : public ServerTest {
protected:
    // Each test gets a new key pair and a self-signed certificate valid for one day in its own
    // folder, then the server is restarted on them. An openssl failure stops the test before the
    // restart.
    void SetUp() override
    {
        ServerTest::SetUp();
        cert_ = dir_ + "/tls.crt";
        const std::string key = dir_ + "/tls.key";
        // A throwaway certificate for this test only.
        const std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
            " -subj /CN=autopool-test -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert_ + " 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // Kept so a test can restart the server with these options plus its own.
        tlsArgs_ = {"--tls-cert", cert_, "--tls-key", key};
        restartServer(tlsArgs_);
    }

    std::string cert_;
    std::vector<std::string> tlsArgs_;
};

} // namespace

TEST_F(TlsTest, LoginAndCallsGoOverTlsOnOneConnection)
{
    TlsConnection tls(server_->port(), cert_);
    ASSERT_TRUE(tls.connected());
    const std::string login = tls.exchange(action("login", kLogin));
    // rfind from position 0 matches only at the start, so this checks the status line itself.
    ASSERT_EQ(login.rfind("HTTP/1.1 200", 0), 0u) << login;
    EXPECT_NE(login.find("\"backState\":true"), std::string::npos) << login;
    const std::string token = sessionIn(login);
    ASSERT_FALSE(token.empty()) << login;
    // Never sent back over plain HTTP.
    EXPECT_NE(login.find("; Secure"), std::string::npos) << login;
    // The next request on the same connection, after it waited in between.
    const std::string listed = tls.exchange(action("empFindAll", R"({"mpoid": 1, "gpsid": 1})", token));
    EXPECT_EQ(listed.rfind("HTTP/1.1 200", 0), 0u) << listed;
    EXPECT_NE(listed.find("\"backState\":true"), std::string::npos) << listed;
    // The pages too.
    const std::string page =
        tls.exchange("GET /webstatic/jsp/login/loginx.jsp?uName=zhangsan&uPass=zhangsan123"
                     "&uType=kqz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(page.find("HTTP/1.1 5"), std::string::npos) << page;
    EXPECT_EQ(page.rfind("HTTP/1.1 ", 0), 0u) << page;
}

TEST_F(TlsTest, PlainHttpToTheTlsPortIsRefusedAndNothingElseIsSent)
{
    int fd = connectTo(server_->port());
    ASSERT_GE(fd, 0);
    const std::string request = action("login", kLogin);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    const std::string reply = readUntilClosed(fd);
    close(fd);
    // The plaintext request must get a 400 and a close; with no session cookie and no action
    // result in the reply, the login was never run.
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
    EXPECT_EQ(reply.find("APSESSION"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("backState"), std::string::npos) << reply;
    // The server goes on serving TLS.
    TlsConnection tls(server_->port(), cert_);
    EXPECT_NE(tls.exchange(action("login", kLogin)).find("\"backState\":true"), std::string::npos);
}

TEST_F(TlsTest, StalledHandshakesAreCutAtTheDeadlineAndHoldUpNobody)
{
    std::vector<std::string> args = tlsArgs_;
    // Only two workers and a five-second deadline: if stalled handshakes held the workers, the
    // three logins below could not be served before the deadlines passed.
    args.insert(args.end(), {"--request-timeout", "5", "--max-workers", "2"});
    restartServer(args);
    // Silent connections, and ones stopping inside their ClientHello.
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo(server_->port());
        ASSERT_GE(fd, 0);
        // Odd-numbered connections send a few handshake bytes, leaving out the literal's
        // terminating NUL; even-numbered ones send nothing.
        if (i % 2) {
            static const char partial[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
            send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
        }
        stalled.push_back(fd);
    }
    // With two workers only, others are served meanwhile, not once the stalled are cut.
    for (int i = 0; i < 3; ++i) {
        TlsConnection tls(server_->port(), cert_);
        ASSERT_TRUE(tls.connected()) << i;
        EXPECT_NE(tls.exchange(action("login", kLogin)).find("\"backState\":true"), std::string::npos) << i;
    }
    int openStill = 0;
    for (int fd : stalled) {
        pollfd p {fd, POLLIN, 0};
        // A zero-timeout poll returns 0 only while nothing is readable and no hangup is pending.
        // So 40 here shows the logins were served while every stalled connection was still held
        // open.
        openStill += poll(&p, 1, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(openStill, 40);
    // Every stalled one is closed by the server.
    int cut = 0;
    for (int fd : stalled) {
        pollfd p {fd, POLLIN, 0};
        char c;
        // Waits up to nine seconds, past the five-second deadline. Only an orderly close, where
        // recv returns 0, counts, so a byte sent by the server first leaves the connection
        // uncounted. The waits overlap because all 40 began together.
        if (poll(&p, 1, 9000) == 1 && recv(fd, &c, 1, 0) == 0)
            ++cut;
        close(fd);
    }
    EXPECT_EQ(cut, 40);
}

TEST_F(TlsTest, TheFeedStaysPlainUnlessAskedForTls)
{
    const int feedPort = freeLoopbackPort();
    std::vector<std::string> args = tlsArgs_;
    // An interval of 0 lets the second fix of the same device, after the restart, be stored rather
    // than refused as too soon.
    args.insert(args.end(), {"--feed-port", std::to_string(feedPort), "--min-fix-interval", "0"});
    // Each fix carries the current time plus later seconds; 5 seconds ahead stays inside the
    // minute ahead of the server that the feed still takes.
    const auto fix = [](int later) {
        return "GET /?id=car-b45678&lat=39.8&lon=116.5&timestamp=" + std::to_string(time(nullptr) + later) +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    };
    restartServer(args);
    int fd = connectTo(feedPort);
    ASSERT_GE(fd, 0);
    const std::string plain = fix(0);
    send(fd, plain.data(), plain.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readUntilClosed(fd).rfind("HTTP/1.1 200", 0), 0u);
    close(fd);

    // The same options plus --feed-tls, so the feed port now needs a TLS handshake, which the test
    // certificate completes.
    args.push_back("--feed-tls");
    restartServer(args);
    TlsConnection tls(feedPort, cert_);
    const std::string reply = tls.exchange(fix(5));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
}
