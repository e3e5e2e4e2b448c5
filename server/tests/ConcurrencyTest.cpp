// Two server processes on one database, many callers at once: every promise
// one process keeps still holds, because the database keeps it.
#include "ServerHarness.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace testing_support;

namespace {

// The number of simultaneous callers. Even indexes go to the first process and odd ones to the
// second, so each process takes four.
constexpr int kCallers = 8;

class ConcurrencyTest : public ServerTest {
protected:
    // A minimum fix interval of 0 lets every concurrent fix for one vehicle be stored. The fixed
    // UTC zone keeps time handling the same on both processes.
    std::vector<std::string> serverArgs() const override
    {
        return {
            "--feed-port", std::to_string(feedPorts_[0]), "--time-zone", "UTC", "--min-fix-interval", "0"};
    }
    // Both feed ports are chosen before ServerTest::SetUp runs, because serverArgs() reads
    // feedPorts_[0]. The second process opens the same dbPath_ with its own feed port and is
    // reached at 127.0.0.2.
    void SetUp() override
    {
        feedPorts_[0] = freeLoopbackPort();
        feedPorts_[1] = freeLoopbackPort();
        ServerTest::SetUp();
        second_ = std::make_unique<ServerProcess>(dbPath_,
            std::vector<std::string> {"--feed-port", std::to_string(feedPorts_[1]), "--time-zone", "UTC",
                "--min-fix-interval", "0"},
            "", "127.0.0.2");
        // Every session is opened through the first process. Tests that send a token to the second
        // process therefore depend on sessions being found in the shared database.
        applicant = login(kApplicant, kApplicantPassword);
        chief = login("lisi", "lisi123");
        director = login("wangwu", "wangwu123");
        dispatcher = login("zhaoliu", "zhaoliu123");
        admin = login("admin", "admin123");
    }
    void TearDown() override
    {
        second_.reset();
        ServerTest::TearDown();
    }

    // Runs caller(i) for every i on a thread of its own, all released together.
    static void together(const std::function<void(int)> &caller)
    {
        // Each thread counts itself in, then spins until all kCallers have done so. No call starts
        // before every thread exists, which makes the requests overlap as much as possible. join()
        // keeps the captured references alive until every caller has returned.
        std::atomic<int> ready {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kCallers; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < kCallers)
                    std::this_thread::yield();
                caller(i);
            });
        for (auto &t : threads)
            t.join();
    }
    // Caller i sends its request to the first process when i is even, to
    // the second when odd.
    std::vector<Reply> atOnce(
        const std::string &token, const std::string &action, const std::function<Json::Value(int)> &body)
    {
        // Bodies are built up front on the calling thread. The body callback therefore never runs
        // concurrently, and the released threads only send.
        std::vector<Json::Value> bodies;
        for (int i = 0; i < kCallers; ++i)
            bodies.push_back(body(i));
        // The vector is sized before the threads start, and each thread writes only its own slot,
        // so no lock is needed.
        std::vector<Reply> replies(kCallers);
        together([&](int i) {
            replies[i] = i % 2 ? sendAction("127.0.0.2", second_->port(), token, action, bodies[i])
                               : sendAction("127.0.0.1", server_->port(), token, action, bodies[i]);
        });
        return replies;
    }
    // Counts ok() replies while still requiring HTTP 200 from all of them. A losing caller must be
    // refused in the JSON body, not by a transport or server error.
    static int successes(const std::vector<Reply> &replies)
    {
        int n = 0;
        for (const auto &r : replies) {
            EXPECT_EQ(r.status, 200) << r.text;
            n += r.ok();
        }
        return n;
    }
    // Submits an application, then has the chief and the director approve it, leaving it waiting
    // for the dispatcher. The id is taken as the first entry of ownApplications(), which is
    // treated as the application just submitted.
    int approvedApplication(const std::string &cause)
    {
        EXPECT_TRUE(submit(applicant, cause).ok());
        int id = ownApplications(applicant)[0]["appid"].asInt();
        EXPECT_TRUE(decide(chief, id, applicantId(), "同意").ok());
        EXPECT_TRUE(decide(director, id, applicantId(), "同意").ok());
        return id;
    }
    int applicantId() const { return applicant["mpoid"].asInt(); }

    // Index 0 is the first process's feed port, index 1 the second's.
    int feedPorts_[2] = {0, 0};
    std::unique_ptr<ServerProcess> second_;
    // Parsed login replies, one per demo role, used for session tokens, mpoid and power.
    Json::Value applicant, chief, director, dispatcher, admin;
};

} // namespace

TEST_F(ConcurrencyTest, SessionsAndLoginFailuresAreSharedByBothProcesses)
{
    Json::Value mine;
    mine["mpoid"] = applicantId();
    mine["gpsid"] = kOrg;
    EXPECT_TRUE(sendAction("127.0.0.2", second_->port(), sessionOf(applicant), "empFindAll", mine).ok())
        << "a session opened by the first process is accepted by the second";

    Json::Value wrong;
    wrong["name"] = "lisi";
    wrong["passWord"] = "guess";
    // The three failures for one account go to the first, second and first process in turn, and
    // each still gets the plain refusal. The fourth attempt gets the lockout text only if both
    // processes record failures where the other can see them.
    for (int i = 0; i < 3; ++i) {
        const bool second = i % 2;
        Reply r = sendAction(second ? "127.0.0.2" : "127.0.0.1", second ? second_->port() : server_->port(),
            "", "login", wrong);
        EXPECT_EQ(r.result(), "用户名或密码错误") << i;
    }
    // Three failures spread over both processes count as three: the next attempt waits.
    Reply r = sendAction("127.0.0.1", server_->port(), "", "login", wrong);
    EXPECT_NE(r.result().find("登录失败次数过多"), std::string::npos) << r.text;
}

TEST_F(ConcurrencyTest, EachStepIsDecidedOnce)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(submit(applicant, "同时审批 " + std::to_string(round)).ok());
        // Each round's fresh application is the first entry, the same assumption
        // approvedApplication() makes.
        int id = ownApplications(applicant)[0]["appid"].asInt();
        // Callers 0, 3 and 6 send the opposite decision to the approving one, and the other five
        // approve. Different callers therefore try to settle the same step in different directions
        // at the same moment.
        auto replies = atOnce(sessionOf(chief), "empReadOver", [&](int i) {
            return decisionBody(
                chief, id, applicantId(), i % 3 ? "同意" : "不同意", "第" + std::to_string(i) + "位");
        });
        EXPECT_EQ(successes(replies), 1);
        const std::string sid = std::to_string(id);
        // "1|\n" is a single row holding count 1, so only the winning decision was stored.
        EXPECT_EQ(rows("SELECT count(*) FROM approvals WHERE application_id = " + sid), "1|\n");
        // The state follows the one decision that was taken.
        std::string decision = rows("SELECT decision FROM approvals WHERE application_id = " + sid);
        // The state must match the stored decision. If caller 3 won, the decision is the refusal,
        // so the state must be 4; if any approving caller won, it must be 1.
        EXPECT_EQ(rows("SELECT state FROM applications WHERE id = " + sid),
            decision == "同意|\n" ? "1|\n" : "4|\n");
    }
}

TEST_F(ConcurrencyTest, ACarIsNeverDispatchedTwiceForOverlappingTimes)
{
    std::vector<int> ids;
    // Eight applications, each approved through both steps, all waiting for the dispatcher.
    for (int i = 0; i < kCallers; ++i)
        ids.push_back(approvedApplication("同一时段 " + std::to_string(i)));
    auto replies = atOnce(sessionOf(dispatcher), "savedispatchinfo", [&](int i) {
        // All eight ask for the same plate at once, so at most one of them may be granted.
        return dispatchBody(dispatcher, ids[static_cast<std::size_t>(i)], applicantId(), "京A12345");
    });
    EXPECT_EQ(successes(replies), 1);
    // State 3 is counted as dispatched. The cause prefix limits the count to this test's eight
    // applications.
    EXPECT_EQ(rows("SELECT count(*) FROM applications a JOIN vehicles v ON v.id = a.vehicle_id"
                   " WHERE a.state = 3 AND v.plate = '京A12345' AND a.cause LIKE '同一时段%'"),
        "1|\n");

    // One application, every car at once: it gets exactly one of them.
    const char *const cars[] = {"京A23456", "京B34567", "京B45678"};
    // The second half reverses the race: one application, with callers asking for three different
    // cars by i % 3.
    int one = approvedApplication("抢不同的车");
    replies = atOnce(sessionOf(dispatcher), "savedispatchinfo",
        [&](int i) { return dispatchBody(dispatcher, one, applicantId(), cars[i % 3]); });
    EXPECT_EQ(successes(replies), 1);
    // GROUP BY state gives one row per state. "3|1|" means the application is dispatched with
    // exactly one vehicle.
    EXPECT_EQ(rows("SELECT state, count(vehicle_id) FROM applications WHERE id = " + std::to_string(one) +
                  " GROUP BY state"),
        "3|1|\n");
}

TEST_F(ConcurrencyTest, AChainChangeIsAppliedWhole)
{
    // Waiting at the chief's step, which one of the two chains drops.
    ASSERT_TRUE(submit(applicant, "改流程时等待").ok());
    int id = ownApplications(applicant)[0]["appid"].asInt();
    const std::string withChief = "2_3_4", withoutChief = "3_4";
    // Odd callers send the chain with the chief and even callers the one without. All eight must
    // succeed, leaving whichever change committed last.
    auto replies = atOnce(sessionOf(admin), "flowsupdate", [&](int i) {
        Json::Value body;
        body["contents"] = i % 2 ? withChief : withoutChief;
        body["gpsid"] = kOrg;
        return body;
    });
    EXPECT_EQ(successes(replies), kCallers);
    const std::string steps = rows("SELECT step, position_id FROM flow_steps ORDER BY step");
    // The steps must be exactly one of the two chains, never a mix of both.
    EXPECT_TRUE(steps == "1|2|\n2|3|\n3|4|\n" || steps == "1|3|\n2|4|\n") << steps;
    // The application still waits for a first decision, at a step of the chain that won.
    const std::string waiting =
        rows("SELECT state, waiting_position_id FROM applications WHERE id = " + std::to_string(id));
    // Position 3 is in both chains, so it is always acceptable. Waiting at 2 is allowed only if
    // the three-step chain won: its rows "1|2|\n2|3|\n3|4|\n" are 18 characters, against 10 for
    // the two-step chain.
    EXPECT_TRUE(waiting == "0|3|\n" || (waiting == "0|2|\n" && steps.size() > 10)) << waiting << steps;
}

TEST_F(ConcurrencyTest, AChainChangeGoesThroughWhileCallersKeepSubmitting)
{
    // Both processes log each transaction they run again, with its action.
    const std::string logs[] = {dir_ + "/first.log", dir_ + "/second.log"};
    // Both processes restart with --verbose so that each transaction retry is written to its own
    // log file.
    second_.reset();
    restartServer({"--verbose"}, logs[0]);
    second_ = std::make_unique<ServerProcess>(dbPath_,
        std::vector<std::string> {"--feed-port", std::to_string(feedPorts_[1]), "--verbose"}, logs[1],
        "127.0.0.2");
    // Counts occurrences of the flowsupdate retry line across both logs. The loop restarts one
    // character after each hit, so repeated lines are all counted.
    auto changesRunAgain = [&] {
        std::size_t n = 0;
        for (const auto &log : logs) {
            const std::string text = readFile(log);
            for (auto at = text.find("running flowsupdate again"); at != std::string::npos;
                 at = text.find("running flowsupdate again", at + 1))
                ++n;
        }
        return n;
    };

    // sent counts every submit attempt and stored only those that succeeded. failed gathers the
    // text of the others under failedMutex, because all eight threads append to it.
    std::atomic<bool> stop {false};
    std::atomic<int> sent {0}, stored {0};
    std::vector<std::string> failed;
    std::mutex failedMutex;
    std::vector<std::thread> submitters;
    for (int i = 0; i < kCallers; ++i)
        submitters.emplace_back([&, i] {
            // Every submit sends the same block with the same fixed start and end times, so all
            // submits compete for the same rows.
            Json::Value body = applicationBlock("边改流程边提交", 1741000000, 1741007200);
            body["mpoid"] = applicantId();
            body["power"] = applicant["power"];
            body["appstartMileage"] = "";
            body["gpsid"] = kOrg;
            // The loop runs until stop is set, after the fourth chain change.
            while (!stop) {
                Reply r = i % 2
                    ? sendAction("127.0.0.2", second_->port(), sessionOf(applicant), "empSubmit", body)
                    : sendAction("127.0.0.1", server_->port(), sessionOf(applicant), "empSubmit", body);
                ++sent;
                if (r.ok()) {
                    ++stored;
                } else {
                    std::lock_guard lock(failedMutex);
                    failed.push_back(std::to_string(r.status) + " " + r.text);
                }
            }
        });
    // Without the chief's step and with it again, on either process, each
    // while the submits keep coming.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Waits for at least sixteen more submits, so each change is sent while submits are still
        // flowing.
        const int before = sent;
        while (sent < before + kCallers * 2)
            std::this_thread::yield();
        Json::Value body;
        // Rounds 0 and 2 drop the chief's step and rounds 1 and 3 restore it. The chain left
        // standing is therefore "2_3_4", as checked below.
        body["contents"] = round % 2 ? "2_3_4" : "3_4";
        body["gpsid"] = kOrg;
        // Snapshots the retry count before the change. The check after it allows at most one retry
        // per change, however many submits ran alongside.
        const std::size_t runAgain = changesRunAgain();
        Reply r = round % 2 ? sendAction("127.0.0.2", second_->port(), sessionOf(admin), "flowsupdate", body)
                            : sendAction("127.0.0.1", server_->port(), sessionOf(admin), "flowsupdate", body);
        EXPECT_TRUE(r.ok()) << r.status << " " << r.text;
        EXPECT_LE(changesRunAgain() - runAgain, 1u) << "the change lost races to the submits";
    }
    stop = true;
    for (auto &t : submitters)
        t.join();
    // Failures are reported only after all threads have joined. ADD_FAILURE then runs on the test
    // thread, not on a submitter.
    for (const std::string &f : failed)
        ADD_FAILURE() << "a submit failed: " << f;
    // Every submit is stored once, and whatever chain a submit read, each
    // application waits at a step of the chain that stands: an approving
    // one, or the dispatcher's once approved.
    EXPECT_EQ(rows("SELECT count(*) FROM applications WHERE cause = '边改流程边提交'"),
        std::to_string(stored.load()) + "|\n");
    // Organisation 1's final chain has positions 2, 3 and 4 at steps 1 to 3.
    EXPECT_EQ(rows("SELECT step, position_id FROM flow_steps WHERE org_id = 1 ORDER BY step"),
        "1|2|\n2|3|\n3|4|\n");
    // Applications in state 0 or 1 must wait at a position on a step before the last one,
    // whichever chain their submit read.
    EXPECT_EQ(rows("SELECT count(*) FROM applications WHERE org_id = 1 AND state IN (0, 1)"
                   " AND waiting_position_id NOT IN (SELECT position_id FROM flow_steps WHERE org_id = 1"
                   "  AND step < (SELECT max(step) FROM flow_steps WHERE org_id = 1))"),
        "0|\n");
    // Applications in state 2 must wait at the last step's position, the one approvedApplication()
    // leaves for the dispatcher.
    EXPECT_EQ(rows("SELECT count(*) FROM applications WHERE org_id = 1 AND state = 2"
                   " AND waiting_position_id <> (SELECT position_id FROM flow_steps WHERE org_id = 1"
                   "  AND step = (SELECT max(step) FROM flow_steps WHERE org_id = 1))"),
        "0|\n");
    // Nothing waits with a decision on record at its own step or a later one.
    EXPECT_EQ(rows("SELECT count(*) FROM applications a JOIN flow_steps w ON w.org_id = a.org_id"
                   " AND w.position_id = a.waiting_position_id JOIN approvals ap ON ap.application_id = a.id"
                   " AND ap.superseded = 0 JOIN flow_steps f ON f.org_id = a.org_id"
                   " AND f.position_id = ap.position_id WHERE a.state IN (0, 1) AND f.step >= w.step"),
        "0|\n");
}

TEST_F(ConcurrencyTest, OneOpenAlarmPerVehicleWhateverProcessHearsTheTracker)
{
    // Fixes arrive at once (no per-vehicle interval here: see the servers' arguments).
    // 京B45678 (device car-b45678) is bound to the development-zone rule; these fixes are outside its fence.
    const std::int64_t now = std::time(nullptr);
    std::vector<int> status(kCallers);
    together([&](int i) {
        // i % 2 picks the feed port, so four fixes reach each process.
        httplib::Client feed("127.0.0.1", feedPorts_[i % 2]);
        const std::string q =
            "/?id=car-b45678&lat=39.900&lon=116.520&speed=30&timestamp=" + std::to_string(now - 60 + i);
        auto res = feed.Get(q.c_str());
        // 0 stands for no response at all, which fails the check that every status is 200.
        status[static_cast<std::size_t>(i)] = res ? res->status : 0;
    });
    for (int s : status)
        EXPECT_EQ(s, 200);
    // Vehicle id 4 is the one the query ties to device car-b45678. All eight fixes must be stored
    // even though they arrived together.
    EXPECT_EQ(rows("SELECT count(*) FROM vehicle_positions WHERE vehicle_id = 4"),
        std::to_string(kCallers) + "|\n");
    // Eight fixes outside the fence, heard by two processes, must leave exactly one open alarm,
    // with reason "fence".
    EXPECT_EQ(rows("SELECT count(*), min(reason) FROM alarms WHERE vehicle_id = 4 AND ended_at IS NULL"),
        "1|fence|\n");
}
