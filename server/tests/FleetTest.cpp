// The platform's administration page: who may use it, what it changes for
// the client, what it refuses, and its CSV import and export.
#include "ServerHarness.h"
#include "util/Csv.h"
#include "util/Password.h"

#include <algorithm>
#include <random>
#include <regex>

using namespace testing_support;

namespace {
const char *const kPage = "/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp";
const char *const kMapPage = "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp";
const std::string kRequests = "/dozuvozedu/trackweb/admin/";
// The refusal expected when a request carries no valid session cookie.
const char *const kNotSignedIn = "未登录或登录已过期，请重新打开平台管理页面";
const char *const kAdminOnly = "只有单位的管理员才能使用平台管理页面";
// The UTF-8 byte-order mark that spreadsheet programs put at the start of CSV files.
const std::string kBom = "\xEF\xBB\xBF";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A vehicle item with id 0, as every new item in these tests is sent: blank dates, five seats, in
// the pool.
Json::Value vehicle(const std::string &plate, const std::string &carType = "轿车",
    const std::string &device = "", bool inService = true)
{
    Json::Value v(Json::objectValue);
    v["id"] = 0;
    v["plate"] = plate;
    v["carType"] = carType;
    v["seats"] = 5;
    v["purchaseDate"] = "";
    v["insuranceUntil"] = "";
    v["inService"] = inService;
    v["inPool"] = true;
    v["device"] = device;
    return v;
}

Json::Value driver(const std::string &name, const std::string &phone, bool active = true)
{
    Json::Value d(Json::objectValue);
    d["id"] = 0;
    d["name"] = name;
    d["phone"] = phone;
    d["licence"] = "C1";
    d["active"] = active;
    return d;
}

Json::Value place(const std::string &name, double lat, double lon, double radius)
{
    Json::Value p(Json::objectValue);
    p["id"] = 0;
    p["name"] = name;
    p["lat"] = lat;
    p["lon"] = lon;
    p["radius"] = radius;
    return p;
}

Json::Value named(const std::string &name)
{
    Json::Value n(Json::objectValue);
    n["id"] = 0;
    n["name"] = name;
    return n;
}

// Takes the item by value and returns the changed copy, so one base item can be varied inside a
// table of cases.
Json::Value with(Json::Value item, const char *member, const Json::Value &value)
{
    item[member] = value;
    return item;
}

class FleetTest : public ServerTest {
protected:
    struct Page {
        // cookie keeps only name=value from Set-Cookie. token is the page's form token. policy is
        // its Content-Security-Policy header.
        std::string cookie; // "APADMIN=..."
        std::string token;
        std::string html;
        std::string setCookie;
        std::string policy;
    };

    // The page as the client's tab opens it, with a platform account.
    Page openPage(const std::string &account = "admin", const std::string &password = "gps2015")
    {
        Page p;
        // The platform account travels in the query string, the way the client's tab opens the
        // page, with uType=admin.
        auto res = get(std::string(kPage) + "?uName=" + account + "&uPass=" + password + "&uType=admin");
        if (!res) {
            ADD_FAILURE() << "no page";
            return p;
        }
        EXPECT_EQ(res->status, 200);
        p.html = res->body;
        p.setCookie = res->get_header_value("Set-Cookie");
        p.cookie = p.setCookie.substr(0, p.setCookie.find(';'));
        p.policy = res->get_header_value("Content-Security-Policy");
        std::smatch m;
        // The token is a 64-hex meta tag. It stays empty on a refusal or on the sign-in form,
        // which is how the tests tell whether the page opened.
        if (std::regex_search(p.html, m, std::regex("name=\"form-token\" content=\"([0-9a-f]{64})\"")))
            p.token = m[1];
        return p;
    }
    const Page &admin()
    {
        // Opens the page once and reuses its cookie and token. If opening failed, the token is
        // still empty and the next call tries again.
        if (admin_.token.empty())
            admin_ = openPage();
        return admin_;
    }

    Reply request(const std::string &path, const std::string &body, const std::string &contentType,
        const std::string &cookie, const std::string &token)
    {
        httplib::Headers headers;
        // Cookie and token headers are added only when they are non-empty, so the cases can leave
        // either one out.
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        if (!token.empty())
            headers.emplace("X-Form-Token", token);
        return readReply(client_->Post((kRequests + path).c_str(), headers, body, contentType.c_str()), path);
    }
    Reply api(const std::string &op, const Json::Value &body)
    {
        // Each API call carries the cached page's cookie together with the token from the same
        // page.
        return request("api/" + op, body.toStyledString(), "application/json", admin().cookie, admin().token);
    }
    Reply save(const std::string &list, const Json::Value &item)
    {
        Json::Value b(Json::objectValue);
        b["list"] = list;
        b["item"] = item;
        return api("save", b);
    }
    Reply removeItem(const std::string &list, int id, const char *op = "remove")
    {
        Json::Value b(Json::objectValue);
        b["list"] = list;
        b["id"] = id;
        return api(op, b);
    }
    Json::Value load()
    {
        Reply r = api("load", Json::Value(Json::objectValue));
        EXPECT_TRUE(r.ok()) << r.text;
        return r.json["result"];
    }
    // The item of a list whose member has this value.
    Json::Value find(const std::string &list, const char *member, const std::string &value)
    {
        const Json::Value all = load();
        for (const auto &item : all[list])
            if (item[member].asString() == value)
                return item;
        // A null Value means no item has that value; the tests use isNull to check that something
        // was deleted.
        return Json::Value();
    }
    Reply import(const std::string &list, const std::string &csv, bool commit)
    {
        // commit=0 asks only for a preview; commit=1 stores the rows.
        return request("api/import?list=" + list + "&commit=" + (commit ? "1" : "0"), csv, "text/csv",
            admin().cookie, admin().token);
    }
    std::string exportCsv(const std::string &list)
    {
        auto res =
            client_->Get((kRequests + "export/" + list + ".csv").c_str(), {{"Cookie", admin().cookie}});
        EXPECT_TRUE(res);
        if (!res)
            return {};
        EXPECT_EQ(res->status, 200);
        EXPECT_TRUE(contains(res->get_header_value("Content-Disposition"), "attachment"));
        return res->body;
    }

    // What the client's forms are offered.
    std::string referenceList(const char *type)
    {
        Json::Value b;
        b["findContent"] = "mentType_carType_destination";
        b["gpsid"] = kOrg;
        actAs(applicant_ = login(kApplicant, kApplicantPassword));
        const Reply lists = post("findPublic", b);
        for (const auto &item : lists.json)
            if (item["type"].asString() == type)
                return item["name"].asString();
        return {};
    }
    std::vector<std::string> offeredCars()
    {
        actAs(dispatcher());
        Json::Value b;
        // power 0 with the dispatcher's session returns the cars offered for dispatch.
        b["power"] = 0;
        b["gpsid"] = kOrg;
        std::vector<std::string> plates;
        const Reply cars = post("backNumber", b);
        EXPECT_TRUE(cars.ok()) << cars.text;
        for (const auto &car : cars.json["emp"])
            plates.push_back(car["busNumber"].asString());
        return plates;
    }
    const Json::Value &dispatcher()
    {
        if (dispatcher_.isNull())
            dispatcher_ = login("zhaoliu", "zhaoliu123");
        return dispatcher_;
    }
    Json::Value bindingVehicles()
    {
        // Signs in with the application's admin account and lists the vehicles of rule 1 with
        // their dates.
        login("admin", "admin123");
        Json::Value b;
        b["ruleId"] = 1;
        b["gpsid"] = kOrg;
        return post("getESB", b).json;
    }
    Json::Value mapData()
    {
        // Map data as the platform's tracking page fetches it, signed in with a platform account.
        return readReply(
            get("/dozuvozedu/trackweb/jsp/MapData.jsp?uName=zhangsan&uPass=gps2015&uType=100"), "MapData.jsp")
            .json;
    }

    Page admin_;
    Json::Value applicant_, dispatcher_;
};

bool has(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

TEST_F(FleetTest, PageOpensWithThePlatformAccountOfAnAdministratorOnly)
{
    // The map page's Content-Security-Policy is the reference value. The admin page must send the
    // same one whether it opens or refuses.
    auto map = get(std::string(kMapPage) + "?uName=zhangsan&uPass=gps2015&uType=100");
    ASSERT_TRUE(map);
    const std::string mapPolicy = map->get_header_value("Content-Security-Policy");
    ASSERT_FALSE(mapPolicy.empty());

    struct Case {
        const char *account, *password;
        bool opens;
        const char *shows;
    } cases[] = {
        {"admin", "gps2015", true, "示范市机关事务管理局 · 平台管理"},
        {"zhangsan", "gps2015", false, kAdminOnly},
        {"admin", "wrong", false, "平台账号或密码错误"},
        {"nobody", "gps2015", false, "平台账号或密码错误"},
    };
    for (const auto &c : cases) {
        Page p = openPage(c.account, c.password);
        EXPECT_TRUE(contains(p.html, c.shows)) << c.account << "\n" << p.html;
        EXPECT_EQ(p.policy, mapPolicy) << c.account;
        // A token appears only when the page opened for an administrator.
        EXPECT_EQ(!p.token.empty(), c.opens) << c.account;
        if (!c.opens) {
            // Refused pages set no cookie at all, so no session exists for them.
            EXPECT_TRUE(p.setCookie.empty()) << c.account;
            continue;
        }
        EXPECT_EQ(p.cookie.rfind("APADMIN=", 0), 0u) << p.setCookie;
        // Each of these attributes must appear somewhere in Set-Cookie.
        for (const char *attribute : {"HttpOnly", "SameSite=Strict", "Path=/dozuvozedu/trackweb/"})
            EXPECT_TRUE(contains(p.setCookie, attribute)) << p.setCookie;
    }

    // The session goes on without the account in the address; without it, the sign-in form.
    Page first = openPage();
    // The cookie alone returns a page with the same token, so the token belongs to the session
    // rather than to the request.
    auto again = client_->Get(kPage, {{"Cookie", first.cookie}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(contains(again->body, first.token));
    auto stranger = get(kPage);
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(contains(stranger->body, "id=\"sign-in\""));
    EXPECT_FALSE(contains(stranger->body, "form-token"));

    // In a browser, the same accounts sign in; only an administrator gets a session.
    struct SignIn {
        const char *name, *password, *refusal;
    } signIns[] = {
        {"admin", "admin123", nullptr},
        {"zhangsan", "zhangsan123", kAdminOnly},
        {"admin", "wrong", "用户名或密码错误"},
    };
    for (const auto &s : signIns) {
        Json::Value b;
        b["name"] = s.name;
        b["passWord"] = s.password;
        // A browser sign-in posts JSON with neither a cookie nor a token. Only a successful
        // sign-in sets an APADMIN cookie.
        Reply r = request("login", b.toStyledString(), "application/json", "", "");
        EXPECT_EQ(r.ok(), s.refusal == nullptr) << s.name << " " << r.text;
        EXPECT_EQ(r.setCookie.rfind("APADMIN=", 0) == 0, s.refusal == nullptr) << s.name;
        if (s.refusal) {
            EXPECT_EQ(r.result(), s.refusal);
        }
    }
}

TEST_F(FleetTest, RequestsWithoutTheSessionsOwnTokenAreRefused)
{
    // A second opening gives a second session with its own token, which must not work with the
    // first session's cookie.
    const Page other = openPage(); // another session of the same administrator
    Json::Value body;
    body["list"] = "carTypes";
    body["item"] = named("伪造的车型");
    const std::string json = body.toStyledString();
    struct Case {
        const char *what;
        std::string cookie, token, body, type, refusal;
    } cases[] = {
        {"no cookie", "", admin().token, json, "application/json", kNotSignedIn},
        {"no token", admin().cookie, "", json, "application/json", "页面已过期，请刷新页面后重试"},
        {"another session's token", admin().cookie, other.token, json, "application/json",
            "页面已过期，请刷新页面后重试"},
        {"a guessed cookie", "APADMIN=" + std::string(64, 'a'), admin().token, json, "application/json",
            kNotSignedIn},
        {"a form of another site", admin().cookie, "", "list=carTypes&item=x",
            "application/x-www-form-urlencoded", "页面已过期，请刷新页面后重试"},
    };
    // The database dump is compared afterwards, to show that no refused save changed anything.
    const std::string before = dumpDatabase();
    for (const auto &c : cases) {
        Reply r = request("api/save", c.body, c.type, c.cookie, c.token);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_EQ(r.result(), c.refusal) << c.what;
    }
    // The export without a cookie is refused with 403 as well.
    auto exported = client_->Get((kRequests + "export/vehicles.csv").c_str());
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 403);
    EXPECT_EQ(dumpDatabase(), before);

    // The same save with the right cookie and token passes, so the refusals above came from the
    // credentials alone.
    EXPECT_TRUE(save("carTypes", named("真的车型")).ok());
    // An administrator no more is refused at the next request.
    execSql("UPDATE users SET power = 0 WHERE name = 'admin'");
    Reply r = api("load", Json::Value(Json::objectValue));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.result(), kAdminOnly);
}

TEST_F(FleetTest, EveryChangeIsWhatTheClientFetchesNext)
{
    ASSERT_TRUE(save("carTypes", named("电动车")).ok());
    ASSERT_TRUE(save("destinations", named("新区")).ok());
    // New names are appended after the seeded ones in the lists the client fetches.
    EXPECT_EQ(referenceList("carType"), "轿车_商务车_越野车_电动车");
    EXPECT_EQ(referenceList("destination"), "市政府_火车站_机场_经济开发区_市档案馆_新区");

    Json::Value car = vehicle("京D00001", "电动车", "ev-1");
    // A date in the form 2024/5/6 is accepted and comes back zero-padded as 2024-05-06.
    car["purchaseDate"] = "2024/5/6";
    car["insuranceUntil"] = "2025-05-05";
    Reply added = save("vehicles", car);
    ASSERT_TRUE(added.ok()) << added.text;
    EXPECT_TRUE(has(offeredCars(), "京D00001"));
    bool listed = false;
    for (const auto &v : bindingVehicles())
        if (v["name"].asString() == "京D00001") {
            listed = true;
            EXPECT_EQ(v["buyDate"].asString(), "2024-05-06");
            EXPECT_EQ(v["insuranceDate"].asString(), "2025-05-05");
        }
    EXPECT_TRUE(listed);

    // Out of service: not offered, and a dispatch naming it is refused.
    car["id"] = added.json["id"];
    car["inService"] = false;
    ASSERT_TRUE(save("vehicles", car).ok());
    EXPECT_FALSE(has(offeredCars(), "京D00001"));
    EXPECT_TRUE(has(offeredCars(), "京A12345"));
    Json::Value applicant = login(kApplicant, kApplicantPassword);
    ASSERT_TRUE(submit(applicant, "新车试用").ok());
    int appid = ownApplications(applicant)[0]["appid"].asInt();
    // Both approvers agree, so the application waits for the dispatcher, who then names the
    // out-of-service car.
    ASSERT_TRUE(decide(login("lisi", "lisi123"), appid, applicant["mpoid"].asInt(), "同意").ok());
    ASSERT_TRUE(decide(login("wangwu", "wangwu123"), appid, applicant["mpoid"].asInt(), "同意").ok());
    Reply refused = dispatch(dispatcher(), appid, applicant["mpoid"].asInt(), "京D00001");
    EXPECT_EQ(refused.result(), "车辆“京D00001”不存在或不可调度");

    ASSERT_TRUE(save("fences", place("新区范围", 39.95, 116.6, 2500)).ok());
    ASSERT_TRUE(save("parkingLots", place("新区停车场", 39.951, 116.601, 80)).ok());
    login("admin", "admin123");
    Json::Value gps;
    gps["gpsid"] = kOrg;
    // Index 2 follows the two entries already there, so each new place appears third wherever the
    // client reads it.
    EXPECT_EQ(post("backfencedata", gps).json["result"][2]["name"].asString(), "新区范围");
    EXPECT_EQ(post("findlableESB", gps).json[2]["title"].asString(), "新区停车场");
    const Json::Value map = mapData();
    EXPECT_EQ(map["fences"][2]["name"].asString(), "新区范围");
    EXPECT_EQ(map["lots"][2]["title"].asString(), "新区停车场");
    EXPECT_EQ(map["lots"][2]["radius"].asDouble(), 80.0);

    // The phone is kept with its spaces. The second driver is inactive and is not offered below.
    ASSERT_TRUE(save("drivers", driver("赵师傅", "139 0000 0001")).ok());
    ASSERT_TRUE(save("drivers", driver("钱师傅", "13900000002", false)).ok());
    actAs(dispatcher());
    Reply drivers = post("findDrivers", gps);
    ASSERT_TRUE(drivers.ok()) << drivers.text;
    std::vector<std::string> offered;
    for (const auto &d : drivers.json["result"])
        offered.push_back(d["name"].asString() + "/" + d["phone"].asString());
    // Sorted before comparing, so the reply's order does not matter. The inactive driver is
    // missing from the result.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered,
        (std::vector<std::string> {
            "刘师傅/13800000002", "周师傅/13800000003", "赵师傅/139 0000 0001", "陈师傅/13800000001"}));
    actAs(login(kApplicant, kApplicantPassword));
    EXPECT_EQ(post("findDrivers", gps).result(), "只有调度员才能派车");
}

TEST_F(FleetTest, RemovingWhatIsInUseIsRefusedWithItsReasonOrRetiresIt)
{
    // A dispatch that is not over yet holds its car.
    Json::Value applicant = login(kApplicant, kApplicantPassword);
    // Starting an hour ahead keeps the dispatch unfinished while the removals are tried.
    const int start = static_cast<int>(std::time(nullptr)) + 3600;
    ASSERT_TRUE(submit(applicant, "明天出差", start, start + 7200).ok());
    int appid = ownApplications(applicant)[0]["appid"].asInt();
    ASSERT_TRUE(decide(login("lisi", "lisi123"), appid, applicant["mpoid"].asInt(), "同意").ok());
    ASSERT_TRUE(decide(login("wangwu", "wangwu123"), appid, applicant["mpoid"].asInt(), "同意").ok());
    ASSERT_TRUE(dispatch(dispatcher(), appid, applicant["mpoid"].asInt(), "京B34567").ok());

    struct Refused {
        const char *list;
        int id;
        const char *reason;
    } refused[] = {
        {"carTypes", 1, "车型“轿车”正被车辆“京A12345”、“京A23456”使用，不能删除"},
        {"fences", 1, "行驶范围“市区范围”正被规则“工作日市区行驶”使用，不能删除"},
        {"parkingLots", 2, "停车场“开发区办公楼停车场”正被规则“开发区全天行驶”使用，不能删除"},
        {"vehicles", 3, "车辆“京B34567”还有未结束的派车（申请人 zhangsan，预计 "},
        {"vehicles", 99, "车辆不存在，请刷新列表"},
    };
    const std::string before = dumpDatabase();
    for (const auto &r : refused) {
        Reply reply = removeItem(r.list, r.id);
        EXPECT_FALSE(reply.ok()) << r.list;
        EXPECT_EQ(reply.result().rfind(r.reason, 0), 0u) << reply.result();
    }
    // No refused removal may have changed the database.
    EXPECT_EQ(dumpDatabase(), before);

    // What history names is retired and keeps its name there; the rest goes.
    Json::Value sunqi = login("sunqi", "sunqi123");
    const std::string history = post("empFindAll",
        [&] {
            Json::Value b;
            b["mpoid"] = sunqi["mpoid"];
            b["gpsid"] = kOrg;
            return b;
        }())
                                    .text;
    struct Removed {
        const char *list;
        int id;
        const char *outcome;
    } removed[] = {
        {"destinations", 1, "目的地“市政府”已有用车记录，已停用"},
        {"destinations", 5, "目的地“市档案馆”已删除"},
        {"vehicles", 1, "车辆“京A12345”已有用车或行驶记录，已报废"},
        {"drivers", 1, "司机“陈师傅”已有派车记录，已停用"},
        {"drivers", 3, "司机“周师傅”已删除"},
    };
    for (const auto &r : removed) {
        Reply reply = removeItem(r.list, r.id);
        EXPECT_TRUE(reply.ok()) << reply.text;
        EXPECT_EQ(reply.result().rfind(r.outcome, 0), 0u) << reply.result();
    }
    // Both the retired and the deleted destination are gone from what the client is offered.
    EXPECT_EQ(referenceList("destination"), "火车站_机场_经济开发区");
    EXPECT_FALSE(has(offeredCars(), "京A12345"));
    for (const auto &v : bindingVehicles())
        EXPECT_NE(v["name"].asString(), "京A12345");
    for (const auto &v : mapData()["vehicles"])
        EXPECT_NE(v["plate"].asString(), "京A12345");
    // The retired car and driver still load on the admin page, marked retired. The deleted driver
    // is gone.
    EXPECT_TRUE(find("vehicles", "plate", "京A12345")["retired"].asBool());
    EXPECT_TRUE(find("drivers", "name", "陈师傅")["retired"].asBool());
    EXPECT_TRUE(find("drivers", "name", "周师傅").isNull());
    // History reads as before; the retired car's tracker may serve another.
    actAs(sunqi);
    EXPECT_EQ(post("empFindAll",
                  [&] {
                      Json::Value b;
                      b["mpoid"] = sunqi["mpoid"];
                      b["gpsid"] = kOrg;
                      return b;
                  }())
                  .text,
        history);
    // An active vehicle's device id is refused elsewhere, so reusing car-a12345 passes only
    // because its vehicle is retired.
    EXPECT_TRUE(save("vehicles", vehicle("京D00002", "轿车", "car-a12345")).ok());

    // Restoring uses the same request shape as removal, with the restore op.
    Reply restored = removeItem("vehicles", 1, "restore");
    EXPECT_EQ(restored.result(), "车辆已恢复使用");
    EXPECT_TRUE(has(offeredCars(), "京A12345"));
}

TEST_F(FleetTest, SavingRefusesWhatCannotBeStoredAndKeepsEveryOtherTextAsItIs)
{
    // 21 characters, one over the 20 that the plate limit allows.
    const std::string longText(21, 'x');
    struct Case {
        const char *list;
        Json::Value item;
        const char *refusal;
    } cases[] = {
        {"vehicles", vehicle(""), "车牌号不能为空"},
        {"vehicles", vehicle(longText), "车牌号过长（最多 20 个字）"},
        {"vehicles", vehicle("京A23456"), "车牌号“京A23456”已存在"},
        {"vehicles", vehicle("京D1", "轿车", "a b"), "定位设备号只能由字母、数字和 . - _ 组成，最多 64 个"},
        {"vehicles", vehicle("京D1", "轿车", "car-a23456"), "定位设备号“car-a23456”已被车辆“京A23456”使用"},
        {"vehicles", vehicle("京D1", "飞机"), "车型“飞机”不存在"},
        {"vehicles", with(vehicle("京D1"), "seats", 100), "座位数应为 0 到 99 的整数"},
        {"vehicles", with(vehicle("京D1"), "purchaseDate", "2024-02-30"), "购车日期应为日期，如 2024-03-15"},
        {"vehicles", with(vehicle("京D1"), "id", 99), "车辆不存在，请刷新列表"},
        {"drivers", driver("", "1"), "司机姓名不能为空"},
        {"drivers", driver("王师傅", "call me"), "电话只能包含数字、空格和 + - ( )"},
        {"drivers", driver("陈师傅", "13800000001"), "司机“陈师傅”（电话 13800000001）已存在"},
        {"carTypes", named("大_客车"), "车型名称不能包含下划线“_”"},
        {"carTypes", named(" 轿车 "), "车型“轿车”已存在"},
        {"destinations", named("换行\n目的地"), "目的地名称含有不可见字符"},
        {"fences", place("市区范围", 39.9, 116.4, 500), "行驶范围“市区范围”已存在"},
        {"fences", place("小圈", 39.9, 116.4, 5), "半径应在 10 到 100000 米之间"},
        {"fences", place("北极外", 91, 116.4, 500), "纬度应在 -90 到 90 之间"},
        {"parkingLots", place("大停车场", 39.9, 116.4, 6000), "半径应在 5 到 5000 米之间"},
    };
    const std::string before = dumpDatabase();
    for (const auto &c : cases) {
        Reply r = save(c.list, c.item);
        EXPECT_EQ(r.status, 200) << c.refusal;
        EXPECT_FALSE(r.ok()) << c.refusal;
        EXPECT_EQ(r.result(), c.refusal);
    }
    // Malformed requests name what is wrong.
    EXPECT_EQ(save("planes", named("x")).status, 400);
    Reply mistyped = save("vehicles", with(vehicle("京D1"), "seats", "5"));
    EXPECT_EQ(mistyped.status, 400);
    EXPECT_EQ(mistyped.result(), "成员 seats 应为整数");
    // Neither the refusals nor the 400s changed the database.
    EXPECT_EQ(dumpDatabase(), before);

    // Markup, quotes, Chinese and emoji are names like any other, stored as typed.
    const std::string hostile[] = {"<script>x</script>", "\"京'1\" & <b>", "电动🚗车", "😀"};
    for (const auto &name : hostile) {
        ASSERT_TRUE(save("carTypes", named(name)).ok()) << name;
        ASSERT_TRUE(save("vehicles", vehicle(name, name)).ok()) << name;
        ASSERT_TRUE(save("drivers", driver(name, "1")).ok()) << name;
        ASSERT_TRUE(save("fences", place(name, 39.9, 116.4, 500)).ok()) << name;
        // Found by exact string match, the stored plate and type equal the text as it was sent.
        EXPECT_EQ(find("vehicles", "plate", name)["carType"].asString(), name);
        EXPECT_FALSE(find("drivers", "name", name).isNull()) << name;
        EXPECT_FALSE(find("fences", "name", name).isNull()) << name;
    }
    // The new types are appended in order, joined by '_', with no escaping.
    EXPECT_TRUE(contains(referenceList("carType"), "<script>x</script>_\"京'1\" & <b>_电动🚗车_😀"));
}

TEST_F(FleetTest, ImportShowsEachRowsProblemsAndStoresAllOrNothing)
{
    const std::string header = "编号,车牌号,车型,座位数,购车日期,强制险到期,状态,可调度,定位设备号\r\n";
    // Four clean rows. A blank id adds a vehicle. A quoted plate contains a doubled quote. Empty
    // cells are allowed. Id 2 names the existing 京A23456 and takes it out of service.
    const std::string good = ",京E00001,轿车,5,2024/3/5,2025-03-04,在用,是,e-1\r\n"
                             ",\"<b>京E\"\"2</b>\",商务车,7,,,停用,否,\r\n"
                             ",京E😀3,越野车,,,,在用,是,e-3\r\n"
                             "2,京A23456,轿车,4,,,停用,否,car-a23456\r\n";
    // The first row repeats a plate and device from the good rows. The second breaks five fields.
    // The third has a 28-character plate. The fourth names the unknown id 77.
    const std::string bad = ",京E00001,轿车,5,,,在用,是,e-1\r\n"
                            ",京E4,,x,2024-13-01,,坏,也许,bad id\r\n"
                            ",<img src=x onerror=alert(1)>,轿车,,,,,,\r\n"
                            "77,京E5,轿车,,,,,,\r\n";
    // A preview run, with the BOM in front of the header.
    Reply preview = import("vehicles", kBom + header + good + bad, false);
    ASSERT_TRUE(preview.ok()) << preview.text;
    const Json::Value &rows = preview.json["result"]["rows"];
    EXPECT_FALSE(preview.json["result"]["clean"].asBool());
    ASSERT_EQ(rows.size(), 8u);
    auto problemsOf = [&](int k) {
        std::vector<std::string> out;
        for (const auto &p : rows[k]["problems"])
            out.push_back(p.asString());
        return out;
    };
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(problemsOf(k).empty()) << k << " " << rows[k].toStyledString();
    EXPECT_EQ(rows[1]["cells"][1].asString(), "<b>京E\"2</b>");
    EXPECT_FALSE(rows[3]["adds"].asBool());
    EXPECT_EQ(rows[4]["line"].asInt(), 6);
    EXPECT_EQ(problemsOf(4),
        (std::vector<std::string> {"车牌号“京E00001”与第 2 行重复", "定位设备号“e-1”与第 2 行重复"}));
    EXPECT_EQ(problemsOf(5),
        (std::vector<std::string> {"座位数应为 0 到 99 的整数", "状态应为“在用”或“停用”",
            "可调度应为“是”或“否”", "购车日期应为日期，如 2024-03-15",
            "定位设备号只能由字母、数字和 . - _ 组成，最多 64 个"}));
    EXPECT_EQ(problemsOf(6), (std::vector<std::string> {"车牌号过长（最多 20 个字）"}));
    EXPECT_EQ(problemsOf(7), (std::vector<std::string> {"编号“77”不存在（新增的一行请把编号留空）"}));

    const std::string before = dumpDatabase();
    Reply refused = import("vehicles", kBom + header + good + bad, true);
    // One row with a problem refuses the whole commit, and nothing is stored.
    EXPECT_EQ(refused.result(), "文件中有错误，一行也没有保存；请按预览改正后再导入");
    EXPECT_EQ(dumpDatabase(), before);

    // Without the bad rows, and without a BOM, the file stores: three rows add and one modifies.
    Reply stored = import("vehicles", header + good, true);
    EXPECT_EQ(stored.result(), "导入成功：新增 3 辆，修改 1 辆");
    EXPECT_EQ(find("vehicles", "plate", "<b>京E\"2</b>")["carType"].asString(), "商务车");
    EXPECT_EQ(find("vehicles", "plate", "京E00001")["purchaseDate"].asString(), "2024-03-05");
    EXPECT_FALSE(has(offeredCars(), "京A23456"));

    // The export reads back as it was written: importing it changes nothing.
    for (const char *list : {"vehicles", "drivers"}) {
        const std::string csv = exportCsv(list);
        EXPECT_EQ(csv.rfind(kBom, 0), 0u);
        const std::string unchanged = dumpDatabase();
        Reply again = import(list, csv, true);
        EXPECT_TRUE(again.ok()) << again.text;
        EXPECT_TRUE(contains(again.result(), "新增 0 ")) << again.result();
        EXPECT_EQ(dumpDatabase(), unchanged) << list;
    }
    // The export quotes the cell and doubles the quote inside it, matching the file that was
    // imported.
    EXPECT_TRUE(contains(exportCsv("vehicles"), "\"<b>京E\"\"2</b>\",商务车,7,,,停用,否,\r\n"));

    // Newline-only line ends, a doubled quote inside a name, an empty phone, and a header without
    // an id column all import.
    Reply drivers = import("drivers", "姓名,电话,在岗\n\"王\"\"五\",+86 139,是\n李😀,,否\n", true);
    EXPECT_EQ(drivers.result(), "导入成功：新增 2 名，修改 0 名");
    EXPECT_EQ(find("drivers", "name", "王\"五")["phone"].asString(), "+86 139");
    EXPECT_FALSE(find("drivers", "name", "李😀")["active"].asBool());
}

TEST_F(FleetTest, AFileThatCannotBeReadIsRefusedWhole)
{
    struct Case {
        std::string csv;
        const char *error;
    } cases[] = {
        {"", "文件是空的"},
        {"\xEF\xBB\xBF", "文件是空的"},
        {"车牌号\xff\xfe\r\n", "文件不是 UTF-8 编码的文本"},
        {"车牌号\n\"京A", "第 2 行的引号没有结束"},
        {"车牌号\n\"京A\"x\n", "第 2 行的引号后面应是逗号或换行"},
        {"编号,车牌号\r\n", "文件里只有表头，没有数据行"},
        {"车牌,车型\n京A,轿车\n", "第 1 行是表头，其中的列“车牌”不认识"},
        {"编号,车型\n,轿车\n", "表头缺少“车牌号”列"},
        {"车牌号,车牌号\n京A,京B\n", "表头中的列“车牌号”出现了两次"},
        {"车牌号\n" + std::string(2000, 'x') + "\n", "第 2 行有一格内容过长"},
        {"车牌号" + std::string(40, ',') + "\n", "第 1 行的列数过多"},
    };
    // A header plus 5001 data rows makes 5002 lines.
    std::string many = "车牌号\n";
    for (int i = 0; i < 5001; ++i)
        many += "京F" + std::to_string(i) + "\n";
    const std::string before = dumpDatabase();
    for (const auto &c : cases) {
        Reply r = import("vehicles", c.csv, false);
        ASSERT_TRUE(r.ok()) << r.text;
        // Both the preview and the commit report the same error. Only the start is matched, since
        // some messages go on with details.
        EXPECT_EQ(r.json["result"]["error"].asString().rfind(c.error, 0), 0u) << r.json["result"]["error"];
        EXPECT_EQ(import("vehicles", c.csv, true).result().rfind(c.error, 0), 0u) << c.error;
    }
    EXPECT_EQ(import("vehicles", many, false).json["result"]["error"].asString(), "行数过多（最多 5001 行）");
    // Only vehicles and drivers can be imported.
    EXPECT_EQ(import("fences", "名称\nx\n", false).json["result"]["error"].asString(), "只能导入车辆或司机");
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(FleetTest, ATrackerKeyIsShownOnceAndOnlyItsHashKept)
{
    std::string id = rows("SELECT id FROM vehicles WHERE plate = '京A12345'");
    // rows returns "id|\n", so the id is cut at the first '|'.
    id = id.substr(0, id.find('|'));
    Json::Value which(Json::objectValue);
    which["id"] = std::stoi(id);
    Reply first = api("trackerKey", which);
    ASSERT_TRUE(first.ok()) << first.text;
    const std::string device = first.json["deviceId"].asString(), key = first.json["key"].asString();
    EXPECT_EQ(device + "|\n", rows("SELECT device_id FROM vehicles WHERE id = " + id));
    EXPECT_GE(key.size(), 32u);
    EXPECT_EQ(
        rows("SELECT tracker_key_hash FROM vehicles WHERE id = " + id), autopool::sha256Hex(key) + "|\n");
    EXPECT_EQ(dumpDatabase().find(key), std::string::npos);

    // A new key replaces the old one.
    Reply second = api("trackerKey", which);
    ASSERT_TRUE(second.ok()) << second.text;
    // A second request issues a different key for the same device id.
    EXPECT_NE(second.json["key"].asString(), key);
    EXPECT_EQ(second.json["deviceId"].asString(), device);

    // Nothing for a vehicle that is not the organisation's.
    which["id"] = 99999;
    EXPECT_EQ(api("trackerKey", which).result(), "车辆不存在或已报废");
}

TEST_F(FleetTest, DatabaseFromBeforeTheFleetIsUpgradedOnStart)
{
    server_.reset();
    // As a database of the version before left it.
    execSql("DROP TABLE drivers;"
            " ALTER TABLE vehicles DROP COLUMN seats; ALTER TABLE vehicles DROP COLUMN purchase_date;"
            " ALTER TABLE vehicles DROP COLUMN insurance_until; ALTER TABLE vehicles DROP COLUMN in_service;"
            " ALTER TABLE vehicles DROP COLUMN retired_at; ALTER TABLE car_types DROP COLUMN retired_at;"
            " ALTER TABLE destinations DROP COLUMN retired_at; ALTER TABLE parking_lots DROP COLUMN radius_m;"
            " UPDATE meta SET value = '6' WHERE key = 'schema_version';");
    // With the columns gone and the version set back to 6, the restart upgrades the database.
    restartServer();
    EXPECT_EQ(offeredCars(), (std::vector<std::string> {"京A12345", "京A23456", "京B34567", "京B45678"}));
    // The old lot had no radius, so the upgrade gives it 50.
    EXPECT_EQ(find("parkingLots", "name", "机关大院停车场")["radius"].asDouble(), 50.0);
    EXPECT_TRUE(find("vehicles", "plate", "京C56789")["inService"].asBool());
    EXPECT_EQ(load()["drivers"].size(), 0u);
    EXPECT_TRUE(save("drivers", driver("新司机", "1")).ok());
}

// Spreadsheet text read back exactly, and no input makes the reader throw.
TEST(CsvText, CellsReadBackAsWritten)
{
    // The cells cover commas, quotes, CRLF, formula-like and sign-led text, emoji and padding, and
    // each must read back unchanged.
    const std::vector<std::string> cells = {"", "plain", "a,b", "say \"hi\"", "two\r\nlines", "=SUM(A1)",
        "-5", "+86 139", "@home", "'quoted", "中文😀", " padded "};
    autopool::CsvTable t = autopool::readCsv(autopool::csvRow(cells) + autopool::csvRow({"x"}));
    ASSERT_TRUE(t.error.empty()) << t.error;
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].cells, cells);
    EXPECT_EQ(t.rows[1].line, 3) << "a quoted line break counts as a line";
    // csvRow puts an apostrophe before "=1+1" and doubles the quote in a"b. Since cells still read
    // back equal above, readCsv undoes that prefix.
    EXPECT_EQ(autopool::csvRow({"=1+1", "a\"b"}), "'=1+1,\"a\"\"b\"\r\n");
    // A cell that starts with a byte-order mark is not the file's mark.
    const std::vector<std::string> marked = {"\xEF\xBB\xBFx", "y"};
    EXPECT_EQ(autopool::readCsv(autopool::csvRow(marked)).rows.at(0).cells, marked);

    // Bytes that spreadsheets and attackers put in files, shuffled at random.
    const std::string pieces[] = {"\"", ",", "\r", "\n", "\r\n", "x", "中", "😀", "\xEF\xBB\xBF", "\xff",
        "'=", std::string(1, '\0'), std::string(300, 'y')};
    // The fixed seed makes the 3000 random inputs the same on every run.
    std::mt19937 pick(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = pick() % 60; n > 0; --n)
            text += pieces[pick() % std::size(pieces)];
        // Small limits that the 300-byte piece and long random texts often exceed.
        autopool::CsvLimits small {20, 5, 400};
        autopool::CsvTable r = autopool::readCsv(text, small);
        // An input the reader refuses is acceptable. An input it accepts must stay within every
        // limit.
        if (!r.error.empty())
            continue;
        EXPECT_LE(r.rows.size(), small.maxRows);
        for (const auto &row : r.rows) {
            EXPECT_LE(row.cells.size(), small.maxCells);
            for (const auto &cell : row.cells)
                EXPECT_LE(cell.size(), small.maxCellBytes);
        }
    }
}
