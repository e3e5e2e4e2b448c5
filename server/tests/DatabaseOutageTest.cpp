// PostgreSQL as an operator meets it: connections named after the server,
// a pool that refuses rather than hangs, and a database that goes away and
// comes back under a running server.
#include "ServerHarness.h"
#include "TestDatabase.h"
#include "storage/Database.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace {

// The three facts a caller of ask checks. The status stays 0 when no response arrived at all.
// retryAfter records whether a Retry-After header came with the reply, whatever its value. ok
// holds only for a 200 whose body reports backState true.
struct Answer {
    int status = 0;
    bool retryAfter = false;
    bool ok = false;
};

// One action on a connection of its own, with what the status alone does not tell.
Answer ask(int port, const std::string &token, const std::string &action, const Json::Value &body)
{
    // A fresh client for each call gives each request a connection of its own, so the threads of
    // the load test never share one. The 30-second read timeout outlasts the small pool wait and
    // statement timeout that PoolTest sets.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers {{"User-Agent", "QTRX"}, {"Cookie", "APSESSION=" + token}};
    // The session travels only as the APSESSION cookie. The body is styled JSON, even though it is
    // labelled text/html.
    auto res = client.Post(("/bps/" + action).c_str(), headers, body.toStyledString(), "text/html");
    Answer a;
    if (!res)
        return a;
    a.status = res->status;
    a.retryAfter = !res->get_header_value("Retry-After").empty();
    // A 200 whose body carries a refusal still counts as not ok, so callers can tell served
    // requests apart from ones answered but refused.
    a.ok = res->status == 200 && res->body.find("\"backState\":true") != std::string::npos;
    return a;
}

// The body that lists the user's own applications: the user's mpoid together with the organisation
// kOrg.
Json::Value ownList(const Json::Value &user)
{
    Json::Value body;
    body["mpoid"] = user["mpoid"];
    body["gpsid"] = kOrg;
    return body;
}

class PoolTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The skip comes before the base SetUp, so no server is started when the suite runs on
        // another database.
        if (!onPostgres())
            GTEST_SKIP() << "PostgreSQL only";
        ServerTest::SetUp();
    }
    // These small limits keep the 503 test short. The request that finds no connection gives up
    // after the pool wait, and the blocked one gives up after the statement timeout.
    std::vector<std::string> serverArgs() const override
    {
        // One connection for the position writer, one for the requests.
        return {"--db-pool-size", "2", "--db-pool-wait", "1", "--db-statement-timeout", "2"};
    }
};

} // namespace

TEST_F(PoolTest, ConnectionsAreNamedAfterTheServerProcess)
{
    login(kApplicant, kApplicantPassword);
    // Every client backend on the test database, apart from this query's own, must carry the one
    // name. rows prints each cell followed by '|' and ends each row with a newline, so the
    // expected text is a single row.
    EXPECT_EQ(rows("SELECT DISTINCT application_name FROM pg_stat_activity WHERE datname = current_database()"
                   " AND backend_type = 'client backend' AND pid <> pg_backend_pid()"),
        "autopool-server " + std::to_string(server_->pid()) + "|\n");
}

TEST_F(PoolTest, ARequestThatFindsNoConnectionOrOutlastsItsStatementGets503)
{
    Json::Value caller = login(kApplicant, kApplicantPassword);
    const std::string token = sessionOf(caller);
    Answer first, second;
    {
        // The test holds the applications table: a listing waits for it on
        // the one connection the requests have.
        auto db = autopool::Db::open(dbPath_);
        // hold lives until the closing brace, so the exclusive lock stays in place for both
        // requests and is released only after waiting has been joined.
        autopool::Transaction hold(*db, true);
        db->execScript("LOCK TABLE applications IN ACCESS EXCLUSIVE MODE");
        std::thread waiting([&] { first = ask(server_->port(), token, "empFindAll", ownList(caller)); });
        // Polls until exactly one backend waits on a lock. This proves the first request already
        // holds the requests' only connection. If the second request were sent earlier, it could
        // take that connection and block on the table instead.
        while (rows("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                    " AND wait_event_type = 'Lock'") != "1|\n")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The only connection is busy, so this request waits out the pool wait and is refused
        // while the first is still blocked.
        second = ask(server_->port(), token, "empFindAll", ownList(caller));
        // The thread is joined inside the block so the lock outlives the first request's statement
        // timeout. Releasing the lock earlier would let that request succeed.
        waiting.join();
    }
    EXPECT_EQ(second.status, 503) << "no connection free";
    EXPECT_TRUE(second.retryAfter);
    EXPECT_EQ(first.status, 503) << "statement time-out";
    EXPECT_TRUE(first.retryAfter);
    // The connection is still good once the table is free.
    EXPECT_TRUE(ask(server_->port(), token, "empFindAll", ownList(caller)).ok);
}

namespace {

// A cluster of this test's own, which it stops and restarts at will.
class OutageTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the script starts a private cluster and writes its URL into
    // dir_. On other databases it does nothing and leaves dir_ empty.
    static void SetUpTestSuite()
    {
        if (!onPostgres())
            return;
        dir_ = tempFolder("autopool-outage");
        cluster("start");
    }
    static void TearDownTestSuite()
    {
        // An empty dir_ means no cluster was started, so there is nothing to stop or delete.
        if (dir_.empty())
            return;
        cluster("stop");
        std::filesystem::remove_all(dir_);
        dir_.clear();
    }
    static void cluster(const std::string &command)
    {
        // AUTOPOOL_PG_CLUSTER_SCRIPT joins by literal adjacency. The command (start, stop, down,
        // up or restart) and the URL file go to the script as arguments, and its output is
        // discarded.
        const std::string line =
            "bash " AUTOPOOL_PG_CLUSTER_SCRIPT " " + command + " " + dir_ + "/pg.url >/dev/null";
        // ASSERT_EQ inside a void helper returns only from this helper. A failed command therefore
        // fails the test, but the caller carries on.
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    void SetUp() override
    {
        if (!onPostgres())
            GTEST_SKIP() << "PostgreSQL only";
        std::string base;
        // base ends before the database name, because both the postgres maintenance database and
        // each test database are reached by appending "/name".
        std::ifstream(dir_ + "/pg.url") >> base;
        // The cluster persists across tests, so a process-wide counter gives each test a new
        // database: outage1, outage2, and so on.
        static int counter = 0;
        const std::string name = "outage" + std::to_string(++counter);
        autopool::Db::open(base + "/postgres")->execScript(("CREATE DATABASE " + name).c_str());
        server_ = std::make_unique<ServerProcess>(base + "/" + name);
        Json::Value body;
        body["name"] = kApplicant;
        body["passWord"] = kApplicantPassword;
        Reply r = sendAction("127.0.0.1", server_->port(), "", "login", body);
        ASSERT_TRUE(r.ok()) << r.text;
        applicant_ = r.json;
        // The token is the 64 characters after the first '=' of Set-Cookie, which is the session
        // value without any cookie attributes.
        token_ = r.setCookie.substr(r.setCookie.find('=') + 1, 64);
    }

    Json::Value submission() const
    {
        Json::Value body = applicationBlock("数据库重启时提交", 1741000000, 1741007200);
        body["mpoid"] = applicant_["mpoid"];
        body["power"] = applicant_["power"];
        body["appstartMileage"] = "";
        body["gpsid"] = kOrg;
        return body;
    }

    static std::string dir_;
    std::unique_ptr<ServerProcess> server_;
    Json::Value applicant_;
    std::string token_;
};
std::string OutageTest::dir_;

} // namespace

TEST_F(OutageTest, WhileTheDatabaseIsDownRequestsGet503AndAfterwardsAreServedAgain)
{
    // Checks that the server works before the outage, so the 503s that follow can only come from
    // the cluster going down.
    ASSERT_TRUE(ask(server_->port(), token_, "empFindAll", ownList(applicant_)).ok);
    // This one client is kept for the /ready and /health probes both during and after the outage.
    httplib::Client client("127.0.0.1", server_->port());
    cluster("down");
    for (const char *action : {"empFindAll", "empSubmit"}) {
        SCOPED_TRACE(action);
        Answer a = ask(server_->port(), token_, action,
            std::string(action) == "empSubmit" ? submission() : ownList(applicant_));
        EXPECT_EQ(a.status, 503);
        EXPECT_TRUE(a.retryAfter);
    }
    auto ready = client.Get("/ready");
    ASSERT_TRUE(ready);
    // Readiness follows the database and reports 503, while health still answers 200 because the
    // process itself is up.
    EXPECT_EQ(ready->status, 503);
    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    cluster("up");
    // Right after the cluster comes back, the first requests must be served without any retry by
    // the test.
    EXPECT_TRUE(ask(server_->port(), token_, "empFindAll", ownList(applicant_)).ok);
    EXPECT_TRUE(ask(server_->port(), token_, "empSubmit", submission()).ok);
    ready = client.Get("/ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);
}

TEST_F(OutageTest, ARestartUnderLoadCostsNoRequestARetryCouldHaveSaved)
{
    struct Outcome {
        Answer answer;
        bool afterRestart;
    };
    // Each caller reads restarted before it sends. A request tagged afterRestart was therefore
    // begun only after the restart command had returned.
    std::atomic<bool> stop {false}, restarted {false};
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            for (int n = 0; !stop; ++n) {
                const bool after = restarted;
                // Alternates reads and writes by caller index and round, so roughly half the
                // callers are submitting at any moment.
                const bool write = (i + n) % 2;
                Answer a = ask(server_->port(), token_, write ? "empSubmit" : "empFindAll",
                    write ? submission() : ownList(applicant_));
                std::lock_guard lock(mutex);
                outcomes.push_back({a, after});
            }
        });
    // Every caller has a connection of the pool in use before the restart.
    for (bool going = false; !going; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        std::lock_guard lock(mutex);
        // Twenty outcomes from four callers shows the load is under way before the cluster is
        // touched.
        going = outcomes.size() >= 20;
    }
    cluster("restart");
    restarted = true;
    // Keeps the load going for one second after the restart, so requests begun afterwards are
    // counted as well.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (auto &t : callers)
        t.join();

    int served = 0, unavailable = 0, avoidable = 0;
    for (const Outcome &o : outcomes) {
        // A 503 with Retry-After is excused only for a request begun before the restart completed.
        // Any other failure counts as avoidable, including such a 503 begun after the restart.
        if (o.answer.ok)
            ++served;
        else if (o.answer.status == 503 && o.answer.retryAfter && !o.afterRestart)
            ++unavailable;
        else
            ++avoidable;
    }
    std::cout << served << " served, " << unavailable << " refused while the database restarted, "
              << avoidable << " failed otherwise\n";
    EXPECT_EQ(avoidable, 0);
    // More than the 20 outcomes collected before the restart, so some requests must also have been
    // served during or after it.
    EXPECT_GT(served, 20);
}
