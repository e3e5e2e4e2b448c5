// People and names after they are made: moving, disabling and enabling
// users, passwords, renaming and removing departments and positions, and
// removing a step of the approval chain.
#include "ServerHarness.h"

#include <set>

using namespace testing_support;

namespace {
// Tests compare the server's result text with these strings exactly, so they must match its
// messages byte for byte.
const char *const kNoSession = "未登录或登录已过期，请重新登录";
const char *const kAdminOnly = "只有管理员才能进行此操作";
const char *const kDisabled = "该账号已停用，请联系管理员";

// Demo ids.
enum { Zhangsan = 1, Lisi = 2, Wangwu = 3, Zhaoliu = 4, Admin = 5, Sunqi = 6 };
// With these position ids, a chain written "2_3_4" reads Chief, Director, Dispatcher.
enum { Clerk = 1, Chief = 2, Director = 3, Dispatcher = 4, AdminPosition = 5 };

// Builds a request object from name/value pairs and always sets gpsid to kOrg last, replacing any
// gpsid passed in. An empty list gives an object holding gpsid alone.
Json::Value body(std::initializer_list<std::pair<const char *, Json::Value>> members)
{
    Json::Value b(Json::objectValue);
    for (const auto &[name, value] : members)
        b[name] = value;
    b["gpsid"] = kOrg;
    return b;
}

class PeopleTest : public ServerTest {
protected:
    // Each test starts with an administrator login kept in admin_.
    void SetUp() override
    {
        ServerTest::SetUp();
        admin_ = login("admin", "admin123");
    }
    // The session is switched back to the administrator's before every call, so helpers that log
    // in other users in between do not change who acts.
    Reply asAdmin(const std::string &action, const Json::Value &b)
    {
        actAs(admin_);
        return post(action, b);
    }
    std::string names(const std::string &selector)
    {
        Reply r = asAdmin("findPublic", body({{"findContent", selector}}));
        // The selector's names come back as one row joined with '_'. Anything else returns the raw
        // text, so a failed comparison shows what the server said.
        return r.json.isArray() && r.json.size() == 1 ? r.json[0]["name"].asString() : r.text;
    }
    Json::Value user(const std::string &name)
    {
        // Looks the user up by name in the full user list; an unknown name gives a null value, so
        // field checks on it fail.
        const Reply r = asAdmin("findManagerall", body({}));
        for (const auto &u : r.json["result"])
            if (u["name"].asString() == name)
                return u;
        return {};
    }
    Reply signIn(const std::string &name, const std::string &password)
    {
        // An empty session makes each sign-in fresh. The Reply also keeps setCookie, so callers
        // can check that no session was handed out.
        return postWithSession("", "login", body({{"name", name}, {"passWord", password}}));
    }
    // An application of zhangsan's; lisi (the chief) approves it when asked.
    int application(bool chiefApproves)
    {
        // Entry 0 of the applicant's own list is taken as the application just submitted.
        Json::Value applicant = login(kApplicant, kApplicantPassword);
        EXPECT_TRUE(submit(applicant, "流程变化中的申请").ok());
        int id = ownApplications(applicant)[0]["appid"].asInt();
        if (chiefApproves) {
            // lisi decides as the chief, with Zhangsan's id as the applicant.
            EXPECT_TRUE(decide(login("lisi", "lisi123"), id, Zhangsan, "同意").ok());
        }
        return id;
    }
    std::string stateOf(int appid)
    {
        return rows(
            "SELECT state, waiting_position_id FROM applications WHERE id = " + std::to_string(appid));
    }

    // Login reply of the administrator; sessionOf and actAs work from it.
    Json::Value admin_;
};
} // namespace

TEST_F(PeopleTest, OnlyAnAdministratorInASessionMayChangePeopleAndNames)
{
    // Each action is given a body that would succeed for an administrator, so only the missing
    // right or session can refuse it.
    const std::pair<const char *, Json::Value> requests[] = {
        {"updateUser", body({{"name", "zhangsan"}, {"mentName", "财务处"}, {"postName", "科长"}})},
        {"disableUser", body({{"name", "zhangsan"}})},
        {"enableUser", body({{"name", "zhangsan"}})},
        {"resetPassWord", body({{"name", "zhangsan"}, {"passWord", "another1"}})},
        {"renameMentType", body({{"mentName", "办公室"}, {"newName", "综合办"}})},
        {"renamepostname", body({{"poName", "科员"}, {"newName", "办事员"}})},
        {"delMentType", body({{"mentName", "信息中心"}})},
        {"delpostname", body({{"poName", "系统管理员"}})},
        {"flowsdelete", body({{"zid", Chief}})},
    };
    Json::Value lisi = login("lisi", "lisi123");
    // Four tables are snapshotted once and compared after both rounds, so neither a
    // non-administrator nor a missing session changed anything.
    const std::string before = rows("SELECT * FROM users") + rows("SELECT * FROM departments") +
        rows("SELECT * FROM positions") + rows("SELECT * FROM flow_steps");
    for (const auto &[action, b] : requests)
        EXPECT_EQ(postWithSession(sessionOf(lisi), action, b).result(), kAdminOnly) << action;

    // Older clients may be served without a session; these actions never are.
    restartServer({"--accept-without-session"});
    for (const auto &[action, b] : requests)
        EXPECT_EQ(postWithSession("", action, b).result(), kNoSession) << action;
    EXPECT_EQ(postWithSession("", "updatePassWord",
                  body({{"name", "zhangsan"}, {"passWord", "zhangsan123"}, {"newPassWord", "another1"}}))
                  .result(),
        kNoSession);
    EXPECT_EQ(rows("SELECT * FROM users") + rows("SELECT * FROM departments") +
            rows("SELECT * FROM positions") + rows("SELECT * FROM flow_steps"),
        before);
}

TEST_F(PeopleTest, TheLoginTellsWhichActionsTheServerOffers)
{
    std::set<std::string> offered;
    // The login reply lists the action names the server offers. Each expected one must be listed
    // once and an unknown one not at all.
    for (const auto &name : admin_["actions"])
        offered.insert(name.asString());
    for (const char *action : {"login", "empFindAll", "flowsupdate", "updateUser", "disableUser",
             "enableUser", "resetPassWord", "renameMentType", "renamepostname", "delMentType", "delpostname",
             "flowsdelete", "updatePassWord"})
        EXPECT_EQ(offered.count(action), 1u) << action;
    EXPECT_EQ(offered.count("noSuchAction"), 0u);
}

TEST_F(PeopleTest, AUserMovesToAnotherDepartmentAndPosition)
{
    // Moving zhangsan shows up in the reply message, the user list and zhangsan's own next login.
    Reply r =
        asAdmin("updateUser", body({{"name", "zhangsan"}, {"mentName", "财务处"}, {"postName", "处长"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已修改用户“zhangsan”：财务处，处长");
    EXPECT_EQ(user("zhangsan")["MentName"].asString(), "财务处");
    EXPECT_EQ(user("zhangsan")["poName"].asString(), "处长");
    EXPECT_EQ(login(kApplicant, kApplicantPassword)["poName"].asString(), "处长");

    // Every refusal below must leave the whole database as it was.
    const std::string before = dumpDatabase();
    struct Case {
        const char *name, *department, *position, *message;
    } cases[] = {
        {"nobody", "财务处", "科员", "用户“nobody”不存在"},
        {"", "财务处", "科员", "请选择用户"},
        {"lisi", "车队", "科员", "部门“车队”不存在"},
        {"lisi", "财务处", "", "请选择职位"},
        // The administrator keeps the settings tab.
        {"admin", "信息中心", "科长", "管理员的职位不能是审批流程中的职位"},
    };
    // Each case differs from a valid move in one thing: unknown user, no user, unknown department,
    // no position, or the administrator moved into a position the chain uses.
    for (const auto &c : cases)
        EXPECT_EQ(asAdmin("updateUser",
                      body({{"name", c.name}, {"mentName", c.department}, {"postName", c.position}}))
                      .result(),
            c.message)
            << c.name;
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(PeopleTest, ADisabledUserCannotSignInAndTheirSessionsEnd)
{
    Json::Value zhangsan = login(kApplicant, kApplicantPassword);
    Json::Value mine = body({{"mpoid", Zhangsan}});
    // zhangsan's session works before the account is disabled, so the later refusal is due to
    // disabling.
    ASSERT_TRUE(post("empFindAll", mine).ok());

    Reply r = asAdmin("disableUser", body({{"name", "zhangsan"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已停用用户“zhangsan”");
    // Disabling ends sessions already open, not only new sign-ins.
    EXPECT_EQ(postWithSession(sessionOf(zhangsan), "empFindAll", mine).result(), kNoSession);
    EXPECT_EQ(signIn(kApplicant, kApplicantPassword).result(), kDisabled);
    // The disabled answer must not come with a session cookie.
    EXPECT_TRUE(signIn(kApplicant, kApplicantPassword).setCookie.empty());
    // Only whoever knows the password learns that the account is disabled.
    EXPECT_EQ(signIn(kApplicant, "wrong-password").result(), "用户名或密码错误");
    // Nor does the platform account open the pages.
    auto page = get("/webstatic/jsp/login/loginx.jsp?uName=zhangsan&uPass=gps2015");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("平台账号或密码错误"), std::string::npos);
    EXPECT_EQ(user("zhangsan")["disabled"], Json::Value(true));
    EXPECT_EQ(user("lisi")["disabled"], Json::Value(false));

    // The administrator cannot disable their own account; an unknown name is refused by name.
    EXPECT_EQ(asAdmin("disableUser", body({{"name", "admin"}})).result(), "不能停用自己的账号");
    EXPECT_EQ(asAdmin("disableUser", body({{"name", "nobody"}})).result(), "用户“nobody”不存在");

    // The attempts above count against the account; the throttle is tested on its own.
    execSql("DELETE FROM login_failures");
    // Enabling restores both the flag and the ability to sign in.
    r = asAdmin("enableUser", body({{"name", "zhangsan"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已启用用户“zhangsan”");
    EXPECT_EQ(user("zhangsan")["disabled"], Json::Value(false));
    EXPECT_TRUE(signIn(kApplicant, kApplicantPassword).ok());
}

TEST_F(PeopleTest, AnAdministratorSetsANewPasswordAndEndsTheUsersSessions)
{
    Json::Value lisi = login("lisi", "lisi123");
    Reply r = asAdmin("resetPassWord", body({{"name", "lisi"}, {"passWord", "fresh-secret"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已为用户“lisi”设置新密码");
    // Setting a new password ends lisi's open sessions; afterwards only the new password signs in.
    EXPECT_EQ(postWithSession(sessionOf(lisi), "isempflows", body({})).result(), kNoSession);
    EXPECT_EQ(signIn("lisi", "lisi123").result(), "用户名或密码错误");
    EXPECT_TRUE(signIn("lisi", "fresh-secret").ok());
    // The stored value is a salted hash with the pbkdf2-sha256 prefix, not the password.
    EXPECT_TRUE(rows("SELECT password_hash FROM users WHERE name = 'lisi'").rfind("pbkdf2-sha256$", 0) == 0);

    // Neither a five-character password nor an unknown user may change any stored hash.
    const std::string hashes = rows("SELECT password_hash FROM users ORDER BY id");
    EXPECT_EQ(asAdmin("resetPassWord", body({{"name", "lisi"}, {"passWord", "12345"}})).result(),
        "密码至少需要 6 位");
    EXPECT_EQ(asAdmin("resetPassWord", body({{"name", "nobody"}, {"passWord", "123456"}})).result(),
        "用户“nobody”不存在");
    EXPECT_EQ(rows("SELECT password_hash FROM users ORDER BY id"), hashes);

    // The administrator's own new password leaves the session it was set in.
    ASSERT_TRUE(asAdmin("resetPassWord", body({{"name", "admin"}, {"passWord", "admin-again"}})).ok());
    // The administrator's own session still works after setting their own password.
    EXPECT_TRUE(asAdmin("findManagerall", body({})).ok());
}

TEST_F(PeopleTest, EverybodyChangesTheirOwnPasswordGivenTheCurrentOne)
{
    // zhangsan holds two sessions; changes are made through "here", so the test can see which
    // sessions survive.
    const std::string elsewhere = sessionOf(login(kApplicant, kApplicantPassword));
    Json::Value here = login(kApplicant, kApplicantPassword);
    auto change = [&](const std::string &name, const std::string &current, const std::string &wanted) {
        return postWithSession(sessionOf(here), "updatePassWord",
            body({{"name", name}, {"passWord", current}, {"newPassWord", wanted}}));
    };

    const std::string hashes = rows("SELECT password_hash FROM users ORDER BY id");
    struct Case {
        const char *name, *current, *wanted, *message;
    } refusals[] = {
        {"lisi", "lisi123", "another1", "请求中的用户与当前登录用户不符，请重新登录"},
        {"zhangsan", "", "another1", "请输入原密码"},
        {"zhangsan", "zhangsan123", "short", "密码至少需要 6 位"},
        {"zhangsan", "zhangsan123", "zhangsan123", "新密码不能与原密码相同"},
        {"zhangsan", "not-mine", "another1", "原密码错误"},
    };
    // Each refusal differs from a valid change in one field: another user's name, no current
    // password, a new one too short, the same as the current one, or a wrong current one.
    for (const auto &c : refusals)
        EXPECT_EQ(change(c.name, c.current, c.wanted).result(), c.message) << c.message;
    // No refusal changed any user's hash.
    EXPECT_EQ(rows("SELECT password_hash FROM users ORDER BY id"), hashes);

    Reply r = change("zhangsan", kApplicantPassword, "brand-new1");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "密码已修改");
    // The session it was changed in goes on; the others end.
    Json::Value mine = body({{"mpoid", Zhangsan}});
    EXPECT_TRUE(postWithSession(sessionOf(here), "empFindAll", mine).ok());
    // Only the session used for the change survives; the other gets the no-session answer.
    EXPECT_EQ(postWithSession(elsewhere, "empFindAll", mine).result(), kNoSession);
    EXPECT_EQ(signIn(kApplicant, kApplicantPassword).result(), "用户名或密码错误");
    EXPECT_TRUE(signIn(kApplicant, "brand-new1").ok());
}

TEST_F(PeopleTest, GuessingTheCurrentPasswordIsSlowedLikeSigningIn)
{
    Json::Value lisi = login("lisi", "lisi123");
    const std::string hash = rows("SELECT password_hash FROM users WHERE name = 'lisi'");
    auto change = [&](const std::string &current) {
        // The body names no user, so the session decides whose password is checked.
        return postWithSession(
            sessionOf(lisi), "updatePassWord", body({{"passWord", current}, {"newPassWord", "another-one"}}));
    };
    // Three wrong guesses are enough for the fourth attempt, even with the right password, to be
    // told to wait.
    for (const char *guess : {"guess-one", "guess-two", "guess-three"})
        EXPECT_EQ(change(guess).result(), "原密码错误");
    // Then even the right password waits, here and at the sign-in.
    EXPECT_EQ(change("lisi123").result(), "密码错误次数过多，请 1 秒后再试");
    // The same counter slows sign-in, so guessing cannot move from one route to the other.
    EXPECT_NE(signIn("lisi", "lisi123").result().find("登录失败次数过多"), std::string::npos);
    // No attempt got through, so lisi's hash is unchanged.
    EXPECT_EQ(rows("SELECT password_hash FROM users WHERE name = 'lisi'"), hash);
}

TEST_F(PeopleTest, DepartmentsAndPositionsAreRenamed)
{
    // Renaming keeps the department's place in the list and the users in it.
    Reply r = asAdmin("renameMentType", body({{"mentName", "信息中心"}, {"newName", "信息科"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已将部门“信息中心”改名为“信息科”");
    EXPECT_EQ(names("mentType"), "办公室_财务处_后勤服务中心_信息科");
    EXPECT_EQ(user("admin")["MentName"].asString(), "信息科");

    r = asAdmin("renamepostname", body({{"poName", "调度员"}, {"newName", "车辆调度"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(names("postName"), "科员_科长_处长_车辆调度_系统管理员");
    // The chain names its steps by position, so it follows.
    EXPECT_EQ(login("zhaoliu", "zhaoliu123")["flows"].asString(), "科长_处长_车辆调度");

    const std::string before = dumpDatabase();
    struct Case {
        const char *action, *member, *old, *wanted, *message;
    } cases[] = {
        {"renameMentType", "mentName", "财务处", "财务处", "新名称与原名称相同"},
        {"renameMentType", "mentName", "财务处", "办公室", "部门“办公室”已存在"},
        {"renameMentType", "mentName", "车队", "车管科", "部门“车队”不存在"},
        {"renameMentType", "mentName", "财务处", "财_务", "部门名称不能包含下划线“_”"},
        {"renameMentType", "mentName", "财务处", " ", "部门名称不能为空"},
        {"renamepostname", "poName", "科员", "处长", "职位“处长”已存在"},
        {"renamepostname", "poName", "科员", "副科长", "职位名称不能与已有职位“科长”互相包含"},
        {"renamepostname", "poName", "厨师", "大厨", "职位“厨师”不存在"},
    };
    // Refused are the same name, a taken name, an unknown old name, an underscore (the separator
    // names() splits on), a blank name, a taken position name, and a name containing or contained
    // in another position's name.
    for (const auto &c : cases)
        EXPECT_EQ(asAdmin(c.action, body({{c.member, c.old}, {"newName", c.wanted}})).result(), c.message)
            << c.action << " " << c.wanted;
    // Nothing refused changed the database.
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(PeopleTest, OnlyNamesNobodyUsesAreRemoved)
{
    // A department and a position nobody uses are created so their removal can succeed.
    ASSERT_TRUE(asAdmin("addMentType", body({{"mentName", "车队"}, {"powerId", -1}})).ok());
    ASSERT_TRUE(asAdmin("addpostname", body({{"poName", "司机"}, {"power", -1}})).ok());
    Reply r = asAdmin("delMentType", body({{"mentName", "车队"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已删除部门“车队”");
    r = asAdmin("delpostname", body({{"poName", "司机"}}));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "已删除职位“司机”");
    EXPECT_EQ(names("mentType"), "办公室_财务处_后勤服务中心_信息中心");
    EXPECT_EQ(names("postName"), "科员_科长_处长_调度员_系统管理员");

    // 后勤服务中心 loses its one user but keeps its history; 科长 leaves the
    // chain and its holder but keeps its decisions.
    ASSERT_TRUE(application(true) > 0);
    actAs(admin_);
    ASSERT_TRUE(
        asAdmin("updateUser", body({{"name", "zhaoliu"}, {"mentName", "财务处"}, {"postName", "调度员"}}))
            .ok());
    // The chain becomes Director then Dispatcher, so Chief leaves it; lisi is then moved off Chief
    // so that position has no holder.
    ASSERT_TRUE(asAdmin("flowsupdate", body({{"contents", "3_4"}})).ok());
    ASSERT_TRUE(
        asAdmin("updateUser", body({{"name", "lisi"}, {"mentName", "办公室"}, {"postName", "科员"}})).ok());

    const std::string before = dumpDatabase();
    struct Case {
        const char *action, *member, *name, *message;
    } cases[] = {
        {"delMentType", "mentName", "办公室", "部门“办公室”还有 2 位用户，不能删除"},
        {"delMentType", "mentName", "后勤服务中心", "部门“后勤服务中心”有用车申请记录，不能删除"},
        {"delMentType", "mentName", "车队", "部门“车队”不存在"},
        {"delpostname", "poName", "处长", "职位“处长”是审批流程中的一步，不能删除"},
        {"delpostname", "poName", "科员", "职位“科员”还有 3 位用户，不能删除"},
        {"delpostname", "poName", "科长", "职位“科长”有审批记录，不能删除"},
        {"delpostname", "poName", "", "请选择职位"},
    };
    // Refusals cover a department with users, a department with application history, one already
    // removed, a chain step, a position with users, a position with decisions, and no position.
    for (const auto &c : cases)
        EXPECT_EQ(asAdmin(c.action, body({{c.member, c.name}})).result(), c.message) << c.name;
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(PeopleTest, RemovingAStepMovesWhatWaitedThereOn)
{
    // A fourth position, held by a user, for a longer chain.
    ASSERT_TRUE(asAdmin("addpostname", body({{"poName", "局长"}, {"power", -1}})).ok());
    ASSERT_TRUE(asAdmin("addUser",
        body({{"name", "zhouba"}, {"passWord", "zhouba123"}, {"postName", "局长"}, {"mentName", "办公室"},
            {"powerId", -1}}))
                    .ok());
    // Each case sets a chain, optionally has the chief approve, removes one position, then checks
    // the new chain, where the application now waits, who still decides and who dispatches.
    struct Case {
        const char *what;
        std::string chain;
        bool chiefApproves;
        int removed;
        const char *flows; // after the removal
        const char *waitingText;
        std::vector<const char *> approvers; // who still decides, in turn
        const char *dispatcher;
    } cases[] = {
        {"the step it waits at, before the dispatcher", "2_3_4", true, Director, "科长_调度员",
            "审批通过，待调度", {}, "zhaoliu"},
        {"the step it waits at, before another step", "2_3_6_4" /* 6: 局长 */, true, Director,
            "科长_局长_调度员", "审批中，待局长审批", {"zhouba"}, "zhaoliu"},
        {"the first step, before anybody decided", "2_3_4", false, Chief, "处长_调度员", "待处长审批",
            {"wangwu"}, "zhaoliu"},
        {"a step it passed", "2_3_4", true, Chief, "处长_调度员", "审批中，待处长审批", {"wangwu"},
            "zhaoliu"},
        {"the dispatcher: its step now dispatches", "2_3_4", true, Dispatcher, "科长_处长",
            "审批通过，待调度", {}, "wangwu"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(asAdmin("flowsupdate", body({{"contents", c.chain}})).ok()) << c.what;
        const int app = application(c.chiefApproves);
        // Approval rows are snapshotted before the removal so the test can show afterwards that
        // nothing decided was changed.
        const std::string decisions = rows(
            "SELECT position_id, superseded FROM approvals WHERE application_id = " + std::to_string(app));

        // The step is removed by position id; the reply carries the new chain as names joined with
        // '_'.
        Reply r = asAdmin("flowsdelete", body({{"zid", c.removed}}));
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.text;
        EXPECT_EQ(r.json["flows"].asString(), c.flows) << c.what;
        EXPECT_EQ(r.result(), std::string("审批流程已更新：") + c.flows) << c.what;
        Json::Value applicant = login(kApplicant, kApplicantPassword);
        EXPECT_EQ(applicant["flows"].asString(), c.flows) << c.what;
        // Removing the Director in "2_3_4" after the chief approved leaves no approver ahead, so
        // the application goes straight to waiting for dispatch.
        EXPECT_EQ(ownApplications(applicant)[0]["appstateName"].asString(), c.waitingText) << c.what;
        // Nothing decided is undone.
        EXPECT_EQ(rows("SELECT position_id, superseded FROM approvals WHERE application_id = " +
                      std::to_string(app)),
            decisions)
            << c.what;

        // The remaining approvers decide in turn, each signing in with their name plus "123".
        for (const char *name : c.approvers)
            EXPECT_TRUE(decide(login(name, std::string(name) + "123"), app, Zhangsan, "同意").ok())
                << c.what << " " << name;
        EXPECT_EQ(ownApplications(applicant)[0]["appstateName"].asString(), "审批通过，待调度") << c.what;
        // When the dispatching step itself is removed, the last remaining step's holder dispatches
        // instead.
        Json::Value dispatcher = login(c.dispatcher, std::string(c.dispatcher) + "123");
        bool waits = false;
        for (const auto &a : waitingFor(dispatcher))
            waits = waits || a["appid"].asInt() == app;
        EXPECT_TRUE(waits) << c.what;
        // Out of the way of the next case.
        execSql("UPDATE applications SET state = 4, waiting_position_id = NULL WHERE id = " +
            std::to_string(app));
    }

    ASSERT_TRUE(asAdmin("flowsupdate", body({{"contents", "2_3_4"}})).ok());
    const std::string before = dumpDatabase();
    struct Bad {
        int zid;
        const char *message;
    } refusals[] = {
        {Clerk, "职位“科员”不在审批流程中"},
        {999, "职位编号 999 不存在"},
    };
    // Removing a position outside the chain, or an unknown id, is refused and changes nothing.
    for (const auto &c : refusals)
        EXPECT_EQ(asAdmin("flowsdelete", body({{"zid", c.zid}})).result(), c.message) << c.zid;
    EXPECT_EQ(dumpDatabase(), before);
    // After Chief goes, only Director and Dispatcher remain. Removing Director would leave no
    // approving step, so it is refused.
    ASSERT_TRUE(asAdmin("flowsdelete", body({{"zid", Chief}})).ok());
    EXPECT_EQ(asAdmin("flowsdelete", body({{"zid", Director}})).result(),
        "审批流程至少需要一个审批职位和最后的调度职位");
    // rows gives "step|position|" per line: step 1 holds position 3 and step 2 holds position 4.
    EXPECT_EQ(rows("SELECT step, position_id FROM flow_steps ORDER BY step"), "1|3|\n2|4|\n");
}

TEST_F(PeopleTest, ADatabaseWithoutTheDisabledFlagIsUpgradedOnStart)
{
    // The server is stopped before its database is altered; the restart then runs the upgrades on
    // start.
    server_.reset();
    // As a database of an earlier version left it; every upgrade runs again, harmlessly.
    execSql(
        "ALTER TABLE users DROP COLUMN disabled; UPDATE meta SET value = '1' WHERE key = 'schema_version';");
    restartServer();
    // admin_ is refreshed after the restart, and the restored flag reads false for existing users.
    admin_ = login("admin", "admin123");
    EXPECT_EQ(user("zhangsan")["disabled"], Json::Value(false));
    ASSERT_TRUE(asAdmin("disableUser", body({{"name", "zhangsan"}})).ok());
    // The restored column works: disabling again blocks sign-in.
    EXPECT_EQ(signIn(kApplicant, kApplicantPassword).result(), kDisabled);
}
