// Administration: reference lists, users, departments, positions, the chain.
#include "ServerHarness.h"

using namespace testing_support;

namespace {
// Fixture helpers that build JSON bodies for the admin actions, each tagged with the organisation
// kOrg.
class AdminTest : public ServerTest {
protected:
    // Asks findPublic for selector and returns the name of the entry whose type matches. It
    // returns "<absent>" when none matches, and when several match, the last one wins.
    std::string list(const std::string &selector, const std::string &type)
    {
        Json::Value body;
        body["findContent"] = selector;
        body["gpsid"] = kOrg;
        Reply r = post("findPublic", body);
        EXPECT_TRUE(r.json.isArray()) << r.text;
        std::string name = "<absent>";
        for (const auto &item : r.json)
            if (item["type"].asString() == type)
                name = item["name"].asString();
        return name;
    }
    // member carries the name and markMember the caller's mark. The default -1 is what the
    // accepted cases send, while 0 makes the server refuse for lack of super-admin rights.
    Reply add(const char *action, const char *member, const char *markMember, const std::string &name,
        int mark = -1)
    {
        Json::Value body;
        body[member] = name;
        body[markMember] = mark;
        body["gpsid"] = kOrg;
        return post(action, body);
    }
    Reply setChain(const std::string &contents)
    {
        Json::Value body;
        body["contents"] = contents;
        body["gpsid"] = kOrg;
        return post("flowsupdate", body);
    }
    // Finds a position's zid by its poName in the findpostnameall result, or returns -1 when no
    // such name is listed.
    int positionId(const std::string &name)
    {
        Json::Value body;
        body["gpsid"] = kOrg;
        Reply r = post("findpostnameall", body);
        for (const auto &p : r.json["result"])
            if (p["poName"].asString() == name)
                return p["zid"].asInt();
        return -1;
    }
};
} // namespace

// Lists joined by '_' come back in the order asked, as one bare array. Each list's own entries are
// joined by '_' as well.
TEST_F(AdminTest, ReferenceListsComeAsBareArraysJoinedByUnderscore)
{
    Json::Value body;
    body["findContent"] = "mentType_carType_destination";
    body["gpsid"] = kOrg;
    Reply r = post("findPublic", body);
    ASSERT_TRUE(r.json.isArray());
    ASSERT_EQ(r.json.size(), 3u);
    EXPECT_EQ(r.json[0]["type"].asString(), "mentType");
    EXPECT_EQ(r.json[0]["name"].asString(), "办公室_财务处_后勤服务中心_信息中心");
    EXPECT_EQ(r.json[1]["name"].asString(), "轿车_商务车_越野车");
    EXPECT_EQ(list("postName", "postName"), "科员_科长_处长_调度员_系统管理员");
    // Asking only for postName yields no mentType entry, so list falls back to "<absent>".
    EXPECT_EQ(list("postName", "mentType"), "<absent>");
}

TEST_F(AdminTest, DepartmentsAndPositionsAreAddedOnceAndValidated)
{
    ASSERT_TRUE(add("addMentType", "mentName", "powerId", "车队").ok());
    EXPECT_EQ(list("mentType", "mentType"), "办公室_财务处_后勤服务中心_信息中心_车队");
    ASSERT_TRUE(add("addpostname", "poName", "power", "司机").ok());
    EXPECT_EQ(list("postName", "postName"), "科员_科长_处长_调度员_系统管理员_司机");

    // Snapshot taken before the refused adds: every one of them must leave the database exactly as
    // it was, and this is checked after the loop.
    std::string before = dumpDatabase();
    struct Case {
        const char *action;
        const char *member;
        const char *mark;
        std::string name;
        int markValue;
        const char *message;
    } cases[] = {
        {"addMentType", "mentName", "powerId", "车队", -1, "部门“车队”已存在"},
        {"addMentType", "mentName", "powerId", "", -1, "部门名称不能为空"},
        {"addMentType", "mentName", "powerId", "甲_乙", -1, "部门名称不能包含下划线“_”"},
        {"addMentType", "mentName", "powerId", "车管科", 0, "只有超级管理员才能添加部门！"},
        {"addpostname", "poName", "power", "司机", -1, "职位“司机”已存在"},
        // The client tells flow members by substring, so no position may contain another.
        {"addpostname", "poName", "power", "长", -1, "职位名称不能与已有职位“科长”互相包含"},
        {"addpostname", "poName", "power", "副处长", -1, "职位名称不能与已有职位“处长”互相包含"},
        {"addpostname", "poName", "power", std::string(40, 'x'), -1, "职位名称过长（最多 32 个字）"},
    };
    // Each case must fail with exactly its message. The name is streamed out so that a failure
    // shows which case broke.
    for (const auto &c : cases) {
        Reply r = add(c.action, c.member, c.mark, c.name, c.markValue);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.result(), c.message) << c.name;
    }
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(AdminTest, AddedUserAppearsInTheListAndCanSignIn)
{
    auto addUser = [&](const std::string &name, const std::string &password, const std::string &position,
                       const std::string &department, int mark = -1) {
        Json::Value body;
        body["name"] = name;
        body["passWord"] = password;
        body["postName"] = position;
        body["mentName"] = department;
        body["powerId"] = mark;
        body["gpsid"] = kOrg;
        return post("addUser", body);
    };
    // The admin's login is kept so that actAs can return to it after signing in as the new user.
    Json::Value admin = login("admin", "admin123");
    Reply r = addUser("zhouba", "zhouba123", "科长", "财务处");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "添加成功");

    Json::Value body;
    body["gpsid"] = kOrg;
    Json::Value users = post("findManagerall", body).json["result"];
    ASSERT_TRUE(users.isArray());
    // The newly added user is expected as the last row of findManagerall.
    const Json::Value &last = users[users.size() - 1];
    EXPECT_EQ(last["name"].asString(), "zhouba");
    EXPECT_EQ(last["poName"].asString(), "科长");
    EXPECT_EQ(last["MentName"].asString(), "财务处");

    Json::Value me = login("zhouba", "zhouba123");
    EXPECT_EQ(me["power"], Json::Value(0));
    EXPECT_EQ(me["poName"].asString(), "科长");
    std::string superUser = me["superUser"].asString();
    // Exactly one underscore means superUser holds exactly two joined fields.
    EXPECT_EQ(std::count(superUser.begin(), superUser.end(), '_'), 1) << superUser;

    actAs(admin);
    // Each of the refusals below, including a name of only a space, must leave the database
    // unchanged.
    std::string before = dumpDatabase();
    EXPECT_EQ(addUser("zhouba", "another1", "科员", "办公室").result(), "用户名“zhouba”已存在");
    EXPECT_EQ(addUser("wujiu", "123", "科员", "办公室").result(), "密码至少需要 6 位");
    EXPECT_EQ(addUser("wujiu", "wujiu123", "厨师", "办公室").result(), "职位“厨师”不存在");
    EXPECT_EQ(addUser("wujiu", "wujiu123", "科员", "").result(), "请选择部门");
    EXPECT_EQ(addUser("wujiu", "wujiu123", "科员", "办公室", 0).result(), "只有超级管理员才能添加用户！");
    EXPECT_EQ(addUser(" ", "wujiu123", "科员", "办公室").result(), "用户名不能为空");
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(AdminTest, ChainIsSetByPositionIdsAndReachesTheLogin)
{
    Json::Value admin = login("admin", "admin123");
    int chief = positionId("科长"), director = positionId("处长"), dispatcher = positionId("调度员");
    Reply r =
        setChain(std::to_string(director) + "_" + std::to_string(chief) + "_" + std::to_string(dispatcher));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(login(kApplicant, kApplicantPassword)["flows"].asString(), "处长_科长_调度员");
    actAs(admin);

    std::string before = dumpDatabase();
    std::string adminPosition = std::to_string(positionId("系统管理员"));
    // The refused chains are: empty, a lone step with no dispatcher, a repeated id, an unknown id,
    // an empty or non-numeric piece, and one holding the admin's position.
    struct Case {
        std::string contents;
        const char *message;
    } cases[] = {
        {"", "审批流程不能为空"},
        {std::to_string(chief), "审批流程至少需要一个审批职位和最后的调度职位"},
        {std::to_string(chief) + "_" + std::to_string(chief), "同一职位不能在审批流程中出现两次"},
        {std::to_string(chief) + "_999", "职位编号 999 不存在"},
        {std::to_string(chief) + "__" + std::to_string(dispatcher), "审批流程格式错误"},
        {std::to_string(chief) + "_x", "审批流程格式错误"},
        {adminPosition + "_" + std::to_string(dispatcher), "管理员的职位不能加入审批流程"},
    };
    for (const auto &c : cases) {
        Reply bad = setChain(c.contents);
        EXPECT_FALSE(bad.ok()) << c.contents;
        EXPECT_EQ(bad.result(), c.message) << c.contents;
    }
    // None of the refused chains may have changed any stored data.
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(AdminTest, ApplicationsInFlightFollowANewChain)
{
    Json::Value admin = login("admin", "admin123");
    Json::Value applicant = login(kApplicant, kApplicantPassword);
    ASSERT_TRUE(submit(applicant, "改流程前提交").ok());
    int appid = ownApplications(applicant)[0]["appid"].asInt();
    actAs(admin);
    int director = positionId("处长"), dispatcher = positionId("调度员");

    // 科长 leaves the chain: the application now waits for the new first step.
    ASSERT_TRUE(setChain(std::to_string(director) + "_" + std::to_string(dispatcher)).ok());
    // Only the holder of the new first step sees the application, and lisi, whose step left the
    // chain, sees nothing.
    Json::Value wangwu = login("wangwu", "wangwu123");
    Json::Value waiting = waitingFor(wangwu);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["appid"].asInt(), appid);
    EXPECT_EQ(waiting[0]["appstateName"].asString(), "待处长审批");
    EXPECT_EQ(waitingFor(login("lisi", "lisi123")).size(), 0u);

    // With one approving step, its approval hands the application to the dispatcher.
    ASSERT_TRUE(decide(wangwu, appid, applicant["mpoid"].asInt(), "同意").ok());
    // After this single approval, zhaoliu, who holds the dispatching step, has the application
    // waiting.
    EXPECT_EQ(waitingFor(login("zhaoliu", "zhaoliu123")).size(), 1u);
}

TEST_F(AdminTest, AChainChangeThatSendsAnApplicationBackStartsANewRound)
{
    // Each case starts from the chain chief, director, dispatcher and has the chief approve. It
    // then switches to c.chain and checks where the application stands.
    const int chief = positionId("科长"), director = positionId("处长"), dispatcher = positionId("调度员");
    // Joins ids with '_' into the form setChain takes, e.g. {3, 5, 7} gives "3_5_7".
    auto chain = [](std::initializer_list<int> ids) {
        std::string text;
        for (int id : ids)
            text += (text.empty() ? "" : "_") + std::to_string(id);
        return text;
    };
    struct Case {
        const char *what;
        std::string chain;
        const char *waitingText; // after the change
        const char *superseded; // the chief's earlier approval
        std::vector<const char *> approvers;
    } cases[] = {
        {"its step left the chain", chain({chief, dispatcher}), "待科长审批", "1", {"lisi"}},
        {"a step it passed now follows", chain({director, chief, dispatcher}), "待处长审批", "1",
            {"wangwu", "lisi"}},
        {"its place is unchanged", chain({chief, director, dispatcher}), "审批中，待处长审批", "0",
            {"wangwu"}},
    };
    Json::Value admin = login("admin", "admin123");
    for (const auto &c : cases) {
        // Resetting the chain at the start keeps each case independent of the change the case
        // before it made.
        ASSERT_TRUE(setChain(chain({chief, director, dispatcher})).ok());
        Json::Value applicant = login(kApplicant, kApplicantPassword);
        ASSERT_TRUE(submit(applicant, c.what).ok());
        const int app = ownApplications(applicant)[0]["appid"].asInt();
        // lisi approves as chief, which moves the application on to the director's step of the
        // starting chain.
        ASSERT_TRUE(decide(login("lisi", "lisi123"), app, applicant["mpoid"].asInt(), "同意").ok());

        actAs(admin);
        ASSERT_TRUE(setChain(c.chain).ok()) << c.what;
        EXPECT_EQ(ownApplications(applicant)[0]["appstateName"].asString(), c.waitingText) << c.what;
        // The earlier decision stays on record; whether it still counts depends on the change.
        const std::string byApp =
            " FROM approvals WHERE application_id = " + std::to_string(app) + " ORDER BY id";
        // The chief's single approval row must remain. It is flagged superseded "1" when the
        // change sends the application back, and "0" when its place is unchanged.
        EXPECT_EQ(rows("SELECT approver_id, superseded" + byApp), std::string("2|") + c.superseded + "|\n")
            << c.what;

        // Each holder of the new chain decides once, and that brings it to dispatch.
        for (const char *name : c.approvers)
            EXPECT_TRUE(
                decide(login(name, std::string(name) + "123"), app, applicant["mpoid"].asInt(), "同意").ok())
                << c.what << " " << name;
        EXPECT_EQ(ownApplications(applicant)[0]["appstateName"].asString(), "审批通过，待调度") << c.what;
        // Counts the approvals still in force: one per new approver, plus the chief's when it was
        // not superseded. The third case expects 1 + 1 = 2. The ORDER BY clause is cut because a
        // count needs none.
        EXPECT_EQ(rows("SELECT count(*)" + byApp.substr(0, byApp.find(" ORDER")) + " AND superseded = 0"),
            std::to_string(c.approvers.size() + (c.superseded[0] == '0' ? 1 : 0)) + "|\n")
            << c.what;
        // Returns to the admin, so that the next case can reset the chain.
        actAs(admin);
    }
}
