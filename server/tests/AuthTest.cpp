// Signing in: the user members every role needs, refusals, stored hashes.
#include "ServerHarness.h"

#include <sqlite3.h>

using namespace testing_support;

namespace {
class AuthTest : public ServerTest {};
} // namespace

TEST_F(AuthTest, EachDemoRoleGetsItsMembers)
{
    struct Case {
        const char* name;
        const char* password;
        const char* position;
        int power;
    } cases[] = {
        {"zhangsan", "zhangsan123", "科员", 0},
        {"lisi", "lisi123", "科长", 0},
        {"wangwu", "wangwu123", "处长", 0},
        {"zhaoliu", "zhaoliu123", "调度员", 0},
        {"admin", "admin123", "系统管理员", -1},
    };
    std::set<int> ids;
    for (const auto& c : cases) {
        Json::Value r = login(c.name, c.password);
        EXPECT_EQ(r["name"].asString(), c.name);
        EXPECT_EQ(r["poName"].asString(), c.position);
        EXPECT_EQ(r["power"], Json::Value(c.power));
        EXPECT_EQ(r["flows"].asString(), "科长_处长_调度员");
        EXPECT_EQ(r["gpsid"], Json::Value(kOrg));
        EXPECT_TRUE(r["count"].isInt());
        EXPECT_EQ(r["superUser"].asString(), std::string(c.name) + "_gps2015");
        ids.insert(r["mpoid"].asInt());
    }
    EXPECT_EQ(ids.size(), std::size(cases));
}

TEST_F(AuthTest, WrongCredentialsAreRefusedAlikeAndChangeNothing)
{
    std::string before = dumpDatabase();
    for (auto [name, password] : {std::pair{"zhangsan", "zhangsan124"}, std::pair{"zhangsan", "ZHANGSAN123"},
                                  std::pair{"nobody", "zhangsan123"}, std::pair{"zhangsan ", "zhangsan123"}}) {
        Json::Value body;
        body["name"] = name;
        body["passWord"] = password;
        Reply r = post("login", body);
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.json["backState"].asBool()) << name;
        EXPECT_EQ(r.result(), "用户名或密码错误") << name;
        EXPECT_FALSE(r.json.isMember("mpoid"));
    }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(AuthTest, PasswordsAreStoredAsSaltedHashes)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, password_hash FROM users", -1, &s, nullptr);
    std::set<std::string> salts;
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        EXPECT_EQ(hash.rfind("pbkdf2-sha256$", 0), 0u) << name;
        EXPECT_EQ(hash.find(name + "123"), std::string::npos) << name;
        salts.insert(hash.substr(0, hash.rfind('$')));
        ++rows;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_GT(rows, 4);
    EXPECT_EQ(static_cast<int>(salts.size()), rows) << "every hash has its own salt";
}
