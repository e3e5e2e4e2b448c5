// The statistics and map pages opened with the platform account.
#include "ServerHarness.h"

#include <cstring>
#include <regex>

using namespace testing_support;

namespace {
// The helpers fetch the two pages with the platform account in the query string, and judge where
// the returned markup may load anything from.
class PagesTest : public ServerTest {
protected:
    std::string page(const char *path, const std::string &user, const std::string &password, const char *type)
    {
        // User and password go into the query string unencoded; every value passed in here is
        // plain ASCII or empty.
        auto res = get(std::string(path) + "?uName=" + user + "&uPass=" + password + "&uType=" + type);
        EXPECT_TRUE(res);
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT. With
        // no response, callers get an empty page.
        if (!res)
            return {};
        // A wrong platform account also gets a 200 page, so every call, refusals included, passes
        // these three checks.
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
        // Every page must send a Content-Security-Policy that starts from default-src 'none'.
        EXPECT_NE(
            res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
        return res->body;
    }
    // Statistics and map differ only in path and uType value; both default to the seeded platform
    // account.
    std::string statistics(const std::string &user = "zhangsan", const std::string &password = "gps2015")
    {
        return page("/webstatic/jsp/login/loginx.jsp", user, password, "kqz");
    }
    std::string map(const std::string &user = "zhangsan", const std::string &password = "gps2015")
    {
        return page("/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp", user, password, "100");
    }
    // Every src and href is a path on this server.
    static bool loadsOnlyFromThisServer(const std::string &html)
    {
        // Any CSS url( fails outright, whatever it points at.
        if (html.find("url(") != std::string::npos)
            return false;
        for (const char *attr : {"src=\"", "href=\""})
            for (auto at = html.find(attr); at != std::string::npos; at = html.find(attr, at + 1)) {
                std::size_t value = at + std::strlen(attr);
                if (html.compare(value, 1, "/") != 0 || html.compare(value, 2, "//") == 0)
                    return false;
            }
        return true;
    }
    // Stricter than the check above: no attribute, tag or CSS function that could load anything at
    // all, so the page must stand alone.
    static bool loadsNothingFromOutside(const std::string &html)
    {
        for (const char *needle : {"src=", "href=", "<script", "<link", "url("})
            if (html.find(needle) != std::string::npos)
                return false;
        return true;
    }
};
} // namespace

TEST_F(PagesTest, StatisticsFollowTheDatabase)
{
    std::string before = statistics();
    // The charts are drawn as inline SVG, which is why the page can load nothing from outside.
    EXPECT_NE(before.find("<svg"), std::string::npos);
    EXPECT_NE(before.find("按状态统计"), std::string::npos);
    EXPECT_NE(before.find("按部门统计"), std::string::npos);
    EXPECT_NE(before.find("按月份统计"), std::string::npos);
    // The total starts at 4 and reads 5 after one more submission, so the page is built from the
    // database on each request.
    EXPECT_NE(before.find("<b id=\"total\">4</b>"), std::string::npos) << "four seeded applications";
    EXPECT_TRUE(loadsNothingFromOutside(before));

    ASSERT_TRUE(submit(login(kApplicant, kApplicantPassword), "统计用").ok());
    EXPECT_NE(statistics().find("<b id=\"total\">5</b>"), std::string::npos);
}

TEST_F(PagesTest, MapShowsEveryVehicleWithRuleAndState)
{
    // Every seeded plate, rule name, the text for a vehicle without a rule, each vehicle state,
    // fence and parking-lot name, and the alarms container must all be present in the map page.
    std::string html = map();
    for (const char *text : {"京A12345", "京A23456", "京B34567", "京B45678", "京C56789", "工作日市区行驶",
             "开发区全天行驶", "未绑定规则", "行驶中 42 km/h", "离线", "停车", "市区范围", "开发区范围",
             "机关大院停车场", "开发区办公楼停车场", "id=\"alarms\""})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    // Unlike the statistics page, the map may load scripts and styles, but only by paths on this
    // server.
    EXPECT_TRUE(loadsOnlyFromThisServer(html));

    // The page places the vehicles from its data feed, with the same account.
    auto data = get("/dozuvozedu/trackweb/jsp/MapData.jsp?uName=zhangsan&uPass=gps2015&uType=100");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(data->body, root));
    ASSERT_EQ(root["vehicles"].size(), 5u);
    for (const auto &v : root["vehicles"])
        EXPECT_TRUE(v["lat"].isDouble() && v["lon"].isDouble()) << v;
    EXPECT_EQ(root["fences"].size(), 2u);
    EXPECT_EQ(root["lots"].size(), 2u);
    // With a wrong password and no uType, the feed answers 403 and leaks no plate.
    auto refused = get("/dozuvozedu/trackweb/jsp/MapData.jsp?uName=zhangsan&uPass=wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body.find("京A12345"), std::string::npos);
}

TEST_F(PagesTest, MapLoadsItsScriptsFromThisServerOnly)
{
    auto res = get("/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp?uName=zhangsan&uPass=gps2015&uType=100");
    ASSERT_TRUE(res);
    // The map page's policy is exact: scripts, styles, images and requests come from this server
    // only, and base and form targets are forbidden.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
        "base-uri 'none'; form-action 'none'");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    // The message on a missing file points at the system package the Leaflet files are expected to
    // come from.
    for (const char *asset : {"/map/map.js", "/map/map.css", "/leaflet/leaflet.js", "/leaflet/leaflet.css"}) {
        auto file = get(asset);
        ASSERT_TRUE(file) << asset;
        EXPECT_EQ(file->status, 200) << asset << " (is libjs-leaflet installed?)";
        EXPECT_FALSE(file->body.empty()) << asset;
    }
    // A path climbing out of the Leaflet directory must not be served.
    EXPECT_EQ(get("/leaflet/../../etc/passwd")->status, 404);
}
namespace {
// The server is started with a tile URL template, so the map may also load images from that host.
class TiledMapTest : public PagesTest {
protected:
    std::vector<std::string> serverArgs() const override
    {
        return {"--tile-url", "https://{s}.tiles.example.org/{z}/{x}/{y}.png"};
    }
};
} // namespace

TEST_F(TiledMapTest, PolicyAllowsTheConfiguredTileSourceOnly)
{
    auto res = get("/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp?uName=zhangsan&uPass=gps2015&uType=100");
    ASSERT_TRUE(res);
    EXPECT_NE(
        res->get_header_value("Content-Security-Policy").find("img-src 'self' https://*.tiles.example.org;"),
        std::string::npos);
    // The page hands the template to its script unchanged, placeholders and all.
    EXPECT_NE(
        res->body.find("data-tiles=\"https://{s}.tiles.example.org/{z}/{x}/{y}.png\""), std::string::npos);
}

TEST_F(PagesTest, MapDrawsEveryFenceWholeWhateverItsName)
{
    // Long names and far-apart fences make long elements.
    const std::string longName = std::string(300, 'L') + "<&>";
    // Two fences are added to organisation 1 after the two seeded ones; one has a large fractional
    // radius.
    execSql("INSERT INTO fences(org_id, name, lon, lat, radius_m) VALUES"
            "(1, '" +
        longName +
        "', 116.9, 40.2, 25000.5),"
        "(1, '第三个范围', 115.7, 39.4, 123456.7);");
    std::string html = map();
    std::size_t from = html.find("<ul id=\"fences\">");
    ASSERT_NE(from, std::string::npos);
    // The list runs from the fences <ul> to the first </ul> after it.
    const std::string list = html.substr(from, html.find("</ul>", from) - from);
    std::vector<std::string> items;
    // [^<]* means an item matches only if its text holds no raw '<'. The long name is therefore
    // found only if it was escaped.
    const std::regex item("<li>([^<]*)</li>");
    for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it)
        items.push_back((*it)[1]);
    // The expected order is the seeded fences first, then the new ones in insertion order, with
    // the long name escaped to &lt;&amp;&gt;.
    EXPECT_EQ(items,
        (std::vector<std::string> {
            "市区范围", "开发区范围", std::string(300, 'L') + "&lt;&amp;&gt;", "第三个范围"}));

    // The map draws the circles from its data, names and radii whole.
    auto data = get("/dozuvozedu/trackweb/jsp/MapData.jsp?uName=zhangsan&uPass=gps2015&uType=100");
    ASSERT_TRUE(data);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(data->body, root));
    std::vector<std::string> names;
    for (const auto &f : root["fences"])
        names.push_back(f["name"].asString());
    // The JSON carries names raw and whole, so the script gets the full 303-character name rather
    // than its HTML form.
    EXPECT_EQ(names, (std::vector<std::string> {"市区范围", "开发区范围", longName, "第三个范围"}));
    ASSERT_EQ(root["fences"].size(), 4u);
    // Index 3 is the second inserted fence and index 2 the long-named one. Radius and latitude
    // come back with their decimals intact.
    EXPECT_DOUBLE_EQ(root["fences"][3]["radius"].asDouble(), 123456.7);
    EXPECT_DOUBLE_EQ(root["fences"][2]["lat"].asDouble(), 40.2);
}

TEST_F(PagesTest, WrongPlatformAccountGetsAPageThatSaysSo)
{
    // The cases are a wrong password, an unknown user, an empty password, and both empty.
    for (auto [user, password] : {std::pair {"zhangsan", "wrong"}, std::pair {"nobody", "gps2015"},
             std::pair {"zhangsan", ""}, std::pair {"", ""}}) {
        // Each pass fetches both pages afresh with the same bad account.
        for (const std::string &html : {statistics(user, password), map(user, password)}) {
            EXPECT_NE(html.find("平台账号或密码错误"), std::string::npos) << user << "/" << password;
            EXPECT_EQ(html.find("京A12345"), std::string::npos);
            // The refusal page shows neither vehicle data nor a chart.
            EXPECT_EQ(html.find("<svg"), std::string::npos);
        }
    }
}

TEST_F(PagesTest, NamesAreEscaped)
{
    Json::Value body;
    // A department name that is itself markup must come back escaped on the statistics page.
    body["mentName"] = "<script>alert(1)</script>";
    body["powerId"] = -1;
    body["gpsid"] = kOrg;
    ASSERT_TRUE(post("addMentType", body).ok());
    std::string html = statistics();
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // The escaped form must be present, which shows the name was escaped rather than dropped.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}
