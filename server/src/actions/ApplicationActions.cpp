/*
 * Actions on employees' car applications: submitting, editing, listing, approving or refusing, and
 * withdrawing. Submits and edits read the form through readApplication, which turns department,
 * car type and destination names into ids and checks the free text and times. An application is
 * stored waiting at a position of the chain from approvalChain. Each decision inserts an approvals
 * row: agreement moves it on through routeApplication, while refusal sets state 4. Withdrawal
 * clears its waiting position.
 */
#include "actions/Actions.h"
#include "domain/Applications.h"
#include "domain/ApprovalRoute.h"
#include "domain/Directory.h"
#include "util/Text.h"

namespace autopool {

namespace {
// The checked form values of one application, as readApplication returns them for the insert or
// update.
struct AppInput {
    int departmentId = 0, carTypeId = 0, destinationId = 0;
    std::string cause, companions, remark, startMileage;
    std::int64_t startAt = 0, endAt = 0;
};

int namedId(Db &db, RefList list, int orgId, const std::string &name, const std::string &label)
{
    // An empty name and an unknown one get different messages; the unknown one asks the user to
    // refresh a stale list.
    if (name.empty())
        refuse("请选择" + label);
    auto id = findNamed(db, list, orgId, name);
    if (!id)
        refuse(label + "“" + name + "”不存在，请刷新后重新选择");
    return *id;
}

// The members of the application block that we store, checked as the form does and more.
AppInput readApplication(Context &ctx, int orgId)
{
    const Body &b = ctx.body;
    AppInput in;
    in.departmentId = namedId(ctx.db, RefList::Department, orgId, b.text("appdisMentName"), "用车部门");
    in.carTypeId = namedId(ctx.db, RefList::CarType, orgId, b.text("appcarTypeName"), "车型");
    in.destinationId = namedId(ctx.db, RefList::Destination, orgId, b.text("appdestinationName"), "目的地");
    // Only the cause is trimmed and required. Companions, remark and start mileage may be empty
    // and are stored as sent.
    in.cause = trim(b.text("appCause"));
    if (in.cause.empty())
        refuse("用车事由不能为空！");
    checkFreeText(in.cause, "用车事由", 200);
    in.companions = b.text("appAccomUser");
    checkFreeText(in.companions, "随行人员", 200);
    in.remark = b.text("appotherDesc");
    checkFreeText(in.remark, "其他说明", 500);
    in.startMileage = b.text("appstartMileage");
    checkFreeText(in.startMileage, "起始里程", 20);
    in.startAt = b.integer("appstartDate");
    in.endAt = b.integer("appendDate");
    // A negative time is refused as unfilled; a start equal to the end is accepted.
    if (in.startAt < 0 || in.endAt < 0)
        refuse("请填写用车时间和还车时间");
    if (in.startAt > in.endAt)
        refuse("还车时间不能小于出车时间！");
    return in;
}
} // namespace

Json::Value isempflows(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    auto chain = approvalChain(ctx.db, gpsid);
    if (chain.empty())
        refuse("尚未设置审批流程，请联系管理员");
    return success(chainText(chain));
}

Json::Value empSubmit(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    auto chain = approvalChain(ctx.db, gpsid);
    if (chain.empty())
        refuse("尚未设置审批流程，请联系管理员");
    AppInput in = readApplication(ctx, gpsid);
    std::int64_t now = nowSeconds();
    // Stored where it waits, past any step only the applicant could decide:
    // a submit reads no application, so that submits at once on PostgreSQL
    // do not cancel each other.
    std::vector<Step> passed;
    // planRoute starts from step 0 and fills passed with the steps skipped on the way. These are
    // recorded only after the insert gives an id.
    Route route = planRoute(ctx.db, gpsid, user.id, chain, 0, true, passed);
    ctx.db.run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
               " destination_id, cause, start_at, end_at, start_mileage, companions, remark,"
               " state, waiting_position_id, created_at, updated_at)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        gpsid, user.id, in.departmentId, in.carTypeId, in.destinationId, in.cause, in.startAt, in.endAt,
        in.startMileage, in.companions, in.remark, route.state, route.step.positionId, now, now);
    const auto appid = ctx.db.lastInsertId();
    // The id is narrowed to int for recordPassedSteps but sent to the client as Int64.
    recordPassedSteps(ctx.db, static_cast<int>(appid), user.id, passed);
    Json::Value reply = success("提交成功，" + stateName(route.state, route.step.name));
    reply["appid"] = static_cast<Json::Int64>(appid);
    return reply;
}

Json::Value updateEmpploy(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    AppCore app = requireApplication(ctx.db, gpsid, ctx.body.integer("appid"));
    if (app.applicantId != user.id)
        refuse("只能修改自己的申请");
    if (app.state == Withdrawn)
        refuse("申请已撤回，不能再修改");
    // A step passed for want of another holder is no approver's act.
    bool acted = ctx.db
                     .scalar("SELECT 1 FROM approvals WHERE application_id = ? AND decision <> ?", app.id,
                         std::string(kPassedDecision))
                     .has_value();
    if (app.state != Submitted || acted)
        refuse("申请已进入审批，不能再修改");
    AppInput in = readApplication(ctx, gpsid);
    ctx.db.run("UPDATE applications SET department_id = ?, car_type_id = ?, destination_id = ?,"
               " cause = ?, start_at = ?, end_at = ?, start_mileage = ?, companions = ?,"
               " remark = ?, updated_at = ? WHERE id = ?",
        in.departmentId, in.carTypeId, in.destinationId, in.cause, in.startAt, in.endAt, in.startMileage,
        in.companions, in.remark, nowSeconds(), app.id);
    return success("修改成功");
}

std::string empFindAll(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    return listingReply(ctx.db, ctx.listings, AppListing::OwnedBy, gpsid, user.id);
}

std::string empStateAll(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    // The client's position name must match the stored one, so a caller whose position changed
    // since sign-in is sent back to sign in.
    if (ctx.body.text("poName") != user.positionName)
        refuse("职位信息已变更，请重新登录");
    auto chain = approvalChain(ctx.db, gpsid);
    // The dispatcher, the chain's last step, gets the one organisation-wide listing of
    // applications awaiting dispatch.
    if (!chain.empty() && chain.back().positionId == user.positionId)
        return listingReply(ctx.db, ctx.listings, AppListing::AwaitingDispatch, gpsid, 0);
    // Nobody is offered their own application; most callers have none waiting
    // at their step and share the position's listing.
    bool ownWaiting = ctx.db
                          .scalar("SELECT 1 FROM applications WHERE org_id = ? AND state IN (0, 1)"
                                  " AND waiting_position_id = ? AND applicant_id = ? LIMIT 1",
                              gpsid, user.positionId, user.id)
                          .has_value();
    // The last argument is 0 when the caller has nothing of their own waiting, so such callers
    // share one listing. Otherwise the caller's id goes with it.
    return listingReply(ctx.db, ctx.listings, AppListing::WaitingAtPosition, gpsid, user.positionId,
        ownWaiting ? user.id : 0);
}

Json::Value empReadOver(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo approver = requireUser(ctx.db, gpsid, ctx.body.integer("readOverUserId"));
    std::string decision = ctx.body.text("readOverResult");
    if (decision != "同意" && decision != "不同意")
        refuse("请选择审批状态（同意或不同意）");
    std::string remark = ctx.body.text("readOverDesc");
    checkFreeText(remark, "审批备注", 200);
    AppCore app = requireApplication(ctx.db, gpsid, ctx.body.integer("appid"));
    // mpoid is the applicant the client's list showed; a mismatch means that list is out of date.
    if (app.applicantId != ctx.body.integer("mpoid"))
        refuse("申请信息不符，请刷新列表");
    if (app.applicantId == approver.id)
        refuse("不能审批本人的申请");
    if (app.state == Withdrawn)
        refuse("该申请已由申请人撤回");
    if (app.state != Submitted && app.state != InApproval)
        refuse("该申请已不在审批中");
    // Only a holder of the position the application waits at may decide.
    if (app.waitingPositionId != approver.positionId)
        refuse("该申请当前不由您审批");

    // The decision is recorded before either outcome is applied.
    ctx.db.run("INSERT INTO approvals(application_id, position_id, approver_id, decision, remark,"
               " decided_at) VALUES(?, ?, ?, ?, ?, ?)",
        app.id, approver.positionId, approver.id, decision, remark, nowSeconds());
    if (decision == "不同意") {
        // A refusal ends the application at once, whatever steps remain.
        ctx.db.run("UPDATE applications SET state = 4, waiting_position_id = NULL, updated_at = ?"
                   " WHERE id = ?",
            nowSeconds(), app.id);
        return success("已提交：不同意");
    }
    auto chain = approvalChain(ctx.db, gpsid);
    std::size_t step = 0;
    // This finds the approver's step. With chain A, B, D and an approver at B, step is 1 and
    // routing continues at 2, the dispatcher.
    while (step < chain.size() && chain[step].positionId != approver.positionId)
        ++step;
    // If the position is not found, step is left at chain.size(); the dispatcher's own step has no
    // step after it. Both mean the chain changed under the client.
    if (step + 1 >= chain.size())
        refuse("审批流程已变更，请刷新列表");
    // The dispatcher is the last step; approving the one before hands it over.
    Route route = routeApplication(ctx.db, gpsid, app.id, app.applicantId, chain, step + 1, false);
    return success("已提交：同意，" + stateName(route.state, route.step.name));
}

Json::Value empWithdraw(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    AppCore app = requireApplication(ctx.db, gpsid, ctx.body.integer("appid"));
    if (app.applicantId != user.id)
        refuse("只能撤回自己的申请");
    // Every state other than these three can be withdrawn, including those still in approval.
    switch (app.state) {
    case Dispatched: refuse("该申请已派车，不能撤回");
    case Refused: refuse("该申请未通过审批，无需撤回");
    case Withdrawn: refuse("该申请已撤回");
    default: break;
    }
    // Its decisions stay on record; it leaves every work list.
    ctx.db.run("UPDATE applications SET state = ?, waiting_position_id = NULL, updated_at = ? WHERE id = ?",
        static_cast<int>(Withdrawn), nowSeconds(), app.id);
    return success("申请已撤回");
}

} // namespace autopool
