// The dispatcher's fleet: cars out and their return, free cars, the
// schedule; and the record of what an approver decided.
#include "ServerHarness.h"

#include <ctime>

using namespace testing_support;

namespace {
// The fixture pushes applications through chief and director approval, then the dispatcher. It
// fixes now at SetUp so that trips and returns can be placed relative to the wall clock.
class DispatchFleetTest : public ChainServerTest {
protected:
    void SetUp() override
    {
        ChainServerTest::SetUp();
        // Return times may not lie in the future, so each window and return below is an offset
        // from this one timestamp.
        now = static_cast<int>(std::time(nullptr));
    }
    // A new application of the applicant, approved up to the dispatcher.
    int approved(const std::string &cause, int start, int end)
    {
        EXPECT_TRUE(submit(applicant, cause, start, end).ok());
        // ownApplications lists the newest first, so index 0 is the application just submitted.
        int id = ownApplications(applicant)[0]["appid"].asInt();
        EXPECT_TRUE(decide(chief, id, applicantId(), "同意").ok());
        EXPECT_TRUE(decide(director, id, applicantId(), "同意").ok());
        return id;
    }
    int dispatched(const std::string &cause, int start, int end, const std::string &plate)
    {
        int id = approved(cause, start, end);
        Reply r = dispatch(dispatcher, id, applicantId(), plate);
        EXPECT_TRUE(r.ok()) << r.text;
        return id;
    }
    int applicantId() { return applicant["mpoid"].asInt(); }
    Json::Value body(const Json::Value &user)
    {
        Json::Value b(Json::objectValue);
        b["mpoid"] = user["mpoid"];
        b["power"] = user["power"];
        b["gpsid"] = user["gpsid"];
        return b;
    }
    // An applicant of 0 sends the real applicant's mpoid. Any other value is sent as is, to try a
    // return that names the wrong owner.
    Reply returnCar(int appid, int at, const std::string &mileage, int applicant = 0)
    {
        actAs(dispatcher);
        Json::Value b = body(dispatcher);
        b["appId"] = appid;
        b["mpoid"] = applicant ? applicant : applicantId();
        b["returnDate"] = at;
        b["appendMileage"] = mileage;
        return post("carReturn", b);
    }
    Json::Value list(const char *action, const Json::Value &user, int from = 0, int to = 0)
    {
        actAs(user);
        Json::Value b = body(user);
        // Dates go into the body only when either one is non-zero, so leaving both at 0 asks for
        // the list without a window.
        if (from || to) {
            b["fromDate"] = from;
            b["toDate"] = to;
        }
        Reply r = post(action, b);
        EXPECT_TRUE(r.ok()) << action << ": " << r.text;
        return r.json;
    }
    // Collects appid values in reply order, so comparisons check the ordering as well as
    // membership.
    static std::vector<int> ids(const Json::Value &apps)
    {
        std::vector<int> out;
        for (const auto &a : apps)
            out.push_back(a["appid"].asInt());
        return out;
    }
    static std::vector<std::string> plates(const Json::Value &cars)
    {
        std::vector<std::string> out;
        for (const auto &c : cars)
            out.push_back(c["busNumber"].asString());
        return out;
    }

    int now = 0;
};
} // namespace

TEST_F(DispatchFleetTest, ApproverSeesWhatTheyDecidedNewestFirst)
{
    ASSERT_TRUE(submit(applicant, "开会", 1741000000, 1741007200).ok());
    ASSERT_TRUE(submit(applicant, "接人", 1741100000, 1741107200).ok());
    Json::Value own = ownApplications(applicant);
    // own lists the newest first, so own[0] is the application submitted second.
    const int second = own[0]["appid"].asInt(), first = own[1]["appid"].asInt();
    ASSERT_TRUE(decide(chief, first, applicantId(), "同意", "可以").ok());
    ASSERT_TRUE(decide(chief, second, applicantId(), "不同意", "时间冲突").ok());
    ASSERT_TRUE(decide(director, first, applicantId(), "同意").ok());

    // Before the seeded history, decided long ago.
    Json::Value mine = list("empReadOverAll", chief)["emp"];
    ASSERT_EQ(mine.size(), 6u);
    // second comes before first even though the chief decided on first earlier. Order follows the
    // time of the decision, newest first.
    EXPECT_EQ(ids(mine), (std::vector<int> {second, first, 4, 3, 2, 1}));
    EXPECT_EQ(mine[0]["readOverResult"].asString(), "不同意");
    EXPECT_EQ(mine[0]["readOverDesc"].asString(), "时间冲突");
    EXPECT_EQ(mine[0]["readOverPoName"].asString(), "科长");
    EXPECT_EQ(mine[0]["appstateName"].asString(), "科长不同意：时间冲突");
    EXPECT_EQ(mine[1]["readOverResult"].asString(), "同意");
    EXPECT_EQ(mine[1]["readOverDesc"].asString(), "可以");
    // The state is today's: the director has approved it since.
    EXPECT_EQ(mine[1]["appstateName"].asString(), "审批通过，待调度");
    EXPECT_EQ(mine[1]["appCause"].asString(), "开会");
    // readOverDate is a string of milliseconds. Dividing by 1000 gives seconds, and the decision
    // must lie within a minute of now.
    const long long decided = std::stoll(mine[1]["readOverDate"].asString()) / 1000;
    EXPECT_LE(std::abs(decided - now), 60);

    // The director decided only first, so second, which the chief refused, does not appear. The
    // applicant decided nothing.
    EXPECT_EQ(ids(list("empReadOverAll", director)["emp"]), (std::vector<int> {first, 4, 2, 1}));
    EXPECT_EQ(list("empReadOverAll", applicant)["emp"].size(), 0u);
    // Only one's own record.
    actAs(chief);
    Json::Value other = body(director);
    // The chief asking with the director's mpoid is refused: the record can be read only for
    // oneself.
    EXPECT_FALSE(post("empReadOverAll", other).ok());
}

TEST_F(DispatchFleetTest, ReturnRecordsTimeAndReadingAndFreesTheCar)
{
    const int out = dispatched("出差", now - 7200, now + 7200, "京A12345");
    // overdue ended about 22 hours ago (now - 80000) and was never returned. It therefore still
    // counts as out, and it sorts before out because it was due earlier.
    const int overdue = dispatched("送材料", now - 86400, now - 80000, "京B34567");
    Json::Value outstanding = list("carOutAll", dispatcher)["emp"];
    // The earliest due first; the seeded trips are long back.
    ASSERT_EQ(ids(outstanding), (std::vector<int> {overdue, out}));
    EXPECT_EQ(outstanding[1]["disNumber"].asString(), "京A12345");
    EXPECT_EQ(outstanding[1]["disDirver"].asString(), "陈师傅");

    // The car is not free for another trip in its window.
    const int next = approved("开会", now, now + 3600);
    // next's window, now to now + 3600, lies inside out's window of now - 7200 to now + 7200, so
    // the same plate cannot be dispatched.
    EXPECT_FALSE(dispatch(dispatcher, next, applicantId(), "京A12345").ok());

    struct Case {
        const char *why;
        int at;
        std::string mileage;
        int applicant;
        const char *refusal;
    } refused[] = {
        {"before it left", now - 7201, "100", 0, "还车时间不能早于出车时间"},
        {"in the future", now + 3600, "100", 0, "还车时间不能晚于当前时间"},
        {"no reading", now, " ", 0, "请填写还车里程"},
        {"not a number", now, "12公里", 0, "还车里程应为数字"},
        {"two points", now, "1.2.3", 0, "还车里程应为数字"},
        {"someone else's", now, "100", 99, "申请信息不符，请刷新列表"},
    };
    for (const Case &c : refused) {
        Reply r = returnCar(out, c.at, c.mileage, c.applicant);
        EXPECT_FALSE(r.ok()) << c.why;
        EXPECT_EQ(r.result(), c.refusal) << c.why;
    }
    // next was approved but never dispatched, so it has no car to return.
    EXPECT_EQ(returnCar(next, now, "100").result(), "该申请尚未派车");

    // The surrounding spaces are trimmed, so the stored reading is 12345.5.
    Reply back = returnCar(out, now - 60, " 12345.5 ");
    ASSERT_TRUE(back.ok()) << back.text;
    EXPECT_EQ(back.result(), "还车成功");
    // A second return of a trip that has already been returned is refused.
    EXPECT_EQ(returnCar(out, now, "12346").result(), "该车辆已还车");
    EXPECT_EQ(ids(list("carOutAll", dispatcher)["emp"]), std::vector<int> {overdue});
    // Reading the cells as offsets keeps the expected row fixed. returned_at minus now gives the
    // -60 that was sent, and returned_by minus the dispatcher's id gives 0, which shows the
    // dispatcher is recorded.
    EXPECT_EQ(rows("SELECT returned_at - " + std::to_string(now) + ", end_mileage, returned_by - " +
                  dispatcher["mpoid"].asString() + " FROM applications WHERE id = " + std::to_string(out)),
        "-60|12345.5|0|\n");
    Json::Value own = ownApplications(applicant);
    for (const auto &a : own) {
        if (a["appid"].asInt() == out) {
            EXPECT_EQ(a["appendMileage"].asString(), "12345.5");
        }
    }
    // Back, the car can go again in the same window.
    EXPECT_TRUE(dispatch(dispatcher, next, applicantId(), "京A12345").ok());
}

TEST_F(DispatchFleetTest, ReturnReadingIsNotBelowTheStartOne)
{
    const int id = dispatched("出差", now - 7200, now + 7200, "京A12345");
    // No request here sets a start reading, so it is written straight into the row. A reading of
    // 4999 is one below it and refused, while 5000, equal to it, passes.
    execSql("UPDATE applications SET start_mileage = '5000' WHERE id = " + std::to_string(id));
    EXPECT_EQ(returnCar(id, now, "4999").result(), "还车里程不能小于出车里程");
    EXPECT_TRUE(returnCar(id, now, "5000").ok());
}

TEST_F(DispatchFleetTest, OnlyTheDispatcherSeesAndReturnsCars)
{
    const int id = dispatched("出差", now - 7200, now + 7200, "京A12345");
    for (const char *action : {"carOutAll", "carSchedule"}) {
        actAs(chief);
        Json::Value b = body(chief);
        b["fromDate"] = now;
        b["toDate"] = now + 3600;
        Reply r = post(action, b);
        EXPECT_FALSE(r.ok()) << action;
        EXPECT_EQ(r.result(), "只有调度员才能进行此操作") << action;
    }
    actAs(chief);
    Json::Value b = body(chief);
    b["appId"] = id;
    b["mpoid"] = applicantId();
    b["returnDate"] = now;
    b["appendMileage"] = "100";
    // The chief's return is refused, and the count below shows the trip is still outstanding.
    EXPECT_FALSE(post("carReturn", b).ok());
    EXPECT_EQ(list("carOutAll", dispatcher)["emp"].size(), 1u);
}

TEST_F(DispatchFleetTest, FreeCarsAreThoseNoDispatchHolds)
{
    const std::vector<std::string> pool {"京A12345", "京A23456", "京B34567", "京B45678"};
    const Json::Value before = list("freeCarAll", dispatcher, now, now + 3600)["emp"];
    // All four seeded cars are free in an empty hour, listed in this order.
    EXPECT_EQ(plates(before), pool);
    EXPECT_EQ(before[0]["busType"].asString(), "轿车");
    EXPECT_EQ(before[2]["busType"].asString(), "商务车");

    dispatched("下午开会", now + 1800, now + 7200, "京A12345");
    const int overdue = dispatched("昨天的", now - 86400, now - 80000, "京B34567");
    struct Case {
        const char *why;
        int from, to;
        std::vector<std::string> free;
    } cases[] = {
        {"the trip starts inside", now, now + 3600, {"京A23456", "京B45678"}},
        {"before the trip", now, now + 1000, {"京A12345", "京A23456", "京B45678"}},
        {"after the trip; the overdue car is still out", now + 8000, now + 9000,
            {"京A12345", "京A23456", "京B45678"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plates(list("freeCarAll", dispatcher, c.from, c.to)["emp"]), c.free) << c.why;
    }

    ASSERT_TRUE(returnCar(overdue, now, "100").ok());
    // Once the overdue car is returned, all four are free in the late window.
    EXPECT_EQ(plates(list("freeCarAll", dispatcher, now + 8000, now + 9000)["emp"]), pool);

    actAs(dispatcher);
    Json::Value b = body(dispatcher);
    b["fromDate"] = now;
    // An end before its start is invalid. A span of 40 days is refused as too long.
    b["toDate"] = now - 1;
    EXPECT_EQ(post("freeCarAll", b).result(), "时间段无效");
    b["toDate"] = now + 40 * 86400;
    EXPECT_EQ(post("freeCarAll", b).result(), "时间段过长");
}

TEST_F(DispatchFleetTest, ScheduleHoldsTheWeeksDispatchesAndWaitingApplications)
{
    // now - now % 86400 is today's 00:00 UTC. Adding seven days gives the start of the scheduled
    // week.
    const int week = now - now % 86400 + 86400 * 7; // a week ahead, from midnight UTC
    const int inside = dispatched("周一", week + 3600, week + 7200, "京A12345");
    // across starts an hour before the week and ends an hour into it, so it overlaps the week and
    // appears.
    const int across = dispatched("跨周", week - 3600, week + 3600, "京A23456");
    // Starts eight days in, beyond the seven-day window. The approved application nine days in is
    // left out of the waiting list for the same reason.
    dispatched("下周", week + 8 * 86400, week + 8 * 86400 + 3600, "京B34567");
    const int waiting = approved("等车", week + 86400, week + 90000);
    approved("太晚", week + 9 * 86400, week + 9 * 86400 + 60);
    // Out since yesterday and not back: still holds its car this week.
    const int overdue = dispatched("未还", now - 86400, now - 80000, "京B45678");
    const int returned = dispatched("已还", now - 7200, now - 3600, "京A12345");
    ASSERT_TRUE(returnCar(returned, now - 60, "10").ok());

    Json::Value s = list("carSchedule", dispatcher, week, week + 7 * 86400);
    EXPECT_EQ(plates(s["cars"]), (std::vector<std::string> {"京A12345", "京A23456", "京B34567", "京B45678"}));
    EXPECT_EQ(s["cars"][1]["busType"].asString(), "轿车");
    // Order is by start: overdue (a day ago), then across (week - 3600), then inside (week +
    // 3600). returned ended before the week, so it is absent.
    EXPECT_EQ(ids(s["emp"]), (std::vector<int> {overdue, across, inside}));
    EXPECT_EQ(s["emp"][2]["disNumber"].asString(), "京A12345");
    EXPECT_EQ(s["emp"][2]["appCause"].asString(), "周一");
    EXPECT_FALSE(s["emp"][2].isMember("returnDate"));
    EXPECT_EQ(ids(s["wait"]), std::vector<int> {waiting});
    // The application that is approved and waiting for a car is listed with appstate 2.
    EXPECT_EQ(s["wait"][0]["appstate"].asInt(), 2);

    // This week the returned trip is there, with its return.
    s = list("carSchedule", dispatcher, now - 86400 * 2, now + 86400);
    bool seen = false;
    for (const auto &a : s["emp"]) {
        if (a["appid"].asInt() == returned) {
            seen = true;
            // returnDate is milliseconds, so the return at now - 60 is expected times 1000.
            EXPECT_EQ(std::stoll(a["returnDate"].asString()), (now - 60) * 1000LL);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(DispatchFleetTest, DatabaseFromBeforeReturnsIsUpgradedOnStart)
{
    const int past = dispatched("上周的", now - 8 * 86400, now - 7 * 86400, "京A12345");
    const int current = dispatched("现在的", now - 3600, now + 3600, "京A23456");
    // The server is stopped first, so the altered schema is met by a fresh start.
    server_.reset();
    // As the previous version left it.
    execSql("ALTER TABLE applications DROP COLUMN returned_by; ALTER TABLE applications DROP COLUMN "
            "returned_at; UPDATE meta SET value = '6' WHERE key = 'schema_version';");
    // Dropping the return columns and setting schema_version to 6 makes the database look older,
    // so the start upgrades it.
    restartServer();
    sessions_.clear();
    // Sessions from before the restart are discarded, and the dispatcher signs in again.
    dispatcher = login("zhaoliu", "zhaoliu123");
    // Trips due before the upgrade count as back then; the one out now is out.
    EXPECT_EQ(ids(list("carOutAll", dispatcher)["emp"]), std::vector<int> {current});
    EXPECT_EQ(
        rows("SELECT returned_at - end_at FROM applications WHERE id = " + std::to_string(past)), "0|\n");
    EXPECT_TRUE(returnCar(current, now, "100").ok());
}
