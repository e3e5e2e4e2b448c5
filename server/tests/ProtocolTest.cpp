// Malformed requests of every kind get a clear refusal and change nothing.
#include "ServerHarness.h"

using namespace testing_support;

namespace {
// Adds nothing to the harness fixture; each test below starts from the same seeded server and
// database.
class ProtocolTest : public ServerTest { };

// Each name here is sent every malformed body of the first test: 22 actions × 9 bodies gives 198
// requests, and each must be refused the same way.
const char *const kActions[] = {
    "login",
    "findPublic",
    "isempflows",
    "empSubmit",
    "updateEmpploy",
    "empFindAll",
    "empStateAll",
    "empReadOver",
    "backNumber",
    "savedispatchinfo",
    "findDrivers",
    "findManagerall",
    "findpostnameall",
    "addUser",
    "addMentType",
    "addpostname",
    "flowsupdate",
    "busrule",
    "findlableESB",
    "backfencedata",
    "getESB",
    "bindingBusRule",
};
} // namespace

TEST_F(ProtocolTest, MalformedBodiesAreRefusedByEveryAction)
{
    // Taken before any request, so the comparison at the end shows that none of the refused
    // requests wrote anything.
    std::string before = dumpDatabase();
    // The bodies are empty input, non-JSON text, a top-level array, an unclosed object, a valid
    // object followed by trailing text, a bare string, a repeated key, bytes that are not valid
    // UTF-8, and escaped NULs inside strings. Each must be refused as a whole.
    const char *bodies[] = {
        "",
        "not json",
        "[1, 2, 3]",
        "{\"gpsid\": 1",
        "{\"gpsid\": 1} trailing",
        "\"just a string\"",
        "{\"gpsid\": 1, \"gpsid\": 1}",
        "{\"name\": \"\xff\xfe\"}",
        "{\"name\": \"zhangsan\\u0000x\", \"appCause\": [\"\\u0000\"]}",
    };
    for (const char *action : kActions)
        for (const char *body : bodies) {
            Reply r = postRaw(action, body);
            // A malformed body is answered with status 400. The organisation refusal further down
            // instead answers 200.
            EXPECT_EQ(r.status, 400) << action << " <- " << body;
            EXPECT_FALSE(r.json["backState"].asBool());
            // A false backState alone is not enough; the refusal must also carry a message.
            EXPECT_FALSE(r.result().empty()) << action;
        }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(ProtocolTest, MissingOrMistypedMembersNameTheMember)
{
    std::string before = dumpDatabase();
    struct Case {
        const char *action;
        const char *body;
        const char *message;
    } cases[] = {
        {"login", R"({"name": "zhangsan"})", "缺少成员 passWord"},
        {"login", R"({"name": 5, "passWord": "x"})", "成员 name 应为字符串"},
        {"empFindAll", R"({"mpoid": "1", "gpsid": 1})", "成员 mpoid 应为整数"},
        {"empFindAll", R"({"mpoid": 1.5, "gpsid": 1})", "成员 mpoid 应为整数"},
        {"empFindAll", R"({"mpoid": true, "gpsid": 1})", "成员 mpoid 应为整数"},
        {"empFindAll", R"({"mpoid": 99999999999, "gpsid": 1})", "成员 mpoid 应为整数"},
        {"addMentType", R"({"mentName": "车队", "gpsid": 1})", "缺少成员 powerId"},
        {"flowsupdate", R"({"contents": ["2", "4"], "gpsid": 1})", "成员 contents 应为字符串"},
        {"busrule", R"({"TYPE": "DropAll", "gpsid": 1})", "未知的规则操作：DropAll"},
        {"findPublic", R"({"findContent": "mentType_users", "gpsid": 1})", "未知的列表：users"},
        {"bindingBusRule", R"({"add": {"vehId": 1}, "del": null})", "成员 add 应为数组或 null"},
        {"bindingBusRule", R"({"add": [{"vehId": 1, "vehNum": "京A12345", "gpsid": 1}], "del": null})",
            "缺少成员 ruleId"},
    };
    // Each body is valid apart from one member, so the exact message shows which member the parser
    // named. The integer cases expect "1", 1.5, true and 99999999999 (above 2147483647) all to be
    // refused as not an integer.
    for (const auto &c : cases) {
        Reply r = postRaw(c.action, c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.result(), c.message) << c.body;
    }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(ProtocolTest, UnknownActionsOversizedBodiesAndOtherMethodsAreRefused)
{
    std::string before = dumpDatabase();
    // An action name the server does not know gets 404 and a fixed message, not the 400 used for
    // bad bodies.
    Reply unknown = postRaw("dropEverything", "{}");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.result(), "未知的操作");
    EXPECT_EQ(postRaw("Login", R"({"name":"zhangsan","passWord":"zhangsan123"})").status, 404)
        << "action names are case-sensitive";

    // 2 << 20 is 2,097,152 characters of password, so the body is just over 2 MiB. The test
    // expects 413 for it, with backState false.
    std::string huge = R"({"name":"zhangsan","passWord":")" + std::string(2 << 20, 'a') + "\"}";
    Reply big = postRaw("login", huge);
    EXPECT_EQ(big.status, 413);
    EXPECT_FALSE(big.json["backState"].asBool());

    // The actions answer POST only; a GET of the same path must come back 404 and change nothing.
    auto res = get("/bps/login");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(ProtocolTest, AcceptsTheClientsBodiesWhateverTheContentType)
{
    // Comments are allowed, as the client's JSON library reads them too.
    const std::string body = "{\n   // signed in from the desktop\n   \"name\" : \"zhangsan\",\n"
                             "   \"passWord\" : \"zhangsan123\"\n}\n";
    // The same text must be accepted under each Content-Type, so the body is read as JSON whatever
    // the header says.
    for (const char *type : {"text/html", "application/json", "application/octet-stream"}) {
        Reply r = postRaw("login", body, type);
        EXPECT_TRUE(r.ok()) << type << ": " << r.text;
    }
    Reply r = postRaw("login", body);
    EXPECT_NE(r.text.find("科员"), std::string::npos) << "replies carry raw UTF-8";
}

TEST_F(ProtocolTest, OtherOrganisationsAreRefused)
{
    // gpsid 42 is not the caller's organisation, so each listed action must refuse the request.
    for (const char *action : {"findManagerall", "findpostnameall", "backfencedata", "isempflows"}) {
        Json::Value body;
        body["gpsid"] = 42;
        Reply r = post(action, body);
        // Unlike a malformed body, this refusal is an ordinary reply: status 200 with the message
        // in result.
        EXPECT_EQ(r.status, 200) << action;
        EXPECT_EQ(r.result(), "无权访问其他单位的数据") << action;
    }
}
