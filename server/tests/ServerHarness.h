#pragma once
// Runs the real autopool-server on a loopback port with a fresh demo
// database, and talks to it the way the client does.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct Reply {
    int status = 0;
    std::string text;
    Json::Value json;
    std::string setCookie;
    bool ok() const { return status == 200 && json.isObject() && json["backState"].asBool(); }
    std::string result() const { return json["result"].asString(); }
};

// A reply as the tests read it; a missing reply or one that is not JSON fails
// the test, naming what it answered.
Reply readReply(const httplib::Result &res, const std::string &what);

class ServerProcess {
public:
    // Starts the server on 127.0.0.1 with a free port; blocks until it listens.
    // Its stderr goes to logPath when one is given.
    explicit ServerProcess(const std::string &dbPath, const std::vector<std::string> &extraArgs = {},
        const std::string &logPath = {}, const std::string &host = "127.0.0.1");
    ~ServerProcess();
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends SIGTERM; true when the process ended within bound (else it is
    // killed). Its exit status goes to status when given.
    bool stopWithin(std::chrono::milliseconds bound, int *status = nullptr);

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Options a fixture adds to the server's command line; the position
    // feed is off unless they switch it on.
    virtual std::vector<std::string> serverArgs() const { return {}; }
    // Restarts the server on the same database with the fixture's options and these.
    void restartServer(const std::vector<std::string> &extraArgs = {}, const std::string &logPath = {});

    // Posts a body the way the client writes it (styled JSON, text/html), in
    // the session of the user the body names as caller when that user signed
    // in, else in the current one: the last user signed in or made current
    // with actAs; an administrator's when nobody signed in yet.
    Reply post(const std::string &action, const Json::Value &body);
    Reply postRaw(
        const std::string &action, const std::string &body, const std::string &contentType = "text/html");
    // Posts with exactly this session token (empty: no cookie at all).
    Reply postWithSession(const std::string &token, const std::string &action, const Json::Value &body);
    // Makes a signed-in user's session the current one.
    void actAs(const Json::Value &user);
    std::string sessionOf(const Json::Value &user) const;
    httplib::Result get(const std::string &pathAndQuery);
    // Signs in and returns the login reply; fails the test if refused.
    Json::Value login(const std::string &name, const std::string &password);
    // Runs SQL on the database directly, for records no action can make.
    void execSql(const std::string &sql);
    // Rows of a query as "a|b|" lines.
    std::string rows(const std::string &sql);
    // Every row of every table, for "nothing changed" checks.
    std::string dumpDatabase();

    // Workflow steps as the forms send them; user is a login reply.
    Reply submit(
        const Json::Value &user, const std::string &cause, int start = 1741000000, int end = 1741007200);
    Json::Value ownApplications(const Json::Value &user);
    Json::Value waitingFor(const Json::Value &user);
    Reply decide(const Json::Value &approver, int appid, int applicantId, const std::string &decision,
        const std::string &remark = "");
    Reply dispatch(const Json::Value &dispatcher, int appid, int applicantId, const std::string &plate,
        const std::string &driver = "陈师傅");

    std::string dir_;
    std::string dbPath_;
    std::string session_;
    std::map<int, std::string> sessions_; // by user id
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> client_;
};

// Demo organisation facts the tests rely on.
inline constexpr int kOrg = 1;
inline const char *const kApplicant = "zhangsan";
inline const char *const kApplicantPassword = "zhangsan123";

Json::Value applicationBlock(const std::string &cause, int start, int end);
// The bodies the approval and dispatch forms send; users are login replies.
Json::Value decisionBody(const Json::Value &approver, int appid, int applicantId, const std::string &decision,
    const std::string &remark = "");
Json::Value dispatchBody(const Json::Value &dispatcher, int appid, int applicantId, const std::string &plate,
    const std::string &driver = "陈师傅");
// One action sent on a connection of its own, in the session token names,
// with any further headers; safe from any thread.
Reply sendAction(const std::string &host, int port, const std::string &token, const std::string &action,
    const Json::Value &body, const httplib::Headers &extra = {});
// A loopback port that nothing listens on at the moment, outside the range
// the kernel hands to connections; never the same one twice in a process.
int freeLoopbackPort();

// What arrives on a socket until the peer closes it or sends nothing for 5 s.
std::string readUntilClosed(int fd);

// A whole file (a server's log, a settings file); empty when unreadable.
std::string readFile(const std::string &path);

// A plain TCP socket connected to 127.0.0.1:port, or -1.
int connectTo(int port);

// The server with the demo chain's people signed in.
class ChainServerTest : public ServerTest {
protected:
    void SetUp() override;

    Json::Value applicant, chief, director, dispatcher;
};

// The same server with its position feed on, on a free port of its own;
// feedArgs are the fixture's further options.
class FeedServerTest : public ServerTest {
protected:
    std::vector<std::string> serverArgs() const override
    {
        std::vector<std::string> args {"--feed-port", std::to_string(feedPort_)};
        for (std::string &a : feedArgs())
            args.push_back(std::move(a));
        return args;
    }
    virtual std::vector<std::string> feedArgs() const { return {}; }
    void SetUp() override
    {
        feedPort_ = freeLoopbackPort();
        ServerTest::SetUp();
    }

    int feedPort_ = 0;
};

} // namespace testing_support
