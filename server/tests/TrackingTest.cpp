// The position feed, illegal-driving alarms and the live map, as a tracker,
// the client's pages and the database see them.
#include "domain/Tracking.h"
#include "ServerHarness.h"
#include "TestDatabase.h"
#include "http/Feed.h"
#include "storage/Database.h"

#include <sstream>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace testing_support;

namespace {
// Seeded vehicle 京B45678 (id 4) reports as this device.
const char *const kDevice = "car-b45678";
const char *const kPlate = "京B45678";
// The id that the SQL checks and the rule bindings use for the seeded vehicle; it must match the
// row that the plate and device belong to.
constexpr int kVehicleId = 4;
// Centre of the seeded development-zone fence (radius 6 km).
constexpr double kInLat = 39.800, kInLon = 116.520, kOutLat = 39.900;

class TrackingTest : public FeedServerTest {
protected:
    // UTC makes the weekday, hour and date checked by the server's rules match those the tests
    // compute with gmtime_r. An interval of 0 stores back-to-back fixes of one vehicle instead of
    // answering 429.
    std::vector<std::string> feedArgs() const override
    {
        return {"--time-zone", "UTC", "--min-fix-interval", "0"};
    }
    void SetUp() override
    {
        FeedServerTest::SetUp();
        feed_ = std::make_unique<httplib::Client>("127.0.0.1", feedPort_);
    }
    void TearDown() override
    {
        // The feed client is released before the server stops.
        feed_.reset();
        ServerTest::TearDown();
    }

    int report(const std::string &query) { return answer(query).first; }
    // Status and body of the feed's answer.
    std::pair<int, std::string> answer(const std::string &query)
    {
        // No response at all, as when the connection fails, becomes status 0 with an empty body,
        // which fails every expectation of a real status.
        auto res = feed_->Get(("/?" + query).c_str());
        return res ? std::pair {res->status, res->body} : std::pair {0, std::string()};
    }
    // Speed is given in knots and stored in km/h, so 10 knots becomes 18.52. The default 30 makes
    // a fix count as driving; 0 makes it count as standing.
    int report(double lat, double lon, std::int64_t time, double knots = 30)
    {
        char q[200];
        std::snprintf(q, sizeof q, "id=%s&lat=%.6f&lon=%.6f&timestamp=%lld&speed=%.1f", kDevice, lat, lon,
            static_cast<long long>(time), knots);
        return report(q);
    }

    // Rows of a query straight from the database, columns joined by '|'.
    std::vector<std::string> rows(const std::string &sql)
    {
        std::vector<std::string> out;
        // Each line from ServerTest::rows ends one character past the last column. Dropping that
        // character gives rows such as "4|fence|...|open|" that compare as plain strings.
        std::istringstream lines(ServerTest::rows(sql));
        for (std::string line; std::getline(lines, line);)
            out.push_back(line.substr(0, line.size() - 1));
        return out;
    }
    std::vector<std::string> alarms()
    {
        // An open alarm shows 'open' in place of its end and an empty closer, so every row has
        // five columns. ended_at is cast to text so coalesce can mix it with the word 'open'.
        return rows("SELECT vehicle_id, reason, started_at, coalesce(CAST(ended_at AS TEXT), 'open'), "
                    "coalesce(closed_by, '')"
                    " FROM alarms ORDER BY id");
    }

    Json::Value mapData()
    {
        auto res = get("/dozuvozedu/trackweb/jsp/MapData.jsp?uName=zhangsan&uPass=gps2015&uType=100");
        Json::Value v;
        // A failed request records a test failure but still returns a null value, so the lookups
        // made by callers yield null members instead of throwing.
        if (!res || res->status != 200) {
            ADD_FAILURE() << "no map data";
            return v;
        }
        Json::Reader().parse(res->body, v);
        return v;
    }
    Json::Value vehicleOnMap(const std::string &plate)
    {
        Json::Value data = mapData();
        // When the plate is absent, this returns a null value whose members read as 0 and an empty
        // string.
        for (const auto &v : data["vehicles"])
            if (v["plate"].asString() == plate)
                return v;
        return {};
    }

    // A rule for the seeded fence, bound to 京B45678 in place of its own.
    int bindRule(int weekdays, int begin, int end, const std::string &holidays)
    {
        // Adds a rule under a unique name and reads its id from the reply's result, then binds the
        // seeded vehicle to it with an empty removal list. stoi throws if the add returned no
        // number.
        Json::Value r;
        r["TYPE"] = "AddRule";
        r["ruleId"] = 0;
        r["ruleName"] = "测试规则" + std::to_string(++rules_);
        r["ruleFor"] = weekdays;
        r["ruleBeginTime"] = begin;
        r["ruleEndTime"] = end;
        r["ruleScope"] = 2;
        r["rulePark"] = -1;
        r["holidays"] = holidays;
        r["gpsid"] = kOrg;
        Reply added = post("busrule", r);
        EXPECT_TRUE(added.ok()) << added.text;
        int ruleId = std::stoi(added.result());
        Json::Value change;
        change["vehId"] = kVehicleId;
        change["vehNum"] = kPlate;
        change["ruleId"] = ruleId;
        change["gpsid"] = kOrg;
        Json::Value body;
        body["add"].append(change);
        body["del"] = Json::Value();
        EXPECT_TRUE(post("bindingBusRule", body).ok());
        return ruleId;
    }

    // A few seconds that stay within one hour (so within one day), after the
    // seeded last positions.
    static std::int64_t baseTime()
    {
        // Starts a minute back and moves earlier when fewer than 31 seconds of the hour remain. At
        // 10:59:40, t becomes 10:59:29, so t to t+30 stays before 11:00.
        std::int64_t t = std::time(nullptr) - 60;
        std::int64_t nextHour = (t / 3600 + 1) * 3600;
        if (t + 30 >= nextHour)
            t = nextHour - 31;
        return t;
    }
    static std::tm utcFields(std::int64_t t)
    {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm {};
        gmtime_r(&tt, &tm);
        return tm;
    }

    int rules_ = 0;
    std::unique_ptr<httplib::Client> feed_;
};
} // namespace

TEST_F(TrackingTest, GoodPositionsAreStoredAndMoveTheVehicle)
{
    std::int64_t t = baseTime();
    char iso[32], isoOffset[40];
    // The ISO forms carry t+2 in UTC and t+3 as wall time at +08:00, eight hours ahead. %%2B
    // prints as %2B, the URL-encoded plus sign, and .250 adds a fraction of a second.
    std::tm tm = utcFields(t + 2);
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
    tm = utcFields(t + 3 + 8 * 3600);
    std::strftime(isoOffset, sizeof isoOffset, "%Y-%m-%dT%H:%M:%S.250%%2B08:00", &tm);
    struct Form {
        std::string query;
        double lat;
    };
    // Each form is one second later than the one before, so every fix is newer and moves the
    // vehicle. The second form sends t+1 followed by 000, a time in milliseconds, under the
    // deviceid name.
    const Form forms[] = {
        {"id=car-b45678&lat=39.8001&lon=116.52&timestamp=" + std::to_string(t) +
                "&speed=10&bearing=90&altitude=50"
                "&accuracy=8",
            39.8001},
        {"deviceid=car-b45678&lat=39.8002&lon=116.52&timestamp=" + std::to_string(t + 1) + "000", 39.8002},
        {"id=car-b45678&lat=39.8003&lon=116.52&timestamp=" + std::string(iso), 39.8003},
        {"id=car-b45678&lat=39.8004&lon=116.52&timestamp=" + std::string(isoOffset), 39.8004},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.query);
        EXPECT_EQ(report(f.query), 200);
        EXPECT_DOUBLE_EQ(vehicleOnMap(kPlate)["lat"].asDouble(), f.lat);
    }
    // POST with the members as a form body, as some gateways send them.
    auto res = feed_->Post("/",
        "id=car-b45678&lat=39.8005&lon=116.52&timestamp=" + std::to_string(t + 4) + "&speed=20",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(rows("SELECT fix_time - " + std::to_string(t) +
                  ", lat, speed_kmh, bearing FROM vehicle_positions"
                  " WHERE vehicle_id = 4 ORDER BY id")
                  .size(),
        5u);
    // The first fix sent 10 knots, stored as 10 × 1.852 = 18.52 km/h, with its bearing, altitude
    // and accuracy as given.
    EXPECT_EQ(
        rows("SELECT fix_time, speed_kmh, bearing, altitude, accuracy FROM vehicle_positions ORDER BY id")[0],
        std::to_string(t) + "|18.52|90|50|8");
    Json::Value v = vehicleOnMap(kPlate);
    EXPECT_DOUBLE_EQ(v["lat"].asDouble(), 39.8005);
    // The last fix, at 20 knots, leaves the vehicle shown as moving.
    EXPECT_EQ(v["state"].asString(), "moving");
}

TEST_F(TrackingTest, BadInputStoresNothing)
{
    std::string now = std::to_string(std::time(nullptr));
    std::string ahead = std::to_string(std::time(nullptr) + 86400);
    const std::pair<const char *, std::string> bad[] = {
        {"unknown device", "id=nobody&lat=39.8&lon=116.5&timestamp=" + now},
        {"no device", "lat=39.8&lon=116.5"},
        {"device id with markup", "id=%3Cb%3E&lat=39.8&lon=116.5"},
        {"no latitude", "id=car-b45678&lon=116.5"},
        {"no longitude", "id=car-b45678&lat=39.8"},
        {"latitude not a number", "id=car-b45678&lat=north&lon=116.5"},
        {"latitude with trailing text", "id=car-b45678&lat=39.8x&lon=116.5"},
        {"latitude NaN", "id=car-b45678&lat=nan&lon=116.5"},
        {"latitude above 90", "id=car-b45678&lat=90.0001&lon=116.5"},
        {"longitude below -180", "id=car-b45678&lat=39.8&lon=-180.5"},
        {"a day in the future", "id=car-b45678&lat=39.8&lon=116.5&timestamp=" + ahead},
        {"timestamp not a time", "id=car-b45678&lat=39.8&lon=116.5&timestamp=yesterday"},
        {"ISO time with a bad month", "id=car-b45678&lat=39.8&lon=116.5&timestamp=2025-13-01T00:00:00Z"},
        {"speed not a number", "id=car-b45678&lat=39.8&lon=116.5&speed=fast"},
        {"negative speed", "id=car-b45678&lat=39.8&lon=116.5&speed=-3"},
        {"bearing out of range", "id=car-b45678&lat=39.8&lon=116.5&bearing=400"},
    };
    // The whole database is compared, not just the positions, so no refused fix may change any
    // table; each answer must also be a 4xx.
    std::string before = dumpDatabase();
    for (const auto &[what, query] : bad) {
        SCOPED_TRACE(what);
        int status = report(query);
        EXPECT_GE(status, 400);
        EXPECT_LT(status, 500);
    }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(TrackingTest, LatePositionsAreKeptButDoNotMoveTheVehicleBack)
{
    std::int64_t t = baseTime();
    // The second fix is older than the first. It is stored as history but leaves the map position
    // and the vehicle's reported_at at t+10.
    ASSERT_EQ(report(39.801, kInLon, t + 10), 200);
    ASSERT_EQ(report(39.802, kInLon, t + 5), 200);
    EXPECT_DOUBLE_EQ(vehicleOnMap(kPlate)["lat"].asDouble(), 39.801);
    EXPECT_EQ(rows("SELECT count(*) FROM vehicle_positions")[0], "2");
    EXPECT_EQ(rows("SELECT reported_at FROM vehicles WHERE id = 4")[0], std::to_string(t + 10));
    // A late fix outside the fence is history, not a new alarm.
    ASSERT_EQ(report(kOutLat, kInLon, t + 1), 200);
    EXPECT_TRUE(alarms().empty());
}

TEST_F(TrackingTest, OneAlarmPerViolationWithItsReason)
{
    std::int64_t t = baseTime();
    std::tm tm = utcFields(t);
    char today[16];
    std::strftime(today, sizeof today, "%Y/%m/%d", &tm);
    // tm_wday counts from Sunday, so (tm_wday + 6) % 7 maps Monday to bit 0 and Sunday to bit 6 of
    // the seven-bit mask 127. On a Wednesday (tm_wday 3), bit 2 is cleared, giving 123.
    int otherDays = 127 & ~(1 << ((tm.tm_wday + 6) % 7));
    // The allowed hours are the half of the day that does not hold the current hour: at 09h the
    // rule allows 12 to 24, and at 15h it allows 0 to 12.
    int begin = tm.tm_hour < 12 ? 12 : 0, end = tm.tm_hour < 12 ? 24 : 12;
    struct Case {
        const char *reason;
        int weekdays, begin, end;
        std::string holidays;
        double offendingLat;
    };
    const Case cases[] = {
        {"fence", 127, 0, 24, "", kOutLat},
        {"weekday", otherDays, 0, 24, "", kInLat},
        {"hours", 127, begin, end, "", kInLat},
        {"holiday", 127, 0, 24, std::string(today) + "-" + today, kInLat},
    };
    // The fix time keeps climbing across all cases, because a late fix never opens an alarm. The
    // sixteen seconds used stay within baseTime's half-minute, so the hour and day cannot change
    // mid-test.
    std::int64_t at = t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        bindRule(c.weekdays, c.begin, c.end, c.holidays);
        std::size_t before = alarms().size();
        // Standing outside the rule, driving outside it twice, standing again.
        ASSERT_EQ(report(c.offendingLat, kInLon, at++, 0), 200);
        EXPECT_EQ(alarms().size(), before);
        ASSERT_EQ(report(c.offendingLat, kInLon, at++), 200);
        std::int64_t start = at - 1;
        ASSERT_EQ(report(c.offendingLat + 0.001, kInLon, at++), 200);
        ASSERT_EQ(alarms().size(), before + 1);
        EXPECT_EQ(alarms().back(), "4|" + std::string(c.reason) + "|" + std::to_string(start) + "|open|");
        Json::Value v = vehicleOnMap(kPlate);
        EXPECT_FALSE(v["alarm"].asString().empty()) << "shown red on the map";
        // Standing again closes the alarm at this fix's time with the closer legal, and the map
        // stops showing it.
        ASSERT_EQ(report(c.offendingLat, kInLon, at++, 0), 200);
        EXPECT_EQ(alarms().back(),
            "4|" + std::string(c.reason) + "|" + std::to_string(start) + "|" + std::to_string(at - 1) +
                "|legal");
        EXPECT_TRUE(vehicleOnMap(kPlate)["alarm"].asString().empty());
    }
    // The ends of the first alarm carry the positions that opened and closed it.
    EXPECT_EQ(rows("SELECT s.lat, s.fix_time - a.started_at, e.fix_time - a.ended_at FROM alarms a"
                   " JOIN vehicle_positions s ON s.id = a.start_position_id"
                   " JOIN vehicle_positions e ON e.id = a.end_position_id ORDER BY a.id LIMIT 1")[0],
        "39.9|0|0");
}

TEST_F(TrackingTest, WithoutSpeedTheDistanceCoveredTells)
{
    std::int64_t t = baseTime();
    auto noSpeed = [&](double lat, std::int64_t at) {
        return report(
            "id=car-b45678&lat=" + std::to_string(lat) + "&lon=116.52&timestamp=" + std::to_string(at));
    };
    ASSERT_EQ(noSpeed(kInLat, t), 200);
    ASSERT_EQ(noSpeed(kOutLat, t + 20), 200); // 11 km in 20 s: driving, outside the fence
    ASSERT_EQ(alarms().size(), 1u);
    ASSERT_EQ(noSpeed(kOutLat, t + 25), 200); // not moved: standing
    // The alarm starts at t+20, the first fix both outside and moving, and ends at t+25, when the
    // unmoved fix counts as standing.
    EXPECT_EQ(alarms()[0], "4|fence|" + std::to_string(t + 20) + "|" + std::to_string(t + 25) + "|legal");
}

TEST_F(TrackingTest, RuleChangeAndUnbindingCloseOpenAlarms)
{
    std::int64_t t = baseTime();
    // An all-day, every-day rule; the default 30 knots outside the fence opens an alarm at once.
    int ruleId = bindRule(127, 0, 24, "");
    ASSERT_EQ(report(kOutLat, kInLon, t), 200);
    ASSERT_EQ(alarms().size(), 1u);

    Json::Value r;
    r["TYPE"] = "ModRule";
    r["ruleId"] = ruleId;
    r["ruleName"] = "测试规则1";
    r["ruleFor"] = 127;
    r["ruleBeginTime"] = 0;
    r["ruleEndTime"] = 24;
    // Changing the rule, here its scope, closes the open alarm with rule_changed instead of
    // leaving it open.
    r["ruleScope"] = 1;
    r["rulePark"] = -1;
    r["holidays"] = "";
    r["gpsid"] = kOrg;
    ASSERT_TRUE(post("busrule", r).ok());
    ASSERT_EQ(alarms().size(), 1u);
    EXPECT_NE(alarms()[0].find("|rule_changed"), std::string::npos) << alarms()[0];
    EXPECT_EQ(alarms()[0].find("|open|"), std::string::npos);

    // Still outside the new rule's fence: a new alarm, which unbinding closes.
    ASSERT_EQ(report(39.5, 117.2, t + 1), 200);
    ASSERT_EQ(alarms().size(), 2u);
    Json::Value change;
    change["vehId"] = kVehicleId;
    change["vehNum"] = kPlate;
    change["ruleId"] = ruleId;
    change["gpsid"] = kOrg;
    // Removing the binding, with an empty add list, closes the second alarm as unbound, and the
    // map then lists no open alarms.
    Json::Value body;
    body["add"] = Json::Value();
    body["del"].append(change);
    ASSERT_TRUE(post("bindingBusRule", body).ok());
    EXPECT_NE(alarms()[1].find("|unbound"), std::string::npos) << alarms()[1];
    EXPECT_TRUE(mapData()["alarms"].empty());
    // Unbound, the vehicle may drive anywhere.
    ASSERT_EQ(report(39.5, 117.2, t + 2), 200);
    EXPECT_EQ(alarms().size(), 2u);
}

TEST_F(TrackingTest, OpenAlarmSurvivesARestart)
{
    std::int64_t t = baseTime();
    ASSERT_EQ(report(kOutLat, kInLon, t), 200);
    ASSERT_EQ(mapData()["alarms"].size(), 1u);

    // The open alarm must still be listed after the restart, with its plate, reason text and the
    // seeded rule's name. A further fix outside then continues that alarm rather than adding a
    // row.
    restartServer();
    Json::Value open = mapData()["alarms"];
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["plate"].asString(), kPlate);
    EXPECT_EQ(open[0]["reason"].asString(), "驶出行驶范围");
    EXPECT_EQ(open[0]["rule"].asString(), "开发区全天行驶");
    // Still outside: the same alarm goes on; back inside closes it.
    ASSERT_EQ(report(kOutLat + 0.01, kInLon, t + 1), 200);
    ASSERT_EQ(report(kInLat, kInLon, t + 2), 200);
    EXPECT_EQ(alarms(),
        (std::vector<std::string> {"4|fence|" + std::to_string(t) + "|" + std::to_string(t + 2) + "|legal"}));
}

TEST_F(TrackingTest, StatisticsCountAlarmsByRuleVehicleAndDay)
{
    std::int64_t t = baseTime();
    // Out, in, out: the return inside closes the first alarm and the third fix opens a second, so
    // the page shows two in all and one open.
    ASSERT_EQ(report(kOutLat, kInLon, t), 200);
    ASSERT_EQ(report(kInLat, kInLon, t + 1), 200);
    ASSERT_EQ(report(kOutLat, kInLon, t + 2), 200);
    auto res = get("/webstatic/jsp/login/loginx.jsp?uName=zhangsan&uPass=gps2015&uType=kqz");
    ASSERT_TRUE(res);
    const std::string &html = res->body;
    EXPECT_NE(html.find("<b id=\"alarm-total\">2</b>"), std::string::npos);
    EXPECT_NE(html.find("<b id=\"alarm-open\">1</b>"), std::string::npos);
    for (const char *title : {"报警按规则统计", "报警按车辆统计", "报警按日统计"})
        EXPECT_NE(html.find(title), std::string::npos) << title;
    EXPECT_NE(html.find("开发区全天行驶"), std::string::npos);
    EXPECT_NE(html.find(kPlate), std::string::npos);
}

TEST_F(TrackingTest, SimulatorDrivesEveryDemoRoute)
{
    // AUTOPOOL_SIM_EXE and AUTOPOOL_SIM_ROUTES come from the build. The simulator must exit with
    // status 0, and its output is discarded.
    std::string command = std::string(AUTOPOOL_SIM_EXE) + " --feed 127.0.0.1:" + std::to_string(feedPort_) +
        " --routes " + AUTOPOOL_SIM_ROUTES + " --interval 0.1 --rounds 2 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Two reports from each of the four routes, all from known devices.
    EXPECT_EQ(rows("SELECT count(*), count(DISTINCT vehicle_id) FROM vehicle_positions")[0], "8|4");
}

TEST_F(TrackingTest, DatabaseFromBeforeTheFeedIsUpgradedOnStart)
{
    // The server is stopped first so the schema can be changed under it. The SQL removes the
    // feed's tables, index and column and sets the schema version back to 1.
    server_.reset();
    // As a database of the first version left it.
    execSql("DROP TABLE alarms; DROP TABLE vehicle_positions; DROP INDEX vehicles_by_device;"
            " ALTER TABLE vehicles DROP COLUMN device_id; UPDATE meta SET value = '1' WHERE key = "
            "'schema_version';");

    restartServer();
    // No vehicle has a device yet; the map and the statistics work as before.
    EXPECT_EQ(report(kInLat, kInLon, baseTime()), 404);
    EXPECT_EQ(mapData()["vehicles"].size(), 5u);
    EXPECT_EQ(rows("SELECT count(*) FROM alarms")[0], "0");
    auto res = get("/webstatic/jsp/login/loginx.jsp?uName=zhangsan&uPass=gps2015&uType=kqz");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("<b id=\"alarm-total\">0</b>"), std::string::npos);
}

TEST(FeedTime, FixesMoreThanAMinuteAheadOfTheServerAreRefused)
{
    // parseFeedParams takes the server time as an argument, so a fixed now tests the bound
    // exactly: 60 seconds ahead is taken, 61 is refused, and a fix thirty days old is still
    // accepted.
    const std::int64_t now = 1750000000;
    const std::pair<std::int64_t, bool> cases[] = {
        {0, true}, {59, true}, {60, true}, {61, false}, {590, false}, {-30 * 86400, true}, // late: history
    };
    for (auto [ahead, taken] : cases) {
        autopool::FeedParams params {{"id", "car-b45678"}, {"lat", "39.8"}, {"lon", "116.5"},
            {"timestamp", std::to_string(now + ahead)}};
        auto parsed = autopool::parseFeedParams(params, now);
        EXPECT_EQ(std::holds_alternative<autopool::PositionReport>(parsed), taken) << ahead;
    }
}

TEST_F(TrackingTest, AVehicleWithAKeyTakesFixesOnlyWithItAndTellsNothingWithout)
{
    autopool::TrackerCredentials tracker;
    {
        // The credentials are issued on the database directly, inside a write transaction
        // committed before any fix is sent.
        auto db = autopool::Db::open(dbPath_);
        autopool::Transaction tx(*db, true);
        tracker = autopool::issueTrackerCredentials(*db, kVehicleId);
        tx.commit();
    }
    EXPECT_GE(tracker.key.size(), 32u);
    EXPECT_NE(tracker.deviceId, kDevice) << "a new device id with the key";
    const std::string where = "&lat=39.8&lon=116.52&timestamp=" + std::to_string(baseTime());
    const auto unknown = answer("id=nobody" + where);
    EXPECT_EQ(unknown.first, 404);
    const std::string wrongKey(tracker.key.size(), 'a');
    // Four queries: no key, a wrong key of the right length, the key without its first character,
    // and the key under the vehicle's old device id. Each must get exactly the status and body
    // that an unknown id gets, so the reply says nothing about the id.
    for (const std::string &query :
        {"id=" + tracker.deviceId + where, "id=" + tracker.deviceId + where + "&key=" + wrongKey,
            "id=" + tracker.deviceId + where + "&key=" + tracker.key.substr(1),
            "id=" + std::string(kDevice) + where + "&key=" + tracker.key}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(answer(query), unknown) << "the same answer as for an id nobody has";
    }
    EXPECT_EQ(rows("SELECT count(*) FROM vehicle_positions")[0], "0");
    EXPECT_EQ(report("id=" + tracker.deviceId + where + "&key=" + tracker.key), 200);
    EXPECT_EQ(rows("SELECT vehicle_id FROM vehicle_positions"), std::vector<std::string> {"4"});
    // Vehicles without a key report as before; the key is nowhere in the database.
    EXPECT_EQ(report("id=car-a12345" + where), 200);
    // Another vehicle without a key still reports by its device id alone, and no text in the dump
    // matches the key as issued.
    EXPECT_EQ(dumpDatabase().find(tracker.key), std::string::npos);
}

TEST_F(TrackingTest, AVehiclesFixesAreTakenAtMostOnePerInterval)
{
    // Fixes that come faster than the vehicle's interval are answered 429 and
    // not stored, whatever time they carry; other vehicles are not held up.
    restartServer({"--min-fix-interval", "3600000"});
    const std::int64_t t = baseTime();
    EXPECT_EQ(report(kInLat, kInLon, t), 200);
    EXPECT_EQ(report(kInLat, kInLon, t + 5), 429);
    EXPECT_EQ(report(kInLat, kInLon, t - 5), 429);
    EXPECT_EQ(report("id=car-a12345&lat=39.9&lon=116.4&timestamp=" + std::to_string(t)), 200);
    EXPECT_EQ(
        rows("SELECT vehicle_id, fix_time - " + std::to_string(t) + " FROM vehicle_positions ORDER BY id"),
        (std::vector<std::string> {"4|0", "1|0"}));

    // The interval is counted in milliseconds of the server's clock.
    auto db = autopool::Db::open(dbPath_);
    autopool::PositionReport fix;
    fix.device = "car-b34567";
    fix.lat = kInLat;
    fix.lon = kInLon;
    fix.time = t;
    const std::int64_t at = t * 1000;
    // Arrival times are in milliseconds. As called here, the arrivals show a 1000 ms interval
    // counted from the last fix taken: 0 is taken, 999 refused, 1000 taken, and 1500, only 500
    // after that, refused. That leaves two rows for vehicle 3.
    const std::pair<std::int64_t, bool> arrivals[] = {{0, false}, {999, true}, {1000, false}, {1500, true}};
    for (auto [after, tooSoon] : arrivals) {
        auto result = autopool::acceptPosition(*db, fix, at + after);
        EXPECT_TRUE(result.knownDevice);
        EXPECT_EQ(result.tooSoon, tooSoon) << after;
    }
    EXPECT_EQ(rows("SELECT count(*) FROM vehicle_positions WHERE vehicle_id = 3")[0], "2");
}

TEST_F(TrackingTest, OldPositionsArePrunedInSmallStepsAndThoseOfAlarmsKept)
{
    if (onPostgres())
        GTEST_SKIP() << "group_concat is SQLite's; the steps are the same on both";
    const std::int64_t now = std::time(nullptr), old = now - 3 * 86400;
    // Inserts positions of vehicle 4 with the given ids, each fixed and received at the given
    // time.
    auto store = [&](std::initializer_list<std::pair<int, std::int64_t>> positions) {
        std::string sql;
        for (auto [id, received] : positions)
            sql += "INSERT INTO vehicle_positions(id, vehicle_id, fix_time, lat, lon, speed_kmh, received_at)"
                   " VALUES(" +
                std::to_string(id) + ", 4, " + std::to_string(received) + ", 39.8, 116.5, 0, " +
                std::to_string(received) + ");";
        execSql(sql);
    };
    const std::string remaining =
        "SELECT group_concat(id, ' ') FROM (SELECT id FROM vehicle_positions ORDER BY id) p";
    // Stored in this order, each received when its name says; an alarm points at two old ones.
    store({{101, old}, {102, old}, {103, old}, {104, old}, {105, old}, {106, now}, {107, old}});
    execSql(
        "INSERT INTO alarms(org_id, vehicle_id, rule_name, reason, started_at, start_position_id, start_lat,"
        " start_lon, ended_at, end_position_id, end_lat, end_lon) VALUES(1, 4, 'r', 'fence', 0, 102, 0, 0, 0,"
        " 104, 0, 0);");

    // Two at a time: each step goes no further than the first newer position.
    auto db = autopool::Db::open(dbPath_);
    std::vector<std::string> steps;
    autopool::PruneStep step;
    do {
        autopool::Transaction tx(*db, true);
        step = autopool::prunePositions(*db, now - 86400, step.lastId, 2);
        tx.commit();
        steps.push_back(std::to_string(step.lastId) + ":" + std::to_string(step.deleted));
    } while (!step.done);
    EXPECT_EQ(steps, (std::vector<std::string> {"102:1", "104:1", "105:1"}));
    EXPECT_EQ(rows(remaining), std::vector<std::string> {"102 104 106 107"});

    // The server prunes by itself, from its start on.
    execSql("DELETE FROM alarms;");
    // With the alarm gone, 102 and 104 may go as well. The server gets up to ten seconds, a
    // hundred polls of 100 ms, to leave only 106 and 107.
    store({{101, old}, {103, old}, {105, old}});
    restartServer({"--keep-positions-days", "1"});
    bool pruned = false;
    for (int i = 0; i < 100 && !pruned; ++i) {
        pruned = rows(remaining) == std::vector<std::string> {"106 107"};
        if (!pruned)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(pruned) << rows(remaining)[0] << ": the old one after a newer waits for the next round";
}

TEST_F(TrackingTest, AFloodKeepsTheLogSmallAndEveryFixAnsweredStoredIsStored)
{
    // 3,000 trackers, 8 connections sending as fast as they are answered,
    // each fix limited per vehicle as usual, and readers that keep a snapshot
    // open all the while, which keeps SQLite from emptying its log on its own.
    constexpr int kTrackers = 3000, kConnections = 8, kFixesEach = 1500;
    std::string sql;
    for (int i = 0; i < kTrackers; ++i)
        sql += "INSERT INTO vehicles(org_id, plate, in_pool, device_id) VALUES(1, 'F" + std::to_string(i) +
            "', 0, 'flood-" + std::to_string(i) + "');";
    execSql(sql);
    restartServer({"--min-fix-interval", "1000"});
    const std::string wal = dbPath_ + "-wal";
    std::atomic<bool> flooding {true};
    std::atomic<long long> largestLog {0};
    std::atomic<int> stored {0}, tooSoon {0}, other {0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&, r] {
            // Each reader keeps its read transaction open across the sleep, so a snapshot is held
            // most of the time, and it records the largest size the log file reaches.
            auto db = autopool::Db::open(dbPath_);
            while (flooding) {
                autopool::Transaction read(*db, false);
                db->scalar("SELECT count(*) FROM vehicle_positions");
                std::this_thread::sleep_for(std::chrono::milliseconds(r ? 70 : 50));
                struct stat log { };
                if (::stat(wal.c_str(), &log) == 0 && log.st_size > largestLog)
                    largestLog = log.st_size;
            }
        });
    std::vector<std::thread> senders;
    const std::int64_t t = baseTime();
    for (int c = 0; c < kConnections; ++c)
        senders.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", feedPort_);
            client.set_keep_alive(true);
            client.set_read_timeout(60, 0); // a slow disk is no failure here
            for (int i = 0; i < kFixesEach; ++i) {
                // Connection c sends trackers c, c+8, c+16 and so on. Its 12000 fixes over 3000
                // trackers reach each tracker four times, with times from t - 1500 upward, all in
                // the past. With a 1000 ms interval, repeats that come too soon get 429.
                int tracker = (i * kConnections + c) % kTrackers;
                auto res = client.Get(("/?id=flood-" + std::to_string(tracker) +
                    "&lat=39.8&lon=116.5&speed=10&timestamp=" + std::to_string(t - kFixesEach + i))
                                          .c_str());
                // A missing response counts as status 0, which, like any status other than 200 and
                // 429, lands in other.
                int status = res ? res->status : 0;
                (status == 200 ? stored : status == 429 ? tooSoon : other)++;
            }
        });
    for (auto &s : senders)
        s.join();
    flooding = false;
    for (auto &r : threads)
        r.join();
    EXPECT_EQ(other.load(), 0);
    // More than 1500 fixes must be stored, and the row count must equal the number of 200 answers
    // exactly.
    EXPECT_GT(stored.load(), kTrackers / 2);
    EXPECT_EQ(rows("SELECT count(*) FROM vehicle_positions")[0], std::to_string(stored.load()))
        << "every fix answered 200 was committed, and only those";
    // The server empties its log past 8 MB; without that, this flood
    // leaves it near 50 MB, and a longer one without bound.
    if (!onPostgres()) {
        EXPECT_GT(largestLog.load(), 0);
        // 32LL << 20 is 32 MiB. The log is the SQLite file named after the database path plus
        // -wal, so it is measured only on SQLite.
        EXPECT_LT(largestLog.load(), 32LL << 20);
    }
}
