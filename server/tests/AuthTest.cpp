// Signing in: the user members every role needs, refusals, stored hashes.
#include "ServerHarness.h"

#include <sstream>

using namespace testing_support;

namespace {
// Adds nothing to ServerTest; the tests below use its login, post, rows and dumpDatabase helpers
// as they stand.
class AuthTest : public ServerTest { };
} // namespace

TEST_F(AuthTest, EachDemoRoleGetsItsMembers)
{
    // Each case pairs a demo account with the position name and power value its login reply must
    // carry. Only the admin case expects -1; the other four expect 0.
    struct Case {
        const char *name;
        const char *password;
        const char *position;
        int power;
    } cases[] = {
        {"zhangsan", "zhangsan123", "科员", 0},
        {"lisi", "lisi123", "科长", 0},
        {"wangwu", "wangwu123", "处长", 0},
        {"zhaoliu", "zhaoliu123", "调度员", 0},
        {"admin", "admin123", "系统管理员", -1},
    };
    // Collects the mpoid of every reply, so the size check after the loop can tell whether two
    // accounts came back with the same user id.
    std::set<int> ids;
    for (const auto &c : cases) {
        Json::Value r = login(c.name, c.password);
        EXPECT_EQ(r["name"].asString(), c.name);
        EXPECT_EQ(r["poName"].asString(), c.position);
        EXPECT_EQ(r["power"], Json::Value(c.power));
        // The flows string is the same for every role, whatever the role's own position.
        EXPECT_EQ(r["flows"].asString(), "科长_处长_调度员");
        EXPECT_EQ(r["gpsid"], Json::Value(kOrg));
        EXPECT_TRUE(r["count"].isInt());
        EXPECT_EQ(r["superUser"].asString(), std::string(c.name) + "_gps2015");
        ids.insert(r["mpoid"].asInt());
    }
    // A set drops duplicates, so its size equals std::size(cases), which is 5, only when all five
    // logins returned different mpoid values.
    EXPECT_EQ(ids.size(), std::size(cases));
}

TEST_F(AuthTest, WrongCredentialsAreRefusedAlikeAndChangeNothing)
{
    // The full dump is taken before any attempt. Any change a refused login made to stored data
    // would then show up in the final comparison.
    std::string before = dumpDatabase();
    // The four pairs are a wrong last character, wrong letter case, an unknown name and a name
    // with a trailing space. Each must get the same refusal, so the reply never tells an unknown
    // name from a wrong password.
    for (auto [name, password] :
        {std::pair {"zhangsan", "zhangsan124"}, std::pair {"zhangsan", "ZHANGSAN123"},
            std::pair {"nobody", "zhangsan123"}, std::pair {"zhangsan ", "zhangsan123"}}) {
        Json::Value body;
        body["name"] = name;
        body["passWord"] = password;
        Reply r = post("login", body);
        // Refusal is carried in the JSON body as backState false plus the result text; the HTTP
        // status stays 200.
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.json["backState"].asBool()) << name;
        EXPECT_EQ(r.result(), "用户名或密码错误") << name;
        EXPECT_FALSE(r.json.isMember("mpoid"));
    }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(AuthTest, PasswordsAreStoredAsSaltedHashes)
{
    std::set<std::string> salts;
    int rows = 0;
    // rows() yields one line per row, with every column followed by '|', so each line here reads
    // "name|hash|".
    std::istringstream lines(this->rows("SELECT name, password_hash FROM users"));
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.substr(0, line.find('|'));
        // The hash lies between the first '|' and the trailing one. For example, "ab|xyz|" has
        // size 7 and name "ab" has size 2, so substr(3, 7 - 2 - 2) gives "xyz".
        std::string hash = line.substr(name.size() + 1, line.size() - name.size() - 2);
        // rfind with start position 0 can match only at offset 0, so this is a prefix check.
        EXPECT_EQ(hash.rfind("pbkdf2-sha256$", 0), 0u) << name;
        EXPECT_EQ(hash.find(name + "123"), std::string::npos) << name;
        // Keeps everything before the last '$'. Two rows with an equal prefix count as a shared
        // salt.
        salts.insert(hash.substr(0, hash.rfind('$')));
        ++rows;
    }
    EXPECT_GT(rows, 4);
    EXPECT_EQ(static_cast<int>(salts.size()), rows) << "every hash has its own salt";
}

namespace {
class ProxiedAuthTest : public ServerTest {
protected:
    std::vector<std::string> serverArgs() const override { return {"--trusted-proxy", "127.0.0.1"}; }
    // Sends a login with no session token from the proxy address, passing forwardedFor as the
    // X-Forwarded-For header.
    Reply loginFrom(const std::string &forwardedFor, const std::string &name, const std::string &password)
    {
        Json::Value body;
        body["name"] = name;
        body["passWord"] = password;
        return sendAction(
            "127.0.0.1", server_->port(), "", "login", body, {{"X-Forwarded-For", forwardedFor}});
    }
};
} // namespace

TEST_F(ProxiedAuthTest, GuessingIsCountedPerCallerBehindTheLoadBalancer)
{
    // Ten free failures per address, each for another account so that no account's own count interferes.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loginFrom("10.0.0.1", "nobody" + std::to_string(i), "guess").result(), "用户名或密码错误");
    EXPECT_NE(loginFrom("10.0.0.1", "nobody", "guess").result().find("登录失败次数过多"), std::string::npos);
    // What the caller itself put before the proxy's entry proves nothing.
    EXPECT_NE(loginFrom("10.0.0.2, 10.0.0.1", "nobody", "guess").result().find("登录失败次数过多"),
        std::string::npos);
    // Another caller through the same balancer signs in at once.
    EXPECT_TRUE(loginFrom("10.0.0.1, 10.0.0.2", kApplicant, kApplicantPassword).ok());
}
