// SIGTERM: the server ends soon when idle, and answers what it has begun first.
#include "ServerHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace testing_support;

namespace {

class StopTest : public FeedServerTest { };

// A bound that catches a stop that hangs (a listener waiting for another, a
// connection holding it up), not a measure of how fast it is.
constexpr auto kStopBound = std::chrono::seconds(3);

} // namespace

TEST_F(StopTest, AnIdleServerEndsSoonAfterSigterm)
{
    struct Situation {
        const char *name;
        // Opens what the server holds when the signal comes; the client lives until after the stop.
        std::function<std::unique_ptr<httplib::Client>(int port, int feedPort)> open;
    };
    const Situation situations[] = {
        {"nothing open", [](int, int) { return std::unique_ptr<httplib::Client>(); }},
        {"an idle keep-alive connection",
            [](int port, int) {
                auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
                c->set_keep_alive(true);
                auto res = c->Get("/health");
                EXPECT_TRUE(res && res->status == 200);
                return c;
            }},
        {"a tracker's idle connection to the feed",
            [](int, int feedPort) {
                auto c = std::make_unique<httplib::Client>("127.0.0.1", feedPort);
                c->set_keep_alive(true);
                auto res = c->Get("/?id=no-such-device&lat=39.9&lon=116.4");
                EXPECT_TRUE(res && res->status == 404);
                return c;
            }},
    };
    client_.reset();
    server_.reset();
    for (int stop = 0; stop < 20; ++stop) {
        const Situation &situation = situations[stop % std::size(situations)];
        SCOPED_TRACE(std::to_string(stop) + ": " + situation.name);
        ServerProcess server(dbPath_, serverArgs());
        auto held = situation.open(server.port(), feedPort_);
        int status = -1;
        ASSERT_TRUE(server.stopWithin(kStopBound, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST_F(StopTest, ARequestUnderWayIsAnsweredBeforeTheServerEnds)
{
    Json::Value caller = login(kApplicant, kApplicantPassword);
    Json::Value body;
    body["mpoid"] = caller["mpoid"];
    body["gpsid"] = kOrg;
    const std::string text = body.toStyledString();
    const std::string head = "POST /bps/empFindAll HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: QTRX\r\n"
                             "Content-Type: text/html\r\nCookie: APSESSION=" +
        sessionOf(caller) + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n";
    int fd = connectTo(server_->port());
    ASSERT_GE(fd, 0);
    const std::string first = head + text.substr(0, 5);
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    // The request has begun when the signal comes; the rest follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server_->pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string rest = text.substr(5);
    send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    const std::string reply = readUntilClosed(fd);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"backState\":true"), std::string::npos) << reply;
    client_.reset();
    EXPECT_TRUE(server_->stopWithin(kStopBound));
}
