// Slow and hostile clients, oversized bodies and a second server on a taken port.
#include "ServerHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {
// A TCP connection to the server from a chosen loopback address.
class Connection {
public:
    // The socket is bound to `from` before connecting. This is how the tests appear to the server
    // as different client addresses on loopback. If binding or connecting fails, the socket is
    // closed and fd_ becomes -1, so ok() reports false.
    Connection(const char *from, int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Copying is deleted so that two objects never close the same descriptor. The move leaves the
    // source at -1, which matters when std::vector<Connection> relocates its elements as it grows.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Connection(Connection &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

    bool ok() const { return fd_ >= 0; }
    bool send(const std::string &text)
    {
        // MSG_NOSIGNAL makes a write to a connection the server has closed return an error instead
        // of raising SIGPIPE. A partial write also counts as failure.
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // True once the server has closed its side, waiting at most timeoutMs.
    bool closedBy(int timeoutMs)
    {
        // Each poll waits only for the time left until the deadline. If poll times out or fails,
        // the connection counts as still open. If recv returns 0 or an error, it counts as closed.
        // If data arrives, it is read and the loop continues.
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        pollfd p {fd_, POLLIN, 0};
        while (Clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            if (recv(fd_, buf, sizeof buf, 0) <= 0)
                return true; // replies before the close are skipped
        }
        return false;
    }
    // The whole reply to one request, read until the server closes.
    std::string exchange(const std::string &request)
    {
        // The result of send is not checked. The reply is whatever readUntilClosed returns, so the
        // request must lead the server to close, for example through Connection: close.
        send(request);
        return readUntilClosed(fd_);
    }

private:
    int fd_ = -1;
};

class ConnectionTest : public ServerTest { };
} // namespace

TEST_F(ConnectionTest, SlowClientsHoldUpNobodyAndAreCutOff)
{
    // A six-second limit on receiving a whole request.
    restartServer({"--request-timeout", "6"});
    const std::string token = sessionOf(login(kApplicant, kApplicantPassword));
    // The padded JSON body is exactly 30 bytes, matching its Content-Length.
    const std::string ordinary =
        "POST /bps/empFindAll HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: APSESSION=" + token +
        "\r\nContent-Type: text/html\r\nContent-Length: 30\r\n\r\n" + R"({"mpoid": 1,  "gpsid": 1     })";

    // 200 connections from four addresses, each under the per-address cap,
    // trickling one header line every two seconds.
    std::vector<Connection> slow;
    for (int i = 0; i < 200; ++i) {
        std::string from = "127.0.0." + std::to_string(3 + i % 4);
        slow.emplace_back(from.c_str(), server_->port());
        ASSERT_TRUE(slow.back().ok()) << i;
        // The request line and Host header are sent without the blank line, so the head never
        // completes.
        slow.back().send("POST /bps/login HTTP/1.1\r\nHost: x\r\n");
    }
    auto started = Clock::now();
    // The slow clients send another line at 2 s and again at 4 s, so they never sit silent. Only
    // the whole-request limit can end them.
    for (int round = 0; round < 2; ++round) {
        // Ordinary requests from another address meanwhile: answered at once.
        for (int i = 0; i < 4; ++i) {
            Connection c("127.0.0.2", server_->port());
            auto t0 = Clock::now();
            std::string reply = c.exchange(ordinary);
            auto took = Clock::now() - t0;
            EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
            EXPECT_NE(reply.find("\"backState\":true"), std::string::npos);
            // Each ordinary request, sent while 200 heads are unfinished, must be answered within
            // a second.
            EXPECT_LT(took, std::chrono::seconds(1));
        }
        std::this_thread::sleep_until(started + std::chrono::seconds(2 * (round + 1)));
        for (auto &c : slow)
            c.send("X-Slow: " + std::to_string(round) + "\r\n");
    }
    // However slowly the lines come, a request must be whole within its time.
    int cut = 0;
    // The last line goes out at about 4 s and the limit is 6 s. Up to 8 s more is allowed for
    // every one of the 200 to be closed.
    for (auto &c : slow)
        cut += c.closedBy(8000) ? 1 : 0;
    EXPECT_EQ(cut, 200);
}

TEST_F(ConnectionTest, RequestsSentTogetherAreAnsweredInOrder)
{
    const Json::Value user = login(kApplicant, kApplicantPassword);
    const std::string token = sessionOf(user);
    const std::string body = R"({"gpsid":1,"mpoid":)" + std::to_string(user["mpoid"].asInt()) + "}";
    const Reply expected = postRaw("empFindAll", body);
    ASSERT_TRUE(expected.ok()) << expected.text;
    const std::string find = "POST /bps/empFindAll HTTP/1.1\r\nHost: x\r\nCookie: APSESSION=" + token +
        "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string root = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // Only the last request asks the server to close. That close is what ends exchange() after the
    // fourth reply.
    const std::string last = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

    // All in one write, and once more a byte at a time: the server must
    // neither lose the requests that arrive behind the first nor mix them up.
    for (bool trickle : {false, true}) {
        const std::string all = find + root + find + last;
        Connection c("127.0.0.2", server_->port());
        std::string reply;
        if (trickle) {
            // Every byte except the last is sent on its own. The last goes through exchange() so
            // that reading starts only once the whole stream has been sent.
            for (std::size_t i = 0; i + 1 < all.size(); ++i)
                ASSERT_TRUE(c.send(all.substr(i, 1)));
            reply = c.exchange(all.substr(all.size() - 1));
        } else {
            reply = c.exchange(all);
        }
        std::vector<std::string> bodies;
        // Each reply is cut using its own Content-Length, and the search resumes after its body,
        // so text inside a body is never taken for the next status line.
        for (std::size_t at = 0; (at = reply.find("HTTP/1.1 ", at)) != std::string::npos;) {
            EXPECT_EQ(reply.compare(at, 12, "HTTP/1.1 200"), 0) << reply.substr(at, 40);
            std::size_t head = reply.find("\r\n\r\n", at);
            std::size_t lengthAt = reply.find("Content-Length: ", at);
            ASSERT_NE(head, std::string::npos);
            ASSERT_LT(lengthAt, head);
            // Adding 16 skips the header name "Content-Length: ". stoul stops at the following
            // "\r".
            std::size_t length = std::stoul(reply.substr(lengthAt + 16));
            bodies.push_back(reply.substr(head + 4, length));
            at = head + 4 + length;
        }
        ASSERT_EQ(bodies.size(), 4u) << "trickled: " << trickle;
        EXPECT_EQ(bodies[0], expected.text);
        // The root page's body begins with "Autopool". Replies 1 and 3 are checked against it,
        // replies 0 and 2 against the direct empFindAll answer.
        EXPECT_EQ(bodies[1].rfind("Autopool", 0), 0u) << bodies[1];
        EXPECT_EQ(bodies[2], expected.text);
        EXPECT_EQ(bodies[3].rfind("Autopool", 0), 0u) << bodies[3];
    }
}

TEST_F(ConnectionTest, ConnectionsFromOneAddressAreCapped)
{
    restartServer({"--max-connections-per-address", "5"});
    std::vector<Connection> held;
    for (int i = 0; i < 5; ++i)
        held.emplace_back("127.0.0.3", server_->port());
    for (auto &c : held)
        ASSERT_TRUE(c.ok());
    // The five connections at the cap must still be open after 200 ms.
    for (auto &c : held)
        EXPECT_FALSE(c.closedBy(200)) << "those under the cap stay open";
    Connection extra("127.0.0.3", server_->port());
    EXPECT_TRUE(extra.closedBy(3000)) << "one over the cap is closed at once";
    Connection other("127.0.0.4", server_->port());
    EXPECT_NE(other.exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("200 OK"),
        std::string::npos);
    held.clear();
    bool served = false;
    // Up to 20 tries, because the server may not yet have noticed that the five held connections
    // were closed.
    for (int i = 0; i < 20 && !served; ++i) {
        Connection c("127.0.0.3", server_->port());
        served = c.exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("200 OK") !=
            std::string::npos;
    }
    EXPECT_TRUE(served) << "closed connections free their places";
}

TEST_F(ConnectionTest, OversizedBodiesGet413HoweverTheyAreSent)
{
    const std::string token = sessionOf(login(kApplicant, kApplicantPassword));
    // Twenty 64 KiB chunks total 1,310,720 bytes. The test expects the body limit to lie below
    // that.
    const std::string chunk(64 * 1024, 'a');
    std::string chunked = "POST /bps/empFindAll HTTP/1.1\r\nHost: x\r\nCookie: APSESSION=" + token +
        "\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[16];
    // Chunk sizes are hexadecimal, so 65536 becomes the size line "10000\r\n".
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 20; ++i)
        chunked += size + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    Connection c("127.0.0.2", server_->port());
    std::string reply = c.exchange(chunked);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("请求内容过大"), std::string::npos);

    // Under the limit a chunked body is read as any other.
    std::string small =
        "POST /bps/empFindAll HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: APSESSION=" + token +
        "\r\nTransfer-Encoding: chunked\r\n\r\n1c\r\n{\"mpoid\": 1, \"gpsid\": 1    }\r\n0\r\n\r\n";
    Connection d("127.0.0.2", server_->port());
    reply = d.exchange(small);
    EXPECT_NE(reply.find("\"backState\":true"), std::string::npos) << reply;
}

TEST_F(ConnectionTest, SecondServerOnATakenPortFails)
{
    const std::string err = dir_ + "/second.err";
    // timeout ends the run after 20 s with status 124, so exit status 1 shows the second server
    // gave up on its own. Its stderr is kept for the message check.
    std::string command = std::string("timeout 20 ") + AUTOPOOL_SERVER_EXE + " --listen 127.0.0.1 --port " +
        std::to_string(server_->port()) + " --db " + dir_ + "/second.db --seed " + AUTOPOOL_DEMO_SEED +
        " >/dev/null 2>" + err;
    int status = std::system(command.c_str());
    // std::system returns a wait status, so WIFEXITED must hold before WEXITSTATUS can be read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124 means it ran: it shared the port";
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        text.find("error: cannot listen on 127.0.0.1:" + std::to_string(server_->port())), std::string::npos)
        << text;
}

namespace {
// The same server with its position feed on.
class FeedConnectionTest : public FeedServerTest {
protected:
    // Turns off the minimum interval between fixes, so every well-formed fix in these tests is
    // stored.
    std::vector<std::string> feedArgs() const override { return {"--min-fix-interval", "0"}; }
    // A query for device car-b45678 timed 60 seconds before now plus offsetSeconds. Different
    // offsets give distinct fixes.
    std::string fix(int offsetSeconds = 0) const
    {
        return "/?id=car-b45678&lat=39.8&lon=116.52&timestamp=" +
            std::to_string(std::time(nullptr) - 60 + offsetSeconds);
    }
    std::string storedFixes() { return rows("SELECT count(*) FROM vehicle_positions"); }
};
} // namespace

TEST_F(FeedConnectionTest, MalformedRequestsAreRefusedOnBothPorts)
{
    const std::string target = fix();
    struct Case {
        const char *what;
        std::string request;
    } cases[] = {
        {"no Host", "GET " + target + " HTTP/1.1\r\nUser-Agent: t\r\n\r\n"},
        {"two Hosts", "GET " + target + " HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
        {"negative Content-Length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n"},
        {"Content-Length not a number", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\nhello"},
        {"two different Content-Lengths",
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"Content-Length and chunked",
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"unknown Transfer-Encoding", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"},
        {"header line without a colon", "GET " + target + " HTTP/1.1\r\nHost: x\r\nX-Broken\r\n\r\n"},
        {"space in a header name", "GET " + target + " HTTP/1.1\r\nHost: x\r\nX Broken: 1\r\n\r\n"},
        {"folded header line", "GET " + target + " HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  continued\r\n\r\n"},
        {"control character in a value", "GET " + target + " HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n"},
        {"request line of two words", "GET " + target + "\r\nHost: x\r\n\r\n"},
        {"unknown protocol version", "GET " + target + " HTTP/2.0\r\nHost: x\r\n\r\n"},
    };
    // The same requests are sent to the action port and to the feed port.
    const std::pair<const char *, int> ports[] = {{"actions", server_->port()}, {"feed", feedPort_}};
    for (const auto &[port, number] : ports) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(port) + ": " + c.what);
            Connection connection("127.0.0.2", number);
            ASSERT_TRUE(connection.ok());
            // exchange() reads until the server closes: a refused request ends its connection.
            std::string reply = connection.exchange(c.request);
            EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
            EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
            // Only the action port's reply is checked for the format-error text.
            if (number == server_->port()) {
                EXPECT_NE(reply.find("请求格式错误"), std::string::npos) << reply;
            }
        }
    }
    EXPECT_EQ(storedFixes(), "0|\n") << "no malformed request was acted on";

    // The same fix, well formed, is stored; the action port answers as ever.
    Connection good("127.0.0.2", feedPort_);
    // A fix that fails on every malformed variant is stored once it arrives well formed.
    EXPECT_EQ(good.exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .rfind("HTTP/1.1 200", 0),
        0u);
    EXPECT_EQ(storedFixes(), "1|\n");
    Connection root("127.0.0.2", server_->port());
    // An HTTP/1.0 request with no Connection header still gets a 1.1 status line and a close,
    // which exchange() needs in order to return.
    EXPECT_EQ(root.exchange("GET / HTTP/1.0\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(FeedConnectionTest, ASecondServerCannotShareTheFeedPort)
{
    const std::string err = dir_ + "/second.err";
    // --port 0 keeps the action port out of the way, so only the taken feed port can make this
    // server fail.
    std::string command = std::string("timeout 20 ") + AUTOPOOL_SERVER_EXE +
        " --listen 127.0.0.1 --port 0 --feed-port " + std::to_string(feedPort_) + " --db " + dir_ +
        "/second.db --seed " + AUTOPOOL_DEMO_SEED + " >/dev/null 2>" + err;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124 means it ran: it shared the port";
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        text.find("error: cannot listen for the position feed on 127.0.0.1:" + std::to_string(feedPort_)),
        std::string::npos)
        << text;
}

TEST_F(FeedConnectionTest, IdleAndTricklingTrackersHoldUpNoPosition)
{
    // Two workers and a long deadline: a connection that held a worker while
    // it trickled would hold it for the whole test.
    restartServer({"--max-workers", "2", "--request-timeout", "600"});
    std::vector<Connection> slow;
    for (int i = 0; i < 16; ++i) {
        slow.emplace_back(("127.0.0." + std::to_string(3 + i % 4)).c_str(), feedPort_);
        ASSERT_TRUE(slow.back().ok());
        // Odd-indexed connections send a partial request line; even-indexed ones stay idle with
        // nothing sent.
        if (i % 2)
            slow.back().send("GET " + fix() + " HTTP/1.1\r\n"); // and idle ones send nothing
    }
    for (int round = 0; round < 3; ++round) {
        // The odd connections get one more header line each round while a complete fix is sent on
        // a new connection.
        for (std::size_t i = 1; i < slow.size(); i += 2)
            slow[i].send("X-Slow: " + std::to_string(round) + "\r\n");
        Connection tracker("127.0.0.2", feedPort_);
        std::string reply =
            tracker.exchange("GET " + fix(round) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << round << ": " << reply;
    }
    // Only the three complete fixes are stored: offsets 0, 1 and 2 give three distinct timestamps,
    // and the trickled requests never finish.
    EXPECT_EQ(storedFixes(), "3|\n");
}

TEST_F(ConnectionTest, ManySlowClientsFromManyAddressesTakeNoWorker)
{
    restartServer({"--max-workers", "4", "--request-timeout", "600"});
    const std::string ordinary = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // 30 addresses, 20 connections each (under the per-address cap), each
    // sending its head a line at a time and never finishing it.
    std::vector<Connection> slow;
    for (int i = 0; i < 600; ++i) {
        slow.emplace_back(("127.0.1." + std::to_string(1 + i % 30)).c_str(), server_->port());
        ASSERT_TRUE(slow.back().ok()) << i;
        slow.back().send("POST /bps/login HTTP/1.1\r\n");
    }
    for (int round = 0; round < 3; ++round) {
        for (auto &c : slow)
            c.send("X-Slow: " + std::to_string(round) + "\r\n");
        // With only four workers, this request is answered only if none of the 600 unfinished
        // heads holds one.
        Connection c("127.0.0.2", server_->port());
        EXPECT_NE(c.exchange(ordinary).find("Autopool"), std::string::npos) << round;
    }
}

TEST_F(ConnectionTest, PastTheWaitingLimitTheLongestWaitingAreClosed)
{
    // One worker takes the connections in the order they came, so the
    // request answered after a group was taken in after all of it.
    restartServer({"--max-waiting-connections", "20", "--max-workers", "1"});
    const std::string ordinary = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::vector<Connection> groups[3];
    for (auto &group : groups) {
        for (int i = 0; i < 10; ++i) {
            group.emplace_back("127.0.0.3", server_->port());
            ASSERT_TRUE(group.back().ok());
            group.back().send("POST /bps/login HTTP/1.1\r\n");
        }
        // An answered request in between: the group before it has been taken in.
        Connection c("127.0.0.2", server_->port());
        // An answer here shows the group before it has already been taken in, which fixes the
        // groups' order.
        EXPECT_NE(c.exchange(ordinary).find("Autopool"), std::string::npos);
    }
    // The oldest group must be closed to bring the waiting count back to 20.
    for (auto &c : groups[0])
        EXPECT_TRUE(c.closedBy(5000)) << "the ten waiting longest made room";
    // An answered request may itself have waited a moment for its bytes and
    // taken a place then: each of the two may have cost the next group one.
    int closed = 0;
    // Each of the two ordinary requests may have waited briefly itself, so up to two of the middle
    // group may also be closed.
    for (auto &c : groups[1])
        closed += c.closedBy(200);
    EXPECT_LE(closed, 2);
    // The newest group must be left open.
    for (auto &c : groups[2])
        EXPECT_FALSE(c.closedBy(200)) << "the newest stay";
}
