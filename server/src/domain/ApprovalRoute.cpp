/*
 * Moves an application along its organisation's approval chain. planRoute walks forward from a
 * given step, passing each step whose position only the applicant holds. recordPassedSteps writes
 * one automatic decision for each passed step. routeApplication runs both and then stores the new
 * state and waiting position on the application row.
 */
#include "domain/ApprovalRoute.h"

#include "util/Text.h"

namespace autopool {

// The first query checks that the user holds the position at all. The second looks for any other
// user of the organisation in it, so a position shared by two people is never passed.
bool onlyHolder(Db &db, int orgId, int positionId, int userId)
{
    if (!db.scalar("SELECT 1 FROM users WHERE id = ? AND position_id = ?", userId, positionId))
        return false;
    return !db.scalar("SELECT 1 FROM users WHERE org_id = ? AND position_id = ? AND id <> ? LIMIT 1", orgId,
        positionId, userId);
}

Route planRoute(Db &db, int orgId, int applicantId, const std::vector<Step> &chain, std::size_t from,
    bool nobodyActed, std::vector<Step> &passed)
{
    // last is the dispatcher's step, and the loop stops before it. For example, with a chain of 3,
    // from 0 and the applicant alone in steps 0 and 1, both are passed, route.step is step 2 and
    // the state is AwaitingDispatch.
    const std::size_t last = chain.size() - 1;
    std::size_t at = from;
    // The dispatcher's step assigns a car; it decides nothing and is never passed.
    while (at < last && onlyHolder(db, orgId, chain[at].positionId, applicantId))
        passed.push_back(chain[at++]);
    Route route;
    route.step = chain[at];
    route.state = at == last ? AwaitingDispatch : (nobodyActed ? Submitted : InApproval);
    return route;
}

void recordPassedSteps(Db &db, int appId, int applicantId, const std::vector<Step> &passed)
{
    // One timestamp is taken for the whole batch, so every passed step gets the same decided_at.
    const std::int64_t now = nowSeconds();
    for (const Step &step : passed)
        db.run("INSERT INTO approvals(application_id, position_id, approver_id, decision, remark, decided_at)"
               " VALUES(?, ?, ?, ?, ?, ?)",
            appId, step.positionId, applicantId, std::string(kPassedDecision),
            "申请人是" + step.name + "的唯一人选，不能审批本人的申请，转下一环节", now);
}

Route routeApplication(Db &db, int orgId, int appId, int applicantId, const std::vector<Step> &chain,
    std::size_t from, bool nobodyActed)
{
    std::vector<Step> passed;
    Route route = planRoute(db, orgId, applicantId, chain, from, nobodyActed, passed);
    recordPassedSteps(db, appId, applicantId, passed);
    db.run("UPDATE applications SET state = ?, waiting_position_id = ?, updated_at = ? WHERE id = ?",
        route.state, route.step.positionId, nowSeconds(), appId);
    return route;
}

} // namespace autopool
