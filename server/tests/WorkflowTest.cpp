// Applications along the approval chain: submit, approve, refuse, dispatch.
#include "ServerHarness.h"

#include <map>
#include <thread>

using namespace testing_support;

namespace {
// Fixture over the chain server harness that adds helpers to create an application and to pick one
// out of a list reply by its appid.
class WorkflowTest : public ChainServerTest {
protected:
    // Returns the appid of the first entry of the applicant's own list, so it relies on the newest
    // application being listed first. If the list is empty, indexing a non-const array inserts a
    // null element, and asInt then gives 0.
    int newApplication(const std::string &cause = "去火车站接人")
    {
        Reply r = submit(applicant, cause);
        EXPECT_TRUE(r.ok()) << r.text;
        Json::Value own = ownApplications(applicant);
        EXPECT_GE(own.size(), 1u);
        return own[0]["appid"].asInt();
    }
    // Linear scan by appid. Returns a null Json::Value when the appid is absent, which the tests
    // check with isNull() to assert that an application is not on a list.
    Json::Value find(const Json::Value &list, int appid)
    {
        for (const auto &a : list)
            if (a["appid"].asInt() == appid)
                return a;
        return Json::Value();
    }
    // The applicant's mpoid. Decide and dispatch calls pass it as the owner of the record they act
    // on.
    int applicantId() { return applicant["mpoid"].asInt(); }
};
} // namespace

// Follows one application from submission through both approvals to dispatch. At each step it
// checks the state number and name: 0 waits for the first approver, 1 for the second, 2 is
// approved and waiting for dispatch, and 3 is dispatched.
TEST_F(WorkflowTest, ApplicationTravelsTheWholeChainToDispatch)
{
    int id = newApplication();
    Json::Value app = find(ownApplications(applicant), id);
    EXPECT_EQ(app["appstate"].asInt(), 0);
    EXPECT_EQ(app["appstateName"].asString(), "待科长审批");
    EXPECT_EQ(app["appUser"].asString(), kApplicant);
    EXPECT_EQ(app["appstartDate"], Json::Value("1741000000000")); // seconds in, milliseconds out, as text
    EXPECT_EQ(app["appendDate"], Json::Value("1741007200000"));
    EXPECT_EQ(app["appdestinationName"].asString(), "火车站");

    // Each step sees it only while it waits there.
    EXPECT_FALSE(find(waitingFor(chief), id).isNull());
    EXPECT_TRUE(find(waitingFor(director), id).isNull());
    EXPECT_TRUE(find(waitingFor(dispatcher), id).isNull());

    // The decision text 同意 approves and moves the application on to the next step.
    ASSERT_TRUE(decide(chief, id, applicantId(), "同意").ok());
    EXPECT_TRUE(find(waitingFor(chief), id).isNull());
    app = find(waitingFor(director), id);
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(app["appstate"].asInt(), 1);
    // Checks only that the state name mentions the second step's position, not its exact wording.
    EXPECT_NE(app["appstateName"].asString().find("处长"), std::string::npos);

    ASSERT_TRUE(decide(director, id, applicantId(), "同意").ok());
    app = find(waitingFor(dispatcher), id);
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(app["appstate"].asInt(), 2);
    EXPECT_EQ(app["appstateName"].asString(), "审批通过，待调度");

    // The driver, telephone, remark and dispatch time checked further down are not passed in this
    // call.
    Reply d = dispatch(dispatcher, id, applicantId(), "京A12345");
    ASSERT_TRUE(d.ok()) << d.text;
    // It stays on the dispatcher's list a while, dispatched, for its sheet.
    app = find(waitingFor(dispatcher), id);
    EXPECT_EQ(app["appstate"].asInt(), 3);
    EXPECT_EQ(app["appstateName"].asString(), "已派车");
    EXPECT_FALSE(app["orgName"].asString().empty());
    // One approval record per decision, in step order. The dispatch itself adds no record, so
    // there are still two.
    ASSERT_EQ(app["approvals"].size(), 2u);
    EXPECT_EQ(app["approvals"][0]["poName"].asString(), "科长");
    EXPECT_EQ(app["approvals"][0]["userName"].asString(), "lisi");
    EXPECT_EQ(app["approvals"][0]["result"].asString(), "同意");
    EXPECT_EQ(app["approvals"][1]["poName"].asString(), "处长");
    EXPECT_FALSE(app["approvals"][1]["date"].asString().empty());
    // The applicant's own list also carries the dispatch details. disDate is written like the
    // other times, as milliseconds in text.
    app = find(ownApplications(applicant), id);
    EXPECT_EQ(app["appstate"].asInt(), 3);
    EXPECT_EQ(app["appstateName"].asString(), "已派车");
    EXPECT_EQ(app["disNumber"].asString(), "京A12345");
    EXPECT_EQ(app["disDirver"].asString(), "陈师傅");
    EXPECT_EQ(app["disTel"].asString(), "13900000000");
    EXPECT_EQ(app["disDesc"].asString(), "走东门");
    EXPECT_EQ(app["disDate"].asString(), "1741000100000");
}

// Rows are changed directly in the database, bypassing the server, after both lists have been
// asked for. Both lists must then show the new cause, and the applicant's list must also show the
// renamed department.
TEST_F(WorkflowTest, ListsShowWhatAnotherConnectionWroteSinceTheyWereLastAsked)
{
    const int id = newApplication();
    // Asked twice, so that a reply is kept if the server keeps any.
    ownApplications(applicant);
    waitingFor(chief);
    ASSERT_EQ(find(waitingFor(chief), id)["appCause"].asString(), "去火车站接人");
    // Two statements in one call: one changes the cause, the other renames the department the
    // application points to through department_id.
    execSql("UPDATE applications SET cause = '去机场接人' WHERE id = " + std::to_string(id) +
        "; UPDATE departments SET name = '改名的部门' WHERE id = (SELECT department_id FROM applications"
        " WHERE id = " +
        std::to_string(id) + ")");
    const Json::Value own = find(ownApplications(applicant), id);
    EXPECT_EQ(own["appCause"].asString(), "去机场接人");
    EXPECT_EQ(own["appdisMentName"].asString(), "改名的部门");
    EXPECT_EQ(find(waitingFor(chief), id)["appCause"].asString(), "去机场接人");
}

// One application is refused at the first step and another at the second, with a remark. State 4
// is the refused state. Its name either uses the fixed wording or carries the remark after a
// colon.
TEST_F(WorkflowTest, RefusalEndsTheApplicationAtAnyStep)
{
    int first = newApplication("第一件");
    int second = newApplication("第二件");
    ASSERT_TRUE(decide(chief, first, applicantId(), "不同意").ok());
    ASSERT_TRUE(decide(chief, second, applicantId(), "同意").ok());
    ASSERT_TRUE(decide(director, second, applicantId(), "不同意", "时间冲突，改天再去").ok());

    // The applicant reads who refused and, when a remark was given, why.
    Json::Value own = ownApplications(applicant);
    EXPECT_EQ(find(own, first)["appstate"].asInt(), 4);
    EXPECT_EQ(find(own, first)["appstateName"].asString(), "科长不同意，未通过审批");
    EXPECT_EQ(find(own, second)["appstateName"].asString(), "处长不同意：时间冲突，改天再去");
    // A refused application appears on no work list, whichever step refused it.
    for (const auto *who : {&chief, &director, &dispatcher}) {
        EXPECT_TRUE(find(waitingFor(*who), first).isNull());
        EXPECT_TRUE(find(waitingFor(*who), second).isNull());
    }
    // A refused application cannot be revived by a later decision or a dispatch.
    std::string before = dumpDatabase();
    EXPECT_FALSE(decide(chief, first, applicantId(), "同意").ok());
    EXPECT_FALSE(dispatch(dispatcher, first, applicantId(), "京A12345").ok());
    // Equal full dumps show that the refused decision and dispatch left no partial write.
    EXPECT_EQ(dumpDatabase(), before);
}

// Each case is a decision the chain must reject. The reply is still HTTP 200 but not ok, and it
// carries a non-empty reason, so a refusal is told apart from a transport failure.
TEST_F(WorkflowTest, DecisionsOutOfTurnAreRefusedAndChangeNothing)
{
    int id = newApplication();
    std::string before = dumpDatabase();
    // who points at a fixture member, so the table can name any logged-in user, the applicant
    // included.
    struct Case {
        const char *what;
        Json::Value *who;
        int applicant;
        const char *decision;
    } cases[] = {
        {"later step acts first", &director, applicantId(), "同意"},
        {"dispatcher approves", &dispatcher, applicantId(), "同意"},
        {"applicant approves own", &applicant, applicantId(), "同意"},
        {"unknown decision", &chief, applicantId(), "也许"},
        {"record of another applicant", &chief, applicantId() + 1, "同意"},
    };
    for (const auto &c : cases) {
        Reply r = decide(*c.who, id, c.applicant, c.decision);
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.result().empty()) << c.what;
    }
    // An appid with no application behind it is refused as well.
    EXPECT_FALSE(decide(chief, id + 100, applicantId(), "同意").ok()) << "no such application";
    EXPECT_EQ(dumpDatabase(), before);

    ASSERT_TRUE(decide(chief, id, applicantId(), "同意").ok());
    // Once the first approval is in, the application has left that step, so repeating the approval
    // fails.
    EXPECT_FALSE(decide(chief, id, applicantId(), "同意").ok()) << "same step twice";
}

// updateEmpploy is accepted only from the applicant and only while no approver has decided.
// Another user's change and a change after the first approval are both refused and write nothing.
TEST_F(WorkflowTest, ChangesAreAcceptedOnlyFromTheApplicantBeforeAnyDecision)
{
    int id = newApplication();
    // The body carries the appid, the acting user's mpoid and power, and a new end time of
    // 1741010000, which should read back as 1741010000000.
    auto update = [&](const Json::Value &user, const std::string &cause) {
        Json::Value body = applicationBlock(cause, 1741000000, 1741010000);
        body["appid"] = id;
        body["appstate"] = 0;
        body["mpoid"] = user["mpoid"];
        body["power"] = user["power"];
        body["appstartMileage"] = "12000";
        body["gpsid"] = kOrg;
        return post("updateEmpploy", body);
    };
    ASSERT_TRUE(update(applicant, "改为去机场").ok());
    Json::Value app = find(ownApplications(applicant), id);
    EXPECT_EQ(app["appCause"].asString(), "改为去机场");
    EXPECT_EQ(app["appendDate"].asString(), "1741010000000");
    EXPECT_EQ(app["appstartMileage"].asString(), "12000");

    std::string before = dumpDatabase();
    // A different account logs in and posts the same change for this appid.
    Reply other = update(login("sunqi", "sunqi123"), "别人的修改");
    EXPECT_FALSE(other.ok());
    EXPECT_EQ(dumpDatabase(), before);

    ASSERT_TRUE(decide(chief, id, applicantId(), "同意").ok());
    before = dumpDatabase();
    Reply late = update(applicant, "太晚的修改");
    EXPECT_FALSE(late.ok());
    EXPECT_EQ(late.result(), "申请已进入审批，不能再修改");
    EXPECT_EQ(dumpDatabase(), before);
}

// Each case spoils one member of an otherwise valid submission and expects the exact reason. End
// 1740000000 lies before start 1741000000, and 600 characters exceed the 500 allowed.
TEST_F(WorkflowTest, InvalidApplicationsAreRefusedWithTheirReason)
{
    struct Case {
        const char *member;
        Json::Value value;
        const char *message;
    } cases[] = {
        {"appCause", "   ", "用车事由不能为空！"},
        {"appendDate", 1740000000, "还车时间不能小于出车时间！"},
        {"appdisMentName", "不存在的部门", "用车部门“不存在的部门”不存在，请刷新后重新选择"},
        {"appcarTypeName", "", "请选择车型"},
        {"appdestinationName", "月球", "目的地“月球”不存在，请刷新后重新选择"},
        {"appotherDesc", std::string(600, 'x'), "其他说明过长（最多 500 个字）"},
    };
    std::string before = dumpDatabase();
    for (const auto &c : cases) {
        Json::Value body = applicationBlock("出差", 1741000000, 1741007200);
        body[c.member] = c.value;
        body["mpoid"] = applicant["mpoid"];
        body["power"] = 0;
        body["appstartMileage"] = "";
        body["gpsid"] = kOrg;
        Reply r = post("empSubmit", body);
        EXPECT_FALSE(r.ok()) << c.member;
        EXPECT_EQ(r.result(), c.message) << c.member;
    }
    // None of the refused submissions may have stored anything.
    EXPECT_EQ(dumpDatabase(), before);
    // Equal start and end is a valid (zero-length) use.
    EXPECT_TRUE(submit(applicant, "同一时刻", 1741000000, 1741000000).ok());
}

// Dispatch is refused before approval, for an unknown plate, for a car outside the pool, for a
// blank driver, and for a car already out at an overlapping time. A second dispatch of the same
// application is refused as well.
TEST_F(WorkflowTest, DispatchChecksStateCarAndDoubleBooking)
{
    int early = newApplication("尚未审批");
    std::string before = dumpDatabase();
    EXPECT_EQ(
        dispatch(dispatcher, early, applicantId(), "京A12345").result(), "该申请尚未审批通过，不能派车");
    EXPECT_EQ(dumpDatabase(), before);

    auto approved = [&](const std::string &cause) {
        int id = newApplication(cause);
        EXPECT_TRUE(decide(chief, id, applicantId(), "同意").ok());
        EXPECT_TRUE(decide(director, id, applicantId(), "同意").ok());
        return id;
    };
    // Both are created through newApplication with the same default times, so their use windows
    // coincide.
    int a = approved("甲"), b = approved("乙");
    before = dumpDatabase();
    EXPECT_FALSE(dispatch(dispatcher, a, applicantId(), "京Z99999").ok()) << "unknown car";
    EXPECT_FALSE(dispatch(dispatcher, a, applicantId(), "京C56789").ok()) << "car outside the pool";
    EXPECT_FALSE(dispatch(dispatcher, a, applicantId(), "京A12345", "  ").ok()) << "no driver";
    EXPECT_EQ(dumpDatabase(), before);

    ASSERT_TRUE(dispatch(dispatcher, a, applicantId(), "京A12345").ok());
    // Same car as a and the same window, so the dispatch is refused with a reason that says the
    // car is already out.
    Reply clash = dispatch(dispatcher, b, applicantId(), "京A12345");
    EXPECT_FALSE(clash.ok()) << "same car, overlapping time";
    EXPECT_NE(clash.result().find("已派出"), std::string::npos);
    EXPECT_TRUE(dispatch(dispatcher, b, applicantId(), "京A23456").ok());
    // a is already dispatched, so even a free car is refused, with that reason.
    EXPECT_EQ(dispatch(dispatcher, a, applicantId(), "京A23456").result(), "该申请已派车");
}

// The car list for kOrg must hold exactly these four plates in this order, each with an integer
// busid. isempflows refuses an organisation id other than the caller's own.
TEST_F(WorkflowTest, CarListAndFlowCheckForTheForms)
{
    Json::Value body;
    body["power"] = 0;
    body["gpsid"] = kOrg;
    Reply cars = post("backNumber", body);
    ASSERT_TRUE(cars.ok());
    std::vector<std::string> plates;
    for (const auto &c : cars.json["emp"]) {
        EXPECT_TRUE(c["busid"].isInt());
        plates.push_back(c["busNumber"].asString());
    }
    EXPECT_EQ(plates, (std::vector<std::string> {"京A12345", "京A23456", "京B34567", "京B45678"}));

    Json::Value flows;
    flows["gpsid"] = kOrg;
    EXPECT_TRUE(post("isempflows", flows).ok());
    flows["gpsid"] = 99;
    EXPECT_EQ(post("isempflows", flows).result(), "无权访问其他单位的数据");
}

// Six threads each submit ten applications over their own HTTP client, using the applicant's
// session cookie. All 60 must be accepted and stored with distinct appids.
TEST_F(WorkflowTest, ConcurrentSubmissionsAreAllStored)
{
    constexpr int kThreads = 6, kEach = 10;
    std::vector<std::thread> threads;
    // Atomic because every thread increments it.
    std::atomic<int> accepted {0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", server_->port());
            for (int i = 0; i < kEach; ++i) {
                Json::Value body = applicationBlock(
                    "并发 " + std::to_string(t) + "-" + std::to_string(i), 1741000000, 1741007200);
                body["mpoid"] = applicant["mpoid"];
                body["power"] = 0;
                body["appstartMileage"] = "";
                body["gpsid"] = kOrg;
                auto res = c.Post("/bps/empSubmit", {{"Cookie", "APSESSION=" + sessionOf(applicant)}},
                    body.toStyledString(), "text/html");
                // Counts a submission only when the raw reply body contains backState true,
                // matched as text without parsing.
                if (res && res->status == 200 && res->body.find("\"backState\":true") != std::string::npos)
                    ++accepted;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), kThreads * kEach);
    Json::Value own = ownApplications(applicant);
    ASSERT_EQ(own.size(), static_cast<unsigned>(kThreads * kEach));
    // A duplicated appid would make the set smaller than the list.
    std::set<int> ids;
    for (const auto &a : own)
        ids.insert(a["appid"].asInt());
    EXPECT_EQ(ids.size(), own.size());
}

namespace {
// Fair process: nobody decides their own application, and an applicant can
// take one back until a car is assigned.
class FairProcessTest : public WorkflowTest {
protected:
    // Takes mpoid and gpsid from the given user's own record, so a test can try to withdraw
    // another person's application.
    Reply withdraw(const Json::Value &user, int appid)
    {
        actAs(user);
        Json::Value body;
        body["appid"] = appid;
        body["mpoid"] = user["mpoid"];
        body["gpsid"] = user["gpsid"];
        return post("empWithdraw", body);
    }
    // Submitted by user in their own name.
    Reply submitAs(const Json::Value &user, const std::string &cause)
    {
        actAs(user);
        Json::Value body = applicationBlock(cause, 1741000000, 1741007200);
        body["appUser"] = user["name"];
        body["mpoid"] = user["mpoid"];
        body["power"] = user["power"];
        body["appstartMileage"] = "";
        body["gpsid"] = user["gpsid"];
        return post("empSubmit", body);
    }
    // Unlike newApplication, takes the appid from the submit reply itself rather than from the
    // applicant's list.
    int submitted(const Json::Value &user, const std::string &cause)
    {
        Reply r = submitAs(user, cause);
        EXPECT_TRUE(r.ok()) << r.text;
        return r.json["appid"].asInt();
    }
};
} // namespace

// A second account is made to hold the first step, and then the first approver applies. The
// application waits at that step, but only the other holder sees it, and self-approval and
// self-refusal are both refused without writing.
TEST_F(FairProcessTest, OwnApplicationIsNeitherOfferedNorDecidedWhereOthersHoldTheStep)
{
    // sunqi becomes a second 科长, so lisi's application waits there for him.
    execSql(
        "UPDATE users SET position_id = (SELECT id FROM positions WHERE name = '科长') WHERE name = 'sunqi'");
    const Json::Value otherChief = login("sunqi", "sunqi123");
    const int id = submitted(chief, "科长自己用车");
    const int chiefId = chief["mpoid"].asInt();
    Json::Value own = find(ownApplications(chief), id);
    EXPECT_EQ(own["appstateName"].asString(), "待科长审批");

    EXPECT_TRUE(find(waitingFor(chief), id).isNull());
    EXPECT_FALSE(find(waitingFor(otherChief), id).isNull());
    // The count in a login reply is how many applications wait for that user: 0 for the applicant,
    // 1 for the other holder.
    EXPECT_EQ(login("lisi", "lisi123")["count"].asInt(), 0);
    EXPECT_EQ(login("sunqi", "sunqi123")["count"].asInt(), 1);

    const std::string before = dumpDatabase();
    for (const char *decision : {"同意", "不同意"}) {
        Reply self = decide(chief, id, chiefId, decision);
        EXPECT_FALSE(self.ok()) << decision;
        EXPECT_EQ(self.result(), "不能审批本人的申请") << decision;
    }
    EXPECT_EQ(dumpDatabase(), before);

    // The other holder's approval moves the application on to the second step as usual.
    ASSERT_TRUE(decide(otherChief, id, chiefId, "同意").ok());
    EXPECT_FALSE(find(waitingFor(director), id).isNull());
}

// When the applicant is the only holder of a step, submission passes that step automatically. The
// reply names the next step, the state stays 0, and an approval record is added with result 自动跳过
// and a reason.
TEST_F(FairProcessTest, StepOnlyTheApplicantHoldsPassesWithItsReasonOnRecord)
{
    const int chiefId = chief["mpoid"].asInt();
    Reply r = submitAs(chief, "科长自己用车");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "提交成功，待处长审批");
    const int id = r.json["appid"].asInt();

    // Nobody has decided yet: it still counts as just submitted.
    Json::Value own = find(ownApplications(chief), id);
    EXPECT_EQ(own["appstate"].asInt(), 0);
    EXPECT_EQ(own["appstateName"].asString(), "待处长审批");
    EXPECT_TRUE(find(waitingFor(chief), id).isNull());
    Json::Value waiting = find(waitingFor(director), id);
    ASSERT_FALSE(waiting.isNull());
    ASSERT_EQ(waiting["approvals"].size(), 1u);
    const Json::Value passed = waiting["approvals"][0];
    EXPECT_EQ(passed["poName"].asString(), "科长");
    EXPECT_EQ(passed["userName"].asString(), "lisi");
    EXPECT_EQ(passed["result"].asString(), "自动跳过");
    EXPECT_EQ(passed["desc"].asString(), "申请人是科长的唯一人选，不能审批本人的申请，转下一环节");

    // A passed step is no approver's act: the applicant may still change it.
    Json::Value change = applicationBlock("改为下午", 1741000000, 1741010000);
    change["appUser"] = chief["name"];
    change["appid"] = id;
    change["appstate"] = 0;
    change["mpoid"] = chiefId;
    change["power"] = chief["power"];
    change["appstartMileage"] = "";
    change["gpsid"] = kOrg;
    actAs(chief);
    // The automatic pass does not count as a decision, so the applicant's change is still
    // accepted.
    EXPECT_TRUE(post("updateEmpploy", change).ok());

    // The decisions that follow come after it, up to the sheet.
    ASSERT_TRUE(decide(director, id, chiefId, "同意").ok());
    waiting = find(waitingFor(dispatcher), id);
    ASSERT_EQ(waiting["approvals"].size(), 2u);
    EXPECT_EQ(waiting["approvals"][1]["poName"].asString(), "处长");
    ASSERT_TRUE(dispatch(dispatcher, id, chiefId, "京A12345").ok());
    own = find(ownApplications(chief), id);
    ASSERT_EQ(own["approvals"].size(), 2u);
    // The automatic record stays first, ahead of the second approver's, after dispatch too.
    EXPECT_EQ(own["approvals"][0]["result"].asString(), "自动跳过");
}

// Four applications stand at four stages. Only the three before dispatch offer canWithdraw.
// Withdrawal sets state 5, takes them off every work list, and then blocks a further withdrawal,
// decisions, dispatch and changes, each with its own reason.
TEST_F(FairProcessTest, WithdrawnApplicationLeavesEveryWorkListAndCannotBeDecidedOrDispatched)
{
    const int waiting = submitted(applicant, "第一步");
    const int inApproval = submitted(applicant, "第二步");
    const int approved = submitted(applicant, "待调度");
    const int dispatched = submitted(applicant, "已派车");
    ASSERT_TRUE(decide(chief, inApproval, applicantId(), "同意").ok());
    for (int id : {approved, dispatched}) {
        ASSERT_TRUE(decide(chief, id, applicantId(), "同意").ok());
        ASSERT_TRUE(decide(director, id, applicantId(), "同意").ok());
    }
    ASSERT_TRUE(dispatch(dispatcher, dispatched, applicantId(), "京A12345").ok());
    Json::Value own = ownApplications(applicant);
    for (int id : {waiting, inApproval, approved})
        EXPECT_TRUE(find(own, id)["canWithdraw"].asBool()) << id;
    EXPECT_FALSE(find(own, dispatched)["canWithdraw"].asBool());

    // Only its applicant, only until a car is assigned.
    std::string before = dumpDatabase();
    // Another account's withdrawal is refused even though the application is still at its first
    // step.
    EXPECT_EQ(withdraw(login("sunqi", "sunqi123"), waiting).result(), "只能撤回自己的申请");
    EXPECT_EQ(withdraw(applicant, dispatched).result(), "该申请已派车，不能撤回");
    EXPECT_EQ(dumpDatabase(), before);

    for (int id : {waiting, inApproval, approved}) {
        Reply r = withdraw(applicant, id);
        ASSERT_TRUE(r.ok()) << r.text;
        EXPECT_EQ(r.result(), "申请已撤回");
    }
    own = ownApplications(applicant);
    for (int id : {waiting, inApproval, approved}) {
        const Json::Value app = find(own, id);
        EXPECT_EQ(app["appstate"].asInt(), 5);
        EXPECT_EQ(app["appstateName"].asString(), "已由申请人撤回");
        EXPECT_FALSE(app["canWithdraw"].asBool());
        for (const auto *who : {&chief, &director, &dispatcher})
            EXPECT_TRUE(find(waitingFor(*who), id).isNull()) << id;
    }

    before = dumpDatabase();
    EXPECT_EQ(withdraw(applicant, waiting).result(), "该申请已撤回");
    EXPECT_EQ(decide(chief, waiting, applicantId(), "同意").result(), "该申请已由申请人撤回");
    EXPECT_EQ(decide(director, inApproval, applicantId(), "同意").result(), "该申请已由申请人撤回");
    EXPECT_EQ(
        dispatch(dispatcher, approved, applicantId(), "京A23456").result(), "该申请已由申请人撤回，不能派车");
    Json::Value change = applicationBlock("改", 1741000000, 1741010000);
    change["appid"] = waiting;
    change["appstate"] = 0;
    change["mpoid"] = applicantId();
    change["power"] = 0;
    change["appstartMileage"] = "";
    change["gpsid"] = kOrg;
    actAs(applicant);
    EXPECT_EQ(post("updateEmpploy", change).result(), "申请已撤回，不能再修改");
    EXPECT_EQ(dumpDatabase(), before);
}

// The dispatch time sent in disDate is stored as given and reads back as milliseconds in text.
TEST_F(WorkflowTest, DispatchTimeIsTheOneChosen)
{
    int id = newApplication();
    ASSERT_TRUE(decide(chief, id, applicantId(), "同意").ok());
    ASSERT_TRUE(decide(director, id, applicantId(), "同意").ok());
    actAs(dispatcher);
    Json::Value body = dispatchBody(dispatcher, id, applicantId(), "京A12345");
    body["disDate"] = 1740990000; // earlier than the request is written, as a dispatcher may choose
    ASSERT_TRUE(post("savedispatchinfo", body).ok());
    EXPECT_EQ(find(ownApplications(applicant), id)["disDate"].asString(), "1740990000000");
    EXPECT_EQ(find(waitingFor(dispatcher), id)["disDate"].asString(), "1740990000000");
}

// The car list gives each car's type name and, per car, the dispatches an application waiting for
// dispatch could clash with. Once nothing is waiting, no car lists any.
TEST_F(WorkflowTest, CarListTellsEachCarsTypeAndTheDispatchesAWaitingApplicationCouldClashWith)
{
    auto approved = [&](const std::string &cause, int start, int end) {
        Reply r = submit(applicant, cause, start, end);
        EXPECT_TRUE(r.ok()) << r.text;
        int id = r.json["appid"].asInt();
        EXPECT_TRUE(decide(chief, id, applicantId(), "同意").ok());
        EXPECT_TRUE(decide(director, id, applicantId(), "同意").ok());
        return id;
    };
    auto cars = [&] {
        Json::Value body;
        body["power"] = dispatcher["power"];
        body["gpsid"] = kOrg;
        actAs(dispatcher);
        Reply r = post("backNumber", body);
        EXPECT_TRUE(r.ok()) << r.text;
        std::map<std::string, Json::Value> byPlate;
        for (const auto &car : r.json["emp"])
            byPlate[car["busNumber"].asString()] = car;
        return byPlate;
    };
    const int first = approved("先派", 1741000000, 1741007200);
    // Window 1741003600 to 1741010000 overlaps first's 1741000000 to 1741007200 by 3600 seconds.
    const int overlapping = approved("同一时段", 1741003600, 1741010000);
    ASSERT_TRUE(dispatch(dispatcher, first, applicantId(), "京A12345").ok());

    auto list = cars();
    EXPECT_EQ(list["京A12345"]["carTypeName"].asString(), "轿车");
    EXPECT_EQ(list["京B34567"]["carTypeName"].asString(), "商务车");
    Json::Value use;
    for (const auto &d : list["京A12345"]["dispatches"])
        if (d["appid"].asInt() == first)
            use = d;
    EXPECT_EQ(use["appid"].asInt(), first);
    EXPECT_EQ(use["appUser"].asString(), kApplicant);
    EXPECT_EQ(use["appstartDate"].asString(), "1741000000000");
    EXPECT_EQ(use["appendDate"].asString(), "1741007200000");
    // A car with no clashing dispatch still carries an empty array rather than no member.
    EXPECT_TRUE(list["京B45678"]["dispatches"].isArray());
    EXPECT_EQ(list["京B45678"]["dispatches"].size(), 0u);
    // What the list marks is what the dispatch refuses.
    EXPECT_FALSE(dispatch(dispatcher, overlapping, applicantId(), "京A12345").ok());

    // With nothing waiting, dispatches already over are not listed.
    ASSERT_TRUE(dispatch(dispatcher, overlapping, applicantId(), "京A23456").ok());
    list = cars();
    // Both applications are now dispatched, so nothing waits and every list must be empty.
    for (const auto &[plate, car] : list)
        EXPECT_EQ(car["dispatches"].size(), 0u) << plate;
}
