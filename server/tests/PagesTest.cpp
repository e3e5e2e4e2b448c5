// The statistics and map pages opened with the platform account.
#include "ServerHarness.h"

#include <regex>

using namespace testing_support;

namespace {
class PagesTest : public ServerTest {
protected:
    std::string page(const char* path, const std::string& user, const std::string& password, const char* type)
    {
        auto res = get(std::string(path) + "?uName=" + user + "&uPass=" + password + "&uType=" + type);
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
        EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
        return res->body;
    }
    std::string statistics(const std::string& user = "zhangsan", const std::string& password = "gps2015")
    {
        return page("/webstatic/jsp/login/loginx.jsp", user, password, "kqz");
    }
    std::string map(const std::string& user = "zhangsan", const std::string& password = "gps2015")
    {
        return page("/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp", user, password, "100");
    }
    static bool loadsNothingFromOutside(const std::string& html)
    {
        for (const char* needle : {"src=", "href=", "<script", "<link", "url("})
            if (html.find(needle) != std::string::npos) return false;
        return true;
    }
};
} // namespace

TEST_F(PagesTest, StatisticsFollowTheDatabase)
{
    std::string before = statistics();
    EXPECT_NE(before.find("<svg"), std::string::npos);
    EXPECT_NE(before.find("按状态统计"), std::string::npos);
    EXPECT_NE(before.find("按部门统计"), std::string::npos);
    EXPECT_NE(before.find("按月份统计"), std::string::npos);
    EXPECT_NE(before.find("<b id=\"total\">4</b>"), std::string::npos) << "four seeded applications";
    EXPECT_TRUE(loadsNothingFromOutside(before));

    ASSERT_TRUE(submit(login(kApplicant, kApplicantPassword), "统计用").ok());
    EXPECT_NE(statistics().find("<b id=\"total\">5</b>"), std::string::npos);
}

TEST_F(PagesTest, MapShowsEveryVehicleWithRuleAndState)
{
    std::string html = map();
    for (const char* text : {"京A12345", "京A23456", "京B34567", "京B45678", "京C56789", "工作日市区行驶",
                             "开发区全天行驶", "未绑定规则", "行驶中 42 km/h", "离线", "停车"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    std::size_t markers = 0;
    for (std::size_t at = html.find("class=\"vehicle\""); at != std::string::npos;
         at = html.find("class=\"vehicle\"", at + 1))
        ++markers;
    EXPECT_EQ(markers, 5u);
    EXPECT_TRUE(loadsNothingFromOutside(html));
}

TEST_F(PagesTest, MapDrawsEveryFenceWholeWhateverItsName)
{
    // Long names and far-apart fences make long elements.
    const std::string longName = std::string(300, 'L') + "<&>";
    execSql("INSERT INTO fences(org_id, name, lon, lat, radius_m) VALUES"
            "(1, '" + longName + "', 116.9, 40.2, 25000.5),"
            "(1, '第三个范围', 115.7, 39.4, 123456.7);");
    std::string html = map();
    std::vector<std::string> titles;
    const std::regex fence("<circle class=\"fence\" cx=\"-?[0-9]+\\.[0-9]\" cy=\"-?[0-9]+\\.[0-9]\" "
                           "r=\"[0-9]+\\.[0-9]\" fill=\"#fff59d\" fill-opacity=\"0.25\" stroke=\"#f9a825\" "
                           "stroke-dasharray=\"6 4\"><title>([^<]*)</title></circle>");
    for (std::sregex_iterator it(html.begin(), html.end(), fence), end; it != end; ++it)
        titles.push_back((*it)[1]);
    EXPECT_EQ(titles, (std::vector<std::string>{"市区范围", "开发区范围", std::string(300, 'L') + "&lt;&amp;&gt;",
                                                "第三个范围"}));
    EXPECT_EQ(html.find("<circle class=\"fence\" cx=\"-"), std::string::npos) << "the view fits every fence";
}

TEST_F(PagesTest, WrongPlatformAccountGetsAPageThatSaysSo)
{
    for (auto [user, password] : {std::pair{"zhangsan", "wrong"}, std::pair{"nobody", "gps2015"},
                                  std::pair{"zhangsan", ""}, std::pair{"", ""}}) {
        for (const std::string& html : {statistics(user, password), map(user, password)}) {
            EXPECT_NE(html.find("平台账号或密码错误"), std::string::npos) << user << "/" << password;
            EXPECT_EQ(html.find("京A12345"), std::string::npos);
            EXPECT_EQ(html.find("<svg"), std::string::npos);
        }
    }
}

TEST_F(PagesTest, NamesAreEscaped)
{
    Json::Value body;
    body["mentName"] = "<script>alert(1)</script>";
    body["powerId"] = -1;
    body["gpsid"] = kOrg;
    ASSERT_TRUE(post("addMentType", body).ok());
    std::string html = statistics();
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}
