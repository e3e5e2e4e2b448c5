// The listings are written straight from the query rows; they must read byte
// for byte as the JSON tree writer would have written them.
#include "TestDatabase.h"
#include "actions/Request.h"
#include "domain/Applications.h"
#include "domain/Directory.h"
#include "domain/Seed.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "util/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>

using namespace autopool;

namespace {

// The listings as the tree writer built them, from plain joins: a row whose
// applicant, department, car type or destination is missing is left out.
const char *const kListedRows =
    "SELECT a.id, a.applicant_id, u.name, a.state, wp.name, a.created_at, a.cause, d.name, c.name, t.name,"
    " a.start_at, a.end_at, a.start_mileage, a.end_mileage, a.companions, a.remark, v.plate, a.driver,"
    " a.driver_tel, a.dispatch_remark, a.dispatched_at, o.name,"
    " (SELECT p.name FROM approvals ap JOIN positions p ON p.id = ap.position_id"
    "  WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0 LIMIT 1),"
    " (SELECT ap.remark FROM approvals ap"
    "  WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0 LIMIT 1)"
    " FROM applications a JOIN orgs o ON o.id = a.org_id JOIN users u ON u.id = a.applicant_id"
    " JOIN departments d ON d.id = a.department_id JOIN car_types c ON c.id = a.car_type_id"
    " JOIN destinations t ON t.id = a.destination_id"
    " LEFT JOIN positions wp ON wp.id = a.waiting_position_id LEFT JOIN vehicles v ON v.id = a.vehicle_id"
    " WHERE a.org_id = ? AND ";

// The decisions taken on one application, in the order they were taken.
Json::Value approvalsOf(Db &db, std::int64_t appId)
{
    // Starting as an array means an application with no decisions writes [] rather than null.
    Json::Value list(Json::arrayValue);
    // decided_at ties are broken by id, so decisions stored in the same second keep their stored
    // order; superseded decisions are not filtered out, and the inner joins drop a decision whose
    // position or approver row is missing.
    auto s = db.query("SELECT p.name, u.name, ap.decision, ap.remark, ap.decided_at"
                      " FROM approvals ap JOIN positions p ON p.id = ap.position_id"
                      " JOIN users u ON u.id = ap.approver_id"
                      " WHERE ap.application_id = ? ORDER BY ap.decided_at, ap.id",
        appId);
    while (s.next()) {
        Json::Value step(Json::objectValue);
        step["poName"] = s.text(0);
        step["userName"] = s.text(1);
        step["result"] = s.text(2);
        step["desc"] = s.text(3);
        // decided_at is read as whole seconds and handed to millisText, which produces the text
        // the reply shows.
        step["date"] = millisText(s.int64(4));
        list.append(step);
    }
    return list;
}

// Appends the rows of kListedRows that match where, in the order it gives.
// With trail, every row carries its decisions, not only dispatched ones.
template <class... Args>
void appendRows(Json::Value &list, Db &db, bool trail, const std::string &where, const Args &...args)
{
    // kListedRows ends in "WHERE a.org_id = ? AND ", so where must hold the rest of the condition
    // and the ORDER BY, and the first argument is always the org id.
    const std::string sql = kListedRows + where;
    auto s = db.query(sql.c_str(), args...);
    while (s.next()) {
        Json::Value app(Json::objectValue);
        // The state is read once because it picks the state name, the withdraw flag and whether
        // the dispatch fields are written.
        const int state = s.integer(3);
        app["appid"] = s.integer(0);
        app["mpoid"] = s.integer(1);
        app["appUser"] = s.text(2);
        app["appstate"] = state;
        // A refused row takes its name from columns 22 and 23, the position and remark of the
        // first live '不同意' decision; these are NULL when there is none. Every other state passes
        // the waiting position's name, which is NULL when the LEFT JOIN finds no position.
        app["appstateName"] =
            state == Refused ? refusedStateName(s.text(22), s.text(23)) : stateName(state, s.text(4));
        app["appDate"] = formatLocalTime(s.int64(5));
        app["appCause"] = s.text(6);
        app["appdisMentName"] = s.text(7);
        app["appcarTypeName"] = s.text(8);
        app["appdestinationName"] = s.text(9);
        app["appstartDate"] = millisText(s.int64(10));
        app["appendDate"] = millisText(s.int64(11));
        // Mileages are read as text, so the reply carries them as JSON strings.
        app["appstartMileage"] = s.text(12);
        app["appendMileage"] = s.text(13);
        app["appAccomUser"] = s.text(14);
        app["appotherDesc"] = s.text(15);
        // Only the three states before dispatch may be withdrawn; dispatched, refused and later
        // states give false.
        app["canWithdraw"] = state == Submitted || state == InApproval || state == AwaitingDispatch;
        // When trail is set and the row is also dispatched, the list is read twice. The assignment
        // below replaces this list with an equal one.
        if (trail)
            app["approvals"] = approvalsOf(db, s.int64(0));
        // Undispatched rows omit these keys entirely rather than writing them as null, and the new
        // writer must do the same.
        if (state == Dispatched) {
            app["disNumber"] = s.text(16);
            app["disDirver"] = s.text(17);
            app["disTel"] = s.text(18);
            app["disDesc"] = s.text(19);
            app["disDate"] = millisText(s.int64(20));
            // What the dispatch sheet prints besides the application itself.
            app["orgName"] = s.text(21);
            app["approvals"] = approvalsOf(db, s.int64(0));
        }
        list.append(app);
    }
}

// One listing as the "emp" array, built as a tree.
Json::Value listApplications(Db &db, AppListing listing, int orgId, int key, int leftOut = 0)
{
    // Any listing value outside the cases below returns an empty array.
    Json::Value list(Json::arrayValue);
    switch (listing) {
    case AppListing::OwnedBy:
        // With OwnedBy, key is the applicant's user id, and rows come newest first.
        appendRows(list, db, false, "a.applicant_id = ? ORDER BY a.id DESC", orgId, key);
        break;
    case AppListing::WaitingAtPosition:
        // States 0 and 1 waiting at position key, oldest first, without the rows whose applicant
        // is leftOut; the two ids bind in that order after the org id.
        appendRows(list, db, true,
            "a.state IN (0, 1) AND a.waiting_position_id = ? AND a.applicant_id <> ? ORDER BY a.id", orgId,
            key, leftOut);
        break;
    case AppListing::AwaitingDispatch:
        // The dispatcher listing is two queries appended in turn: every application awaiting
        // dispatch, with its decisions, then state 3 rows updated within kRecentDispatchSeconds of
        // this call's clock, newest first.
        appendRows(list, db, true, "a.state = 2 ORDER BY a.id", orgId);
        appendRows(list, db, false, "a.state = 3 AND a.updated_at >= ? ORDER BY a.updated_at DESC, a.id DESC",
            orgId, nowSeconds() - kRecentDispatchSeconds);
        break;
    case AppListing::DecidedBy:
        // key binds twice, once to pick the applications this approver decided on and once to
        // order them by that approver's latest decision.
        appendRows(list, db, false,
            "a.id IN (SELECT application_id FROM approvals WHERE approver_id = ?) ORDER BY"
            " (SELECT max(decided_at) FROM approvals WHERE application_id = a.id AND approver_id = ?) DESC,"
            " a.id DESC",
            orgId, key, key);
        break;
    case AppListing::NotReturned:
        // Dispatched but never returned, soonest end first.
        appendRows(list, db, false, "a.state = 3 AND a.returned_at IS NULL ORDER BY a.end_at, a.id", orgId);
        break;
    case AppListing::DispatchedSince:
        // key is a time in seconds. A dispatched row is shown if it ends at or after key, is not
        // yet returned, or was returned at or after key; key binds to both of those placeholders.
        appendRows(list, db, false,
            "a.state = 3 AND (a.end_at >= ? OR a.returned_at IS NULL OR a.returned_at >= ?)"
            " ORDER BY a.start_at, a.id",
            orgId, key, key);
        break;
    case AppListing::AwaitingDispatchSince:
        // Awaiting dispatch and ending at or after key, earliest start first.
        appendRows(list, db, false, "a.state = 2 AND a.end_at >= ? ORDER BY a.start_at, a.id", orgId, key);
        break;
    }
    return list;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testing_support::tempFolder("autopool-listing-test");
        ASSERT_FALSE(dir_.empty());
        // On the suite's engine: PostgreSQL reads a listing's decisions in
        // one query, SQLite one query per dispatched row.
        target_ = testing_support::freshDatabase(dir_);
        db_ = Db::open(target_);
        // Schema, upgrades and demo seed are committed as one write transaction, so each test
        // starts from the same seeded data.
        Transaction tx(*db_, true);
        createSchema(*db_);
        upgradeSchema(*db_);
        seedFromFile(*db_, AUTOPOOL_DEMO_SEED);
        tx.commit();
    }
    void TearDown() override
    {
        // The connection is closed before the database is dropped and the folder removed.
        db_.reset();
        testing_support::dropDatabase(target_);
        std::filesystem::remove_all(dir_);
    }

    // Every listing of every user and position, old writer against new; the
    // waiting lists also without each applicant's own.
    void expectSameListings()
    {
        struct Case {
            AppListing listing;
            int key, leftOut;
        };
        // All cases use org 1. The fixed listings are tried with key 0 and with one later time.
        // Each id from 0 to 12 then serves as a user id for OwnedBy and DecidedBy and as a
        // position id for WaitingAtPosition with leftOut 0 to 3. That makes 6 + 13 × 6 = 84 cases.
        std::vector<Case> cases {{AppListing::AwaitingDispatch, 0, 0}, {AppListing::NotReturned, 0, 0},
            {AppListing::DispatchedSince, 0, 0}, {AppListing::DispatchedSince, 1741007300, 0},
            {AppListing::AwaitingDispatchSince, 0, 0}, {AppListing::AwaitingDispatchSince, 1741007300, 0}};
        for (int id = 0; id <= 12; ++id) {
            cases.push_back({AppListing::OwnedBy, id, 0});
            cases.push_back({AppListing::DecidedBy, id, 0});
            for (int leftOut = 0; leftOut <= 3; ++leftOut)
                cases.push_back({AppListing::WaitingAtPosition, id, leftOut});
        }
        int rows = 0;
        for (const auto &[listing, key, leftOut] : cases) {
            // Each case has its own read transaction, so the tree, the direct writer and the full
            // reply all read one snapshot.
            Transaction tx(*db_, false);
            const Json::Value tree = listApplications(*db_, listing, 1, key, leftOut);
            rows += static_cast<int>(tree.size());
            std::string text;
            // writeApplications appends to text, which starts empty here, so text holds only this
            // listing's array.
            writeApplications(text, *db_, listing, 1, key, leftOut);
            EXPECT_EQ(text, writeJson(tree))
                << "listing " << static_cast<int>(listing) << " key " << key << " left out " << leftOut;

            // The full reply is the success envelope with the tree under "emp"; listingReply must
            // match its written form byte for byte.
            Json::Value reply = success("查询成功");
            reply["emp"] = tree;
            EXPECT_EQ(listingReply(*db_, listing, 1, key, leftOut), writeJson(reply));
        }
        EXPECT_GT(rows, 0); // the comparison saw rows, not only empty lists
    }

    std::string dir_, target_;
    std::unique_ptr<Db> db_;
};

} // namespace

TEST_F(ListingTest, SeededDataReadsTheSame)
{
    expectSameListings();
}

TEST_F(ListingTest, AwkwardTextReadsTheSameInEveryState)
{
    // Each string below is stored in every text column, so every escape path of the writer is
    // compared with the tree writer's.
    const std::string awkward[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        std::string("controls \x01\x02\x07\b\f\n\r\t\x0b\x1b\x1f end"),
        "中文：去火车站接人（含“引号”）",
        "\xF0\x9F\x9A\x97 car, \xE2\x80\xA8 line separator, \x7F delete",
        "\\u0041 not an escape",
    };
    Transaction tx(*db_, true);
    int n = 0;
    for (const std::string &text : awkward) {
        // 7 strings × 6 states give 42 applications, with n running from 1 to 42. The applicant
        // cycles through users 1 to 3 by n % 3, and states 0 to 2 wait at position 1 + state. Only
        // state 3 gets a vehicle and dispatch fields, and only odd n a dispatch remark, so NULL is
        // written for the rest.
        for (int state = 0; state <= 5; ++state) {
            ++n;
            const bool dispatched = state == 3;
            db_->run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
                     " destination_id, cause, start_at, end_at, start_mileage, end_mileage, companions,"
                     " remark, state, waiting_position_id, created_at, updated_at, vehicle_id, driver,"
                     " driver_tel, dispatch_remark, dispatched_at)"
                     " VALUES(1, 1 + ? % 3, 1, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                n, text, 1741000000 + n, 1741007200 + n, text, text, text, text, state,
                state <= 2 ? std::optional<int>(1 + state) : std::nullopt, 1700000000 + n * 3600, 1700000000,
                dispatched ? std::optional<int>(1) : std::nullopt,
                dispatched ? std::optional<std::string>(text) : std::nullopt,
                dispatched ? std::optional<std::string>(text) : std::nullopt,
                dispatched && n % 2 ? std::optional<std::string>(text) : std::nullopt,
                dispatched ? std::optional<std::int64_t>(1741100000) : std::nullopt);
            // Refused rows with odd n get a live '不同意' decision carrying the text, which feeds the
            // refused state name; refused rows with even n get no decision.
            if (state == 4 && n % 2)
                db_->run("INSERT INTO approvals(application_id, position_id, approver_id, decision,"
                         " remark, decided_at) VALUES(?, 1, 1, '不同意', ?, 1741000000)",
                    db_->lastInsertId(), text);
        }
    }
    tx.commit();
    expectSameListings();
}

TEST_F(ListingTest, DecisionsReadTheSameInWorkListsAndOnDispatchedAndRefusedApplications)
{
    // superseded is stored as given. A superseded decision is left out of the refused name's
    // lookup but still listed among the decisions.
    struct Decision {
        int position, approver;
        const char *decision;
        std::string remark;
        int superseded;
    };
    // Per application: its state and the decisions taken on it, in the order stored.
    // The work lists' rows (in approval, waiting for dispatch) carry theirs too.
    const std::vector<std::pair<int, std::vector<Decision>>> apps {
        {1, {{1, 1, "自动跳过", "申请人是科长的唯一人选", 0}, {2, 3, "同意", "", 0}}},
        {2, {{1, 2, "同意", "\"", 0}, {2, 3, "同意", "", 0}}},
        {1, {}},
        {3, {{1, 2, "同意", "", 0}, {2, 3, "同意", "quote \" \\ \n\t\x01", 0}, {3, 4, "同意", "好", 0}}},
        {3, {}},
        {3, {{2, 3, "同意", "\xE2\x80\xA8", 0}, {1, 2, "不同意", "old round", 1}}},
        {4, {{1, 2, "同意", "", 0}, {2, 3, "不同意", "", 0}}},
        {4, {{1, 2, "不同意", "first", 1}, {2, 3, "不同意", "second \"reason\"", 0}}},
        {4, {{1, 2, "不同意", "superseded only", 1}}},
    };
    Transaction tx(*db_, true);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const bool dispatched = apps[i].first == 3;
        db_->run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
                 " destination_id, cause, start_at, end_at, state, waiting_position_id, created_at,"
                 " updated_at, vehicle_id, driver, driver_tel, dispatch_remark, dispatched_at)"
                 " VALUES(1, 1, 1, 1, 1, 'cause', 1741000000, 1741007200, ?, ?, ?, 1741000000, ?, ?, ?, ?, "
                 "?)",
            apps[i].first, apps[i].first == 1 ? std::optional<int>(3) : std::nullopt,
            1741000000 + static_cast<int>(i), dispatched ? std::optional<int>(1) : std::nullopt,
            dispatched ? std::optional<std::string>("陈师傅") : std::nullopt,
            dispatched ? std::optional<std::string>("138") : std::nullopt,
            dispatched ? std::optional<std::string>("") : std::nullopt,
            dispatched ? std::optional<std::int64_t>(1741100000) : std::nullopt);
        const std::int64_t appId = db_->lastInsertId();
        // at restarts for each application, so its decisions are stored one second apart in list
        // order.
        int at = 0;
        for (const Decision &d : apps[i].second)
            db_->run("INSERT INTO approvals(application_id, position_id, approver_id, decision, remark,"
                     " decided_at, superseded) VALUES(?, ?, ?, ?, ?, ?, ?)",
                appId, d.position, d.approver, d.decision, d.remark, 1741050000 + at++, d.superseded);
    }
    tx.commit();
    expectSameListings();

    Transaction read(*db_, false);
    // OwnedBy lists newest id first, so own[k] is apps[8 - k]. The size assertion holds only if
    // applicant 1 has no other applications in org 1 after seeding.
    const Json::Value own = listApplications(*db_, AppListing::OwnedBy, 1, 1);
    ASSERT_EQ(own.size(), apps.size());
    // Newest first: the last refused one shows the default words, the one before its live remark.
    EXPECT_EQ(own[0]["appstateName"].asString(), "未通过审批");
    EXPECT_NE(own[1]["appstateName"].asString().find("second \"reason\""), std::string::npos);
    // own[3] is apps[5]: its superseded decision is still listed, giving 2, while own[5], which is
    // apps[3], lists its 3 decisions.
    EXPECT_EQ(own[3]["approvals"].size(), 2u);
    EXPECT_EQ(own[5]["approvals"].size(), 3u);
}

TEST_F(ListingTest, OnlyTheDispatcherListSaysWhenItsRowsAgeOut)
{
    // now is read once. The rows are updated 100, 300 and kRecentDispatchSeconds + 50 seconds
    // before it, so only the first two fall inside the dispatcher's window.
    const std::int64_t now = nowSeconds();
    Transaction tx(*db_, true);
    // Two recent dispatches; the older one leaves the list first.
    for (std::int64_t age : {std::int64_t(100), std::int64_t(300), kRecentDispatchSeconds + 50})
        db_->run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
                 " destination_id, cause, start_at, end_at, state, created_at, updated_at, dispatched_at)"
                 " VALUES(1, 1, 1, 1, 1, 'cause', 1741000000, 1741007200, 3, ?, ?, ?)",
            now - age, now - age, now - age);
    tx.commit();
    Transaction read(*db_, false);
    const ListingCache::Made dispatcher = makeListingReply(*db_, AppListing::AwaitingDispatch, 1, 0);
    // The listing stays right until its oldest listed dispatch ages out: updated at now - 300, it
    // leaves at now - 300 + kRecentDispatchSeconds. The third row is already outside and plays no
    // part.
    EXPECT_EQ(dispatcher.rightUntil, now - 300 + kRecentDispatchSeconds);
    EXPECT_EQ(dispatcher.text, listingReply(*db_, AppListing::AwaitingDispatch, 1, 0));
    // Listings that do not depend on the clock never expire, which is shown by the largest int64.
    for (AppListing other : {AppListing::OwnedBy, AppListing::WaitingAtPosition})
        EXPECT_EQ(makeListingReply(*db_, other, 1, 1).rightUntil, std::numeric_limits<std::int64_t>::max());
}

TEST_F(ListingTest, WhatListingsShowMovesTheCountOfChangesAndNothingElseDoes)
{
    // The count lives in listing_version, which the other engine's suite does not check here.
    if (db_->engine() != Engine::SQLite)
        GTEST_SKIP() << "only SQLite counts listed changes";
    struct Case {
        const char *sql;
        bool moves;
    } cases[] = {
        {"UPDATE applications SET remark = 'x' WHERE id = 1", true},
        {"INSERT INTO approvals(application_id, position_id, approver_id, decision, remark, decided_at)"
         " VALUES(1, 1, 1, '同意', '', 1)",
            true},
        {"DELETE FROM approvals WHERE decided_at = 1", true},
        {"UPDATE users SET name = name || '2' WHERE id = 1", true},
        {"UPDATE orgs SET name = name || '2' WHERE id = 1", true},
        {"UPDATE departments SET name = name || '2' WHERE id = 1", true},
        {"UPDATE positions SET name = name || '2' WHERE id = 1", true},
        {"UPDATE car_types SET name = name || '2' WHERE id = 1", true},
        {"INSERT INTO destinations(org_id, name) VALUES(1, '新地点')", true},
        {"DELETE FROM destinations WHERE name = '新地点'", true},
        {"UPDATE vehicles SET plate = plate || '2' WHERE id = 1", true},
        // Positions from the feed, sign-ins and sessions show in no listing.
        {"UPDATE vehicles SET lat = 30.5, lon = 120.1, speed_kmh = 40, online = 1 WHERE id = 1", false},
        {"UPDATE users SET password_hash = 'x' WHERE id = 1", false},
        {"INSERT INTO sessions(token_hash, user_id, created_at, last_seen) VALUES('t', 1, 0, 0)", false},
        {"INSERT INTO login_failures(kind, key, failures, last_ms) VALUES('a', 'b', 1, 0)", false},
    };
    // A missing count row reads as -1.
    auto count = [&] { return db_->scalar("SELECT n FROM listing_version WHERE id = 1").value_or(-1); };
    for (const Case &c : cases) {
        const std::int64_t before = count();
        db_->execScript(c.sql);
        // Each statement runs outside any explicit transaction, so its effect on the count shows
        // at once.
        EXPECT_EQ(count() != before, c.moves) << c.sql;
    }
}

TEST(ListingDates, ReadAsStrftimeWritesThemInEveryZone)
{
    // Named zones, and rules of our own that change at odd minutes.
    const char *const zones[] = {"UTC", "Asia/Shanghai", "America/New_York", "Europe/London",
        "Australia/Lord_Howe", "Asia/Kathmandu", "Pacific/Chatham", "America/Sao_Paulo", "Europe/Dublin",
        "XST-5:45XDT,M3.2.0/2:17,M11.1.0/1:33", "<+0330>-3:30<+0430>,J79/24,J263/24", "right/UTC"};
    // Around changes of summer time, day and year ends, and years strftime writes otherwise.
    const std::int64_t times[] = {0, 1, -1, 951782400, 1710052199, 1710052200, 1710054000, 1730613599,
        1730613600, 1735689599, 1735689600, 1743872400, 1759593600, 253402300799, 253402300800, -62135596800,
        -62135596801, 1741000000, 1483228799, 1483228800, 1483228826, 1483228827, -30610224000, -30610224001};
    // The caller's TZ is saved and put back at the end, so later tests see the zone they started
    // with.
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const char *zone : zones) {
        // tzset after setenv makes localtime_r below use the new zone.
        setenv("TZ", zone, 1);
        tzset();
        // Each thread remembers its days' offsets for the one zone it ever saw.
        std::thread([&] {
            auto expectSame = [&](std::int64_t t) {
                std::time_t tt = static_cast<std::time_t>(t);
                std::tm tm {};
                // A failing ASSERT returns only from this lambda, so the other times are still
                // checked.
                ASSERT_TRUE(localtime_r(&tt, &tm));
                char expected[64];
                // strftime on localtime_r's result is the reference text that formatLocalTime must
                // match exactly.
                std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &tm);
                EXPECT_EQ(formatLocalTime(t), expected) << zone << " " << t;
            };
            for (std::int64_t t : times)
                expectSame(t);
            // Every half hour and the seconds beside it over three years,
            // twice: once as days are first met, once as remembered.
            for (int pass = 0; pass < 2; ++pass)
                for (std::int64_t t = 1704067200 - 86400; t < 1798761600; t += 1800)
                    for (std::int64_t d : {0, -1, 1})
                        expectSame(t + d);
        }).join();
    }
    // TZ is unset again if it was unset before, and tzset makes the process reread it.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
