// Sessions, what each signed-in caller may do, and the slowing of password guessing.
#include "ServerHarness.h"
#include "actions/LoginThrottle.h"
#include "domain/Accounts.h"
#include "storage/Database.h"
#include "util/Password.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace testing_support;

namespace {
// Exact refusal texts that the cases compare with the reply's result.
const char *const kNoSession = "未登录或登录已过期，请重新登录";
const char *const kNotCaller = "请求中的用户与当前登录用户不符，请重新登录";
const char *const kAdminOnly = "只有管理员才能进行此操作";
const char *const kOtherOrg = "无权访问其他单位的数据";

// Demo user ids.
enum { Zhangsan = 1, Lisi = 2, Wangwu = 3, Zhaoliu = 4, Admin = 5, Sunqi = 6 };

// Signs in all six demo users at setup. It also adds organisation 2 with a rule, a vehicle and an
// application, each with id 90, which the cross-organisation cases aim at.
class SecurityTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the server and database exist before execSql and the
        // logins.
        ServerTest::SetUp();
        // A second organisation whose records nobody of the first may touch.
        execSql(
            "INSERT INTO orgs(id, name) VALUES(2, '别的单位');"
            "INSERT INTO rules(id, org_id, name, weekdays, begin_hour, end_hour) VALUES(90, 2, '外单位规则', "
            "127, 0, 24);"
            "INSERT INTO vehicles(id, org_id, plate) VALUES(90, 2, '外A00000');"
            "INSERT INTO applications(id, org_id, applicant_id, department_id, car_type_id, destination_id,"
            " cause, start_at, end_at, state, created_at, updated_at) VALUES(90, 2, 1, 1, 1, 1, '外单位', 0, "
            "0, 2, 0, 0);");
        // Each demo password is the user's name followed by "123".
        const std::pair<int, const char *> accounts[] = {{Zhangsan, "zhangsan"}, {Lisi, "lisi"},
            {Wangwu, "wangwu"}, {Zhaoliu, "zhaoliu"}, {Admin, "admin"}, {Sunqi, "sunqi"}};
        for (auto [id, name] : accounts)
            users[id] = login(name, std::string(name) + "123");
    }
    // Takes the session token out of the login reply stored for that user in SetUp.
    std::string sessionFor(int userId) { return sessionOf(users[userId]); }
    // An application of zhangsan's waiting for the first step.
    int pendingApplication()
    {
        // Submits under zhangsan's session, then takes the id from the first entry of his list.
        // The test relies on the new application coming first there.
        EXPECT_TRUE(submit(users[Zhangsan], "待科长审批的申请").ok());
        return ownApplications(users[Zhangsan])[0]["appid"].asInt();
    }

    // Login replies keyed by demo user id, filled once in SetUp.
    std::map<int, Json::Value> users;
};

// Starts from objectValue, so even an empty list of pairs gives {} rather than null.
Json::Value body(std::initializer_list<std::pair<const char *, Json::Value>> members)
{
    Json::Value b(Json::objectValue);
    for (const auto &[name, value] : members)
        b[name] = value;
    return b;
}

// gpsid defaults to 1. Cases pass 2 to place the item in the second organisation.
Json::Value change(int vehicleId, const char *plate, int ruleId, int gpsid = 1)
{
    return body({{"vehId", vehicleId}, {"vehNum", plate}, {"ruleId", ruleId}, {"gpsid", gpsid}});
}
} // namespace

TEST_F(SecurityTest, EachCallerMayDoOnlyWhatTheirSessionAllows)
{
    // The negative values never clash with the user ids 1 to 6. Nobody sends no cookie, and Forged
    // sends a token the server never issued.
    enum Caller { Nobody = -1, Forged = -2 };
    // A real application waiting at its first step, so the approval and dispatch cases name a
    // record that exists.
    const int app = pendingApplication();
    // A submission naming zhangsan as applicant. Lisi sends it as is, and copies of it are altered
    // for sunqi and for application 90.
    Json::Value applicationOfOthers = applicationBlock("冒名", 1741000000, 1741007200);
    applicationOfOthers["mpoid"] = Zhangsan;
    applicationOfOthers["power"] = 0;
    applicationOfOthers["appstartMileage"] = "";
    applicationOfOthers["gpsid"] = kOrg;
    Json::Value readOver = applicationBlock("", 0, 0);
    for (const auto &[k, v] : std::initializer_list<std::pair<const char *, Json::Value>> {{"appid", app},
             {"mpoid", Zhangsan}, {"power", 0}, {"readOverResult", "同意"}, {"readOverDesc", ""},
             {"gpsid", kOrg}, {"readOverDate", 1741000000}})
        readOver[k] = v;
    // The shared approval body with readOverUserId set to the given user.
    auto approvalBy = [&](int who) {
        Json::Value b = readOver;
        b["readOverUserId"] = who;
        return b;
    };
    Json::Value dispatchBody = applicationBlock("", 0, 0);
    for (const auto &[k, v] : std::initializer_list<std::pair<const char *, Json::Value>> {{"appId", app},
             {"mpoid", Zhangsan}, {"power", 0}, {"disNumber", "京A12345"}, {"disDirver", "陈师傅"},
             {"disTel", ""}, {"disDesc", ""}, {"gpsid", kOrg}, {"disDate", 1741000100}})
        dispatchBody[k] = v;
    // The otherwise valid dispatch, pointed at application 90 of organisation 2.
    Json::Value foreignDispatch = dispatchBody;
    foreignDispatch["appId"] = 90;
    Json::Value sunqiAsZhangsan = applicationOfOthers;
    sunqiAsZhangsan["mpoid"] = Sunqi;
    Json::Value foreignUpdate = applicationOfOthers;
    foreignUpdate["appid"] = 90;
    foreignUpdate["appstate"] = 2;
    // foreignVehicle names vehicle 90 of organisation 2. foreignItem names an own vehicle but with
    // gpsid 2. ownChange is fully valid and can only be refused for want of the administrator
    // role.
    Json::Value foreignVehicle(Json::arrayValue), foreignItem(Json::arrayValue), ownChange(Json::arrayValue);
    foreignVehicle.append(change(90, "外A00000", 1));
    foreignItem.append(change(3, "京B34567", 2, 2));
    ownChange.append(change(3, "京B34567", 2));

    struct Case {
        int caller;
        const char *action;
        Json::Value body;
        const char *refusal;
    } cases[] = {
        // No session, or one the server never issued.
        {Nobody, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}}), kNoSession},
        {Forged, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}}), kNoSession},
        {Nobody, "addUser",
            body({{"name", "hacker"}, {"passWord", "hacker123"}, {"postName", "科员"}, {"mentName", "办公室"},
                {"powerId", -1}, {"gpsid", kOrg}}),
            kNoSession},
        {Forged, "busrule", body({{"TYPE", "DelRule"}, {"ruleId", 2}}), kNoSession},
        // Members that name the caller must be the session's user.
        {Lisi, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}}), kNotCaller},
        {Lisi, "empStateAll", body({{"mpoid", Wangwu}, {"poName", "处长"}, {"power", 0}, {"gpsid", kOrg}}),
            kNotCaller},
        {Lisi, "empSubmit", applicationOfOthers, kNotCaller},
        {Sunqi, "empSubmit", sunqiAsZhangsan, kNotCaller}, // "appUser" names zhangsan
        {Zhangsan, "empReadOver", approvalBy(Lisi), kNotCaller},
        // The approval comes from the holder of the step it waits at; dispatch from the dispatcher.
        {Wangwu, "empReadOver", approvalBy(Wangwu), "该申请当前不由您审批"},
        {Lisi, "savedispatchinfo", dispatchBody, "只有调度员才能派车"},
        // Administration is the administrator's.
        {Zhangsan, "addUser",
            body({{"name", "hacker"}, {"passWord", "hacker123"}, {"postName", "科员"}, {"mentName", "办公室"},
                {"powerId", -1}, {"gpsid", kOrg}}),
            kAdminOnly},
        {Lisi, "addMentType", body({{"mentName", "新部门"}, {"powerId", -1}, {"gpsid", kOrg}}), kAdminOnly},
        {Lisi, "addpostname", body({{"poName", "新职位"}, {"power", -1}, {"gpsid", kOrg}}), kAdminOnly},
        {Zhaoliu, "flowsupdate", body({{"contents", "3_4"}, {"gpsid", kOrg}}), kAdminOnly},
        {Zhangsan, "busrule", body({{"TYPE", "DelRule"}, {"ruleId", 2}}), kAdminOnly},
        {Zhangsan, "busrule", body({{"TYPE", "FindRule"}, {"ruleId", 0}, {"gpsid", kOrg}}), kAdminOnly},
        {Zhangsan, "bindingBusRule", body({{"add", ownChange}, {"del", Json::Value()}}), kAdminOnly},
        // Every organisation and record named belongs to the caller's organisation.
        {Zhangsan, "findManagerall", body({{"gpsid", 2}}), kOtherOrg},
        {Zhangsan, "updateEmpploy", foreignUpdate, kOtherOrg},
        {Zhaoliu, "savedispatchinfo", foreignDispatch, kOtherOrg},
        {Admin, "busrule", body({{"TYPE", "DelRule"}, {"ruleId", 90}}), kOtherOrg},
        {Admin, "getESB", body({{"ruleId", 90}, {"gpsid", kOrg}}), kOtherOrg},
        {Admin, "bindingBusRule", body({{"add", foreignVehicle}, {"del", Json::Value()}}), kOtherOrg},
        {Admin, "bindingBusRule", body({{"add", foreignItem}, {"del", Json::Value()}}), kOtherOrg},
    };
    // Has the 64-character length of a real token, so only its being unknown to the server sets it
    // apart.
    const std::string forged(64, 'a');
    const std::string before = dumpDatabase();
    for (const auto &c : cases) {
        // Nobody sends an empty token and Forged sends the fake one. Every other case sends that
        // user's session from SetUp.
        std::string token = c.caller == Nobody ? "" : c.caller == Forged ? forged : sessionFor(c.caller);
        Reply r = postWithSession(token, c.action, c.body);
        // Refusals here are ordinary replies: status 200 with backState false, unlike the 400 for
        // malformed bodies.
        EXPECT_EQ(r.status, 200) << c.action << " as " << c.caller;
        EXPECT_FALSE(r.json["backState"].asBool()) << c.action << " as " << c.caller;
        EXPECT_EQ(r.result(), c.refusal) << c.action << " as " << c.caller;
    }
    // No refused case may have written anything, including the administrator's cases aimed at
    // organisation 2.
    EXPECT_EQ(dumpDatabase(), before);

    // The same requests from the right callers go through.
    EXPECT_TRUE(postWithSession(sessionFor(Lisi), "empReadOver", approvalBy(Lisi)).ok());
    // The administrator's FindRule returns the rule array. This shows that zhangsan's identical
    // request was refused because of his role alone.
    EXPECT_TRUE(postWithSession(
        sessionFor(Admin), "busrule", body({{"TYPE", "FindRule"}, {"ruleId", 0}, {"gpsid", kOrg}}))
                    .json.isArray());
}

TEST_F(SecurityTest, SessionIsIssuedAtLoginAndStoredOnlyAsAHash)
{
    Json::Value b = body({{"name", "zhangsan"}, {"passWord", "zhangsan123"}});
    // Sent with no token, so the cookie in the reply comes from this login alone.
    Reply r = postWithSession("", "login", b);
    ASSERT_TRUE(r.ok());
    const std::string prefix = "APSESSION=";
    // rfind at position 0 checks that the cookie starts with APSESSION=.
    ASSERT_EQ(r.setCookie.rfind(prefix, 0), 0u) << r.setCookie;
    // The token is the text between the prefix and the first ';'.
    std::string token = r.setCookie.substr(prefix.size(), r.setCookie.find(';') - prefix.size());
    EXPECT_EQ(token.size(), 64u) << "256 random bits as hex";
    for (const char *attribute : {"; HttpOnly", "; Max-Age=86400", "; Path=/"})
        EXPECT_NE(r.setCookie.find(attribute), std::string::npos) << attribute;
    EXPECT_EQ(r.json["mpoid"].asInt(), Zhangsan) << "the login reply is as before";

    // The raw bytes of the database file and of the write-ahead log beside it are read together. A
    // recent write may still sit in the log, and the token must appear in neither.
    std::ifstream file(dbPath_, std::ios::binary);
    std::stringstream raw;
    raw << file.rdbuf();
    std::ifstream wal(dbPath_ + "-wal", std::ios::binary);
    raw << wal.rdbuf();
    EXPECT_EQ(raw.str().find(token), std::string::npos) << "the token itself is never stored";

    EXPECT_TRUE(postWithSession(token, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}})).ok());
    // Another login opens another session; the first stays valid.
    EXPECT_NE(postWithSession("", "login", b).setCookie, r.setCookie);
    EXPECT_TRUE(postWithSession(token, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}})).ok());
}

TEST_F(SecurityTest, SessionsOutliveARestartAndEndWhenIdleOrOld)
{
    const Json::Value mine = body({{"mpoid", Zhangsan}, {"gpsid", kOrg}});
    const std::string before = sessionFor(Zhangsan);
    // Sessions are kept in the database, so a token issued before the restart is still accepted
    // after it.
    restartServer();
    EXPECT_TRUE(postWithSession(before, "empFindAll", mine).ok()) << "a restart keeps sessions";

    struct Case {
        const char *what;
        std::vector<std::string> options;
        bool keepUsing;
    } cases[] = {
        {"idle", {"--session-idle", "1"}, false},
        {"max age", {"--session-max-age", "2"}, true},
    };
    for (const auto &c : cases) {
        // The restart sets either a 1-second idle limit or a 2-second maximum age, while the other
        // limit keeps its value.
        restartServer(c.options);
        std::string token =
            postWithSession("", "login", body({{"name", "zhangsan"}, {"passWord", "zhangsan123"}}))
                .setCookie.substr(10, 64);
        EXPECT_TRUE(postWithSession(token, "empFindAll", mine).ok()) << c.what;
        // Bounded wait: the session must end within a few seconds, used or not.
        bool ended = false;
        // The wait is at most 40 × 250 ms = 10 s. In the idle case the token is used only when i %
        // 8 == 7, that is every 2 s, which is longer than the 1 s limit. In the max-age case the
        // token is used every 250 ms, so the session can end only through its age.
        for (int i = 0; i < 40 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (c.keepUsing || i % 8 == 7)
                ended = postWithSession(token, "empFindAll", mine).result() == kNoSession;
        }
        EXPECT_TRUE(ended) << c.what;
    }
}

TEST_F(SecurityTest, UseRefreshesTheIdleClockAtMostEveryMinuteAndEndedSessionsAreRemoved)
{
    const std::string user = std::to_string(Zhangsan);
    struct Case {
        const char *what;
        std::int64_t createdAgo, seenAgo;
        int mpoid; // another user's: a read refused after the caller is known
        bool served;
        // last_seen afterwards, seconds ago (-1: the session is gone)
        std::int64_t seenAgoAfter;
    } cases[] = {
        {"seen just now: read only", 100, 30, Zhangsan, true, 30},
        {"seen two minutes ago: refreshed", 200, 120, Zhangsan, true, 0},
        {"refreshed on a refused read too", 200, 120, Lisi, true, 0},
        {"idle too long: removed", 40000, 30000, Zhangsan, false, -1},
        {"too old: removed", 90000, 10, Zhangsan, false, -1},
    };
    for (const auto &c : cases) {
        // One session of the user's, made as old as the case says.
        execSql("DELETE FROM sessions WHERE user_id = " + user);
        const std::string token =
            postWithSession("", "login", body({{"name", "zhangsan"}, {"passWord", "zhangsan123"}}))
                .setCookie.substr(10, 64);
        // Backdates created_at and last_seen relative to this moment to give the session the
        // case's ages.
        const std::int64_t now = std::time(nullptr);
        execSql("UPDATE sessions SET created_at = " + std::to_string(now - c.createdAgo) +
            ", last_seen = " + std::to_string(now - c.seenAgo) + " WHERE user_id = " + user);
        Reply r = postWithSession(token, "empFindAll", body({{"mpoid", c.mpoid}, {"gpsid", kOrg}}));
        // Served means not refused for the session. The Lisi case is refused as kNotCaller but
        // still counts as served.
        EXPECT_EQ(r.result() != kNoSession, c.served) << c.what << ": " << r.text;
        std::string seen = rows("SELECT last_seen FROM sessions WHERE user_id = " + user);
        if (c.seenAgoAfter < 0) {
            // A removed session leaves no row, so the query returns nothing.
            EXPECT_EQ(seen, "") << c.what;
            continue;
        }
        ASSERT_FALSE(seen.empty()) << c.what;
        // Allows 3 s for the time that passes between reading now and the server handling the
        // request.
        EXPECT_NEAR(static_cast<double>(now - std::stoll(seen)), static_cast<double>(c.seenAgoAfter), 3)
            << c.what;
    }
}

TEST_F(SecurityTest, CallersWithoutASessionOnlyWhenTheOptionIsOn)
{
    const std::string log = dir_ + "/server.log";
    // Restarts with the option and with the server's output written to the log file, so the
    // warning can be read back.
    restartServer({"--accept-without-session"}, log);
    EXPECT_TRUE(postWithSession("", "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}})).ok());
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starting with this option must leave the quoted warning in the log.
    EXPECT_NE(text.find("WARNING: --accept-without-session is on"), std::string::npos) << text;
    // A session, when one is presented, is still held to its user.
    EXPECT_EQ(postWithSession(sessionFor(Lisi), "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}}))
                  .result(),
        kNotCaller);
}

TEST_F(SecurityTest, PasswordGuessingIsSlowedPerAccountAndPerAddress)
{
    const std::string log = dir_ + "/server.log";
    // Server output goes to a file so the checks at the end can look for what was logged.
    restartServer({}, log);
    auto attempt = [&](const std::string &name, const std::string &password) {
        return postWithSession("", "login", body({{"name", name}, {"passWord", password}}));
    };
    // A few failures cost nothing, but each is counted.
    for (const char *guess : {"guess-one", "guess-two", "guess-three"})
        EXPECT_EQ(attempt("lisi", guess).result(), "用户名或密码错误");
    // Each row comes back as values ending in '|' plus a newline, so "3|\n" is one row holding a
    // count of 3 for the account.
    EXPECT_EQ(rows("SELECT failures FROM login_failures WHERE kind = 'account' AND key = 'lisi'"), "3|\n");
    // The delay runs from the last failure. Its time is set in the table
    // rather than waited for, so a slow password check cannot outlast it.
    auto lastFailureIn = [&](std::int64_t ms) {
        execSql(
            "UPDATE login_failures SET last_ms = " + std::to_string(autopool::LoginThrottle::nowMs() + ms) +
            " WHERE kind = 'account' AND key = 'lisi'");
    };
    // Puts the last failure 30 s in the future, so the delay cannot run out during the next
    // request however slow the password check is.
    lastFailureIn(30'000);
    // Then even the right password must wait, and is not checked early.
    Reply early = attempt("lisi", "lisi123");
    // The right password is refused while the delay lasts. The message gives the seconds left
    // between the two fixed parts.
    EXPECT_FALSE(early.ok());
    EXPECT_EQ(early.result().rfind("登录失败次数过多，请 ", 0), 0u) << early.result();
    EXPECT_NE(early.result().find(" 秒后再试"), std::string::npos) << early.result();
    // The refused login must not issue a session cookie.
    EXPECT_TRUE(early.setCookie.empty());
    // Other accounts are not held up by it.
    EXPECT_TRUE(attempt("wangwu", "wangwu123").ok());

    // The last failure is now 1001 ms ago. The test expects the delay owed after three failures to
    // be over by then.
    lastFailureIn(-1'001);
    EXPECT_TRUE(attempt("lisi", "lisi123").ok()) << "the real user gets in after the delay";
    // A wrong password right after the success gets the plain message again, not the delay
    // message, because the count restarted.
    EXPECT_EQ(attempt("lisi", "guess-four").result(), "用户名或密码错误") << "a success clears the count";

    // Many accounts tried from one address slow that address down.
    for (int i = 0; i < 10; ++i)
        attempt("nobody" + std::to_string(i), "guess");
    EXPECT_NE(attempt("zhaoliu", "zhaoliu123").result().find("登录失败次数过多"), std::string::npos);

    std::ifstream file(log);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The log must name the account and the address of a failed login.
    EXPECT_NE(text.find("login failed for \"lisi\" from 127.0.0.1"), std::string::npos) << text;
    // No password, whether guessed or right, may appear anywhere in the log.
    for (const char *secret : {"guess-one", "guess-four", "lisi123"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(SecurityTest, GuessesSentAtOnceAreCheckedOnePerDelay)
{
    // Many attempts at one moment (the clock held still): each is counted
    // before its password is checked, so only the free ones go through,
    // whether they aim at one account from many addresses or at many
    // accounts from one address.
    struct Case {
        const char *what;
        int admitted;
        // Maps a thread index to an address and an account: either lisi from 40 different
        // addresses, or 40 different accounts from 10.0.2.1.
        std::function<std::pair<std::string, std::string>(int)> addressAndAccount;
    } cases[] = {
        {"one account", 3,
            [](int i) {
                return std::pair {"10.0.1." + std::to_string(i), std::string("lisi")};
            }},
        {"one address", 10,
            [](int i) {
                return std::pair {std::string("10.0.2.1"), "guess" + std::to_string(i)};
            }},
    };
    // A single timestamp for every thread, so no delay runs out while the threads race.
    const std::int64_t now = autopool::LoginThrottle::nowMs();
    for (const auto &c : cases) {
        std::atomic<int> admitted {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 40; ++i)
            threads.emplace_back([&, i] {
                // Each thread opens its own connection, so the 40 attempts meet only in the shared
                // database file.
                auto db = autopool::Db::open(dbPath_);
                auto [address, account] = c.addressAndAccount(i);
                autopool::LoginThrottle throttle;
                // A result of 0 counts as admitted, and anything else as held back.
                if (autopool::retry("login", [&] { return throttle.begin(*db, address, account, now); }) == 0)
                    ++admitted;
            });
        for (auto &t : threads)
            t.join();
        // One account admits 3 attempts, the same number of free failures seen in the previous
        // test. One address admits 10.
        EXPECT_EQ(admitted.load(), c.admitted) << c.what;
    }
}

TEST_F(SecurityTest, PlatformAccountInThePagesAddressIsSlowedAsSignInIs)
{
    const std::string pages[] = {
        "/webstatic/jsp/login/loginx.jsp?uType=kqz&",
        "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp?uType=100&",
        "/dozuvozedu/trackweb/jsp/MapData.jsp?uType=100&",
    };
    // A wrong password is counted on whichever page it comes, apart from the
    // user's own sign-in; the right one clears the count.
    const std::string count = "SELECT kind, key, failures FROM login_failures";
    // On each page a wrong password is counted under the key platform:lisi. The right password
    // then removes the row, so every page starts from an empty table.
    for (const auto &page : pages) {
        SCOPED_TRACE(page);
        auto res = get(page + "uName=lisi&uPass=wrong");
        ASSERT_TRUE(res);
        EXPECT_NE(res->status, 429);
        // The LIKE pattern matches the prefixed key. The exact text shows kind account, key
        // platform:lisi and one failure.
        EXPECT_EQ(rows(count + " WHERE key LIKE '%lisi'"), "account|platform:lisi|1|\n");
        ASSERT_EQ(get(page + "uName=lisi&uPass=gps2015")->status, 200);
        EXPECT_EQ(rows(count), "");
    }

    // An account being guessed at: every page refuses even the right password until its delay is over.
    execSql(
        "INSERT INTO login_failures(kind, key, failures, last_ms) VALUES('account', 'platform:lisi', 20, " +
        std::to_string(autopool::LoginThrottle::nowMs()) + ")");
    for (const auto &page : pages) {
        SCOPED_TRACE(page);
        auto res = get(page + "uName=lisi&uPass=gps2015");
        ASSERT_TRUE(res);
        // The refusal is 429 and must carry a Retry-After header.
        EXPECT_EQ(res->status, 429);
        EXPECT_FALSE(res->get_header_value("Retry-After").empty());
        // On the third page only the status and the header are checked, not the body.
        if (page != pages[2]) {
            EXPECT_NE(res->body.find("登录失败次数过多"), std::string::npos) << res->body;
        }
        // Another account is not held up.
        EXPECT_EQ(get(page + "uName=wangwu&uPass=gps2015")->status, 200);
    }
}

TEST_F(SecurityTest, RequestsAnotherSiteCanMakeABrowserSendAreRefusedWhateverTheOptions)
{
    struct Case {
        const char *what;
        const char *contentType;
        httplib::Headers headers;
        bool refused;
    };
    // Runs every case twice, the second time with --accept-without-session, so the outcomes must
    // not depend on that option.
    for (bool acceptWithoutSession : {false, true}) {
        if (acceptWithoutSession)
            restartServer({"--accept-without-session"});
        // This server's own origin, built from its port, for the one case that sends a matching
        // Origin header.
        const std::string origin = "http://127.0.0.1:" + std::to_string(server_->port());
        // The text/plain, url-encoded and multipart types are those a form on another site can
        // send without a preflight, and each must be refused. An Origin or Sec-Fetch-Site naming
        // another site, or the null origin, is refused. text/html or JSON with no such header, or
        // this server's own origin, is accepted.
        const Case cases[] = {
            {"text/plain form", "text/plain", {}, true},
            {"text/plain with a charset", "Text/Plain; charset=utf-8", {}, true},
            {"url-encoded form", "application/x-www-form-urlencoded", {}, true},
            {"multipart form", "multipart/form-data; boundary=x", {}, true},
            {"another site's origin", "text/html", {{"Origin", "http://evil.example"}}, true},
            {"an opaque origin", "text/html", {{"Origin", "null"}}, true},
            {"cross-site fetch", "text/html", {{"Sec-Fetch-Site", "cross-site"}}, true},
            {"same-site fetch", "text/html", {{"Sec-Fetch-Site", "same-site"}}, true},
            {"the client's own", "text/html", {}, false},
            {"JSON without an origin", "application/json", {}, false},
            {"this server's own origin", "text/html", {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}},
                false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (acceptWithoutSession ? ", accepting without session" : ""));
            // An administrator's session, as a browser would send its cookie, and
            // once more without one for the server that accepts that.
            for (const std::string &token : {sessionFor(Admin), std::string()}) {
                // The request without a cookie is tried only when the server accepts callers
                // without a session. Otherwise it would be refused for that reason instead.
                if (token.empty() && !acceptWithoutSession)
                    continue;
                // Refused cases use the name "hacker" and accepted ones "hackerok", so a row found
                // under the wrong name shows which way a case went.
                const std::string name = std::string("hacker") + (c.refused ? "" : "ok");
                Json::Value user = body({{"name", name}, {"passWord", "hacker123"}, {"postName", "科员"},
                    {"mentName", "办公室"}, {"powerId", -1}, {"gpsid", kOrg}});
                httplib::Client client("127.0.0.1", server_->port());
                httplib::Headers headers = c.headers;
                if (!token.empty())
                    headers.emplace("Cookie", "APSESSION=" + token);
                // The administrator's cookie makes the request strong enough to create a user.
                // Whether a row appears shows whether the server acted on it.
                auto res = client.Post("/bps/addUser", headers, user.toStyledString(), c.contentType);
                ASSERT_TRUE(res);
                const bool made = !rows("SELECT id FROM users WHERE name = '" + name + "'").empty();
                if (c.refused) {
                    EXPECT_EQ(res->status, 403);
                    EXPECT_NE(res->body.find("\"backState\":false"), std::string::npos) << res->body;
                    EXPECT_FALSE(made);
                } else {
                    EXPECT_EQ(res->status, 200);
                    EXPECT_TRUE(made) << res->body;
                    // Deletes the user just made, so the next accepted case can create the same
                    // name again.
                    execSql("DELETE FROM users WHERE name = '" + name + "'");
                }
            }
        }
    }
}

TEST_F(SecurityTest, LogoutEndsTheCallersSessionOnly)
{
    const Json::Value mine = body({{"mpoid", Zhangsan}, {"gpsid", kOrg}});
    const std::string first = sessionFor(Zhangsan);
    // A second session for the same user, whose sessions are counted at the end.
    const std::string second = sessionOf(login(kApplicant, kApplicantPassword));
    ASSERT_NE(first, second);
    // Logs out with the first token twice, then with no token. Each call must succeed and send a
    // cookie that clears APSESSION with Max-Age=0.
    for (const std::string &token : {first, first, std::string()}) {
        Reply r = postWithSession(token, "logout", body({{"mpoid", Zhangsan}}));
        EXPECT_TRUE(r.ok()) << "ending a session that is gone, or none, is no error: " << r.text;
        EXPECT_EQ(r.setCookie.rfind("APSESSION=;", 0), 0u) << r.setCookie;
        EXPECT_NE(r.setCookie.find("Max-Age=0"), std::string::npos);
    }
    EXPECT_EQ(postWithSession(first, "empFindAll", mine).result(), kNoSession);
    EXPECT_TRUE(postWithSession(second, "empFindAll", mine).ok()) << "the user's other session goes on";
    // Only the second session is left, because the logouts removed the SetUp session.
    EXPECT_EQ(rows("SELECT count(*) FROM sessions WHERE user_id = " + std::to_string(Zhangsan)), "1|\n");
}

TEST_F(SecurityTest, SessionsEndWhenTheUserLosesAccess)
{
    struct Case {
        const char *what;
        // Each change is written straight to the database inside a committed transaction, not sent
        // through an action.
        std::function<void(autopool::Db &)> change;
    } cases[] = {
        {"password set anew, by whatever path",
            [](autopool::Db &db) {
                // Writes a new password hash directly. The session opened before must still end.
                db.run("UPDATE users SET password_hash = ? WHERE id = ?",
                    autopool::hashPassword("newpass123"), Zhangsan);
            }},
        {"sessions ended, as disabling or removing does",
            [](autopool::Db &db) { autopool::endSessions(db, Zhangsan); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh session for zhangsan in each case, opened before the change.
        const std::string token = sessionOf(login(kApplicant, kApplicantPassword));
        {
            auto db = autopool::Db::open(dbPath_);
            autopool::Transaction tx(*db, true);
            c.change(*db);
            tx.commit();
        }
        // After the change, the earlier token must be refused as having no session.
        EXPECT_EQ(postWithSession(token, "empFindAll", body({{"mpoid", Zhangsan}, {"gpsid", kOrg}})).result(),
            kNoSession);
        EXPECT_TRUE(
            postWithSession(sessionFor(Lisi), "empFindAll", body({{"mpoid", Lisi}, {"gpsid", kOrg}})).ok())
            << "other users go on";
        // Puts the applicant's original password back, so the next case's login succeeds.
        execSql("UPDATE users SET password_hash = '" + autopool::hashPassword(kApplicantPassword) +
            "' WHERE id = " + std::to_string(Zhangsan));
    }
}
