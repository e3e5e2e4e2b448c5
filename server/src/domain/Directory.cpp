#include "domain/Directory.h"

#include "util/Refusal.h"
#include "util/Text.h"

namespace autopool {

void requireOrg(Db &db, int gpsid)
{
    if (!db.scalar("SELECT 1 FROM orgs WHERE id = ?", gpsid))
        refuse("单位不存在");
}

std::optional<UserInfo> findUser(Db &db, int userId)
{
    auto s = db.query("SELECT u.id, u.org_id, u.name, u.power, p.id, p.name, d.id, d.name"
                      " FROM users u JOIN positions p ON p.id = u.position_id"
                      " JOIN departments d ON d.id = u.department_id WHERE u.id = ?",
        userId);
    if (!s.next())
        return std::nullopt;
    return UserInfo {s.integer(0), s.integer(1), s.text(2), s.integer(3), s.integer(4), s.text(5),
        s.integer(6), s.text(7)};
}

UserInfo requireUser(Db &db, int gpsid, int userId)
{
    auto user = findUser(db, userId);
    if (!user || user->orgId != gpsid)
        refuse("用户不存在，请重新登录");
    return *user;
}

std::vector<Step> approvalChain(Db &db, int orgId)
{
    std::vector<Step> chain;
    auto s = db.query("SELECT p.id, p.name FROM flow_steps f JOIN positions p ON p.id = f.position_id"
                      " WHERE f.org_id = ? ORDER BY f.step",
        orgId);
    while (s.next())
        chain.push_back({s.integer(0), s.text(1)});
    return chain;
}

std::string chainText(const std::vector<Step> &chain)
{
    std::vector<std::string> names;
    for (const auto &step : chain)
        names.push_back(step.name);
    return join(names, "_");
}

void changeApprovalChain(Db &db, int orgId, const std::vector<int> &positionIds)
{
    db.run("DELETE FROM flow_steps WHERE org_id = ?", orgId);
    for (std::size_t i = 0; i < positionIds.size(); ++i)
        db.run("INSERT INTO flow_steps(org_id, step, position_id) VALUES(?, ?, ?)", orgId,
            static_cast<int>(i + 1), positionIds[i]);
    // Earlier decisions of a restarted application stay on record,
    // superseded, and decide nothing.
    std::vector<int> restarts;
    for (auto s = db.query(
             "SELECT a.id FROM applications a WHERE a.org_id = ? AND a.state IN (0, 1) AND ("
             " a.waiting_position_id NOT IN (SELECT position_id FROM flow_steps WHERE org_id = ? AND step < "
             "?)"
             " OR EXISTS (SELECT 1 FROM approvals ap JOIN flow_steps f ON f.org_id = a.org_id"
             "   AND f.position_id = ap.position_id WHERE ap.application_id = a.id AND ap.superseded = 0"
             "   AND f.step >= (SELECT step FROM flow_steps WHERE org_id = a.org_id"
             "                  AND position_id = a.waiting_position_id)))",
             orgId, orgId, static_cast<int>(positionIds.size()));
         s.next();)
        restarts.push_back(s.integer(0));
    for (int id : restarts) {
        db.run("UPDATE approvals SET superseded = 1 WHERE application_id = ?", id);
        db.run("UPDATE applications SET state = 0, waiting_position_id = ?, updated_at = ? WHERE id = ?",
            positionIds.front(), nowSeconds(), id);
    }
    db.run("UPDATE applications SET waiting_position_id = ? WHERE org_id = ? AND state = 2",
        positionIds.back(), orgId);
}

// Every writer that reads the chain holds it shared, and a change holds it
// alone: a change waits for the submits and decisions under way and they for
// it, where otherwise its read of every waiting application would clash with
// each of them and be cancelled over and over.
//
// A decision reads one application and updates it, whatever it decides:
// a second decision on the same application is cancelled by that update, so
// it needs no serializable checks, whose locks on whole index pages would
// take decisions on neighbouring applications for a clash. A dispatch also
// checks that no other application has the car for an overlapping time,
// which no update of its own guards: dispatches of one organisation take
// turns, and stay serializable.
WriteGuard workflowGuard(int orgId, WorkflowUse use)
{
    enum Space { Chain = 1, Dispatch = 2 };
    switch (use) {
    case WorkflowUse::None: return {};
    case WorkflowUse::Submits: return {{{Chain, orgId, false}}};
    case WorkflowUse::Decides: return {{{Chain, orgId, false}}, false};
    case WorkflowUse::Dispatches: return {{{Chain, orgId, false}, {Dispatch, orgId, true}}};
    case WorkflowUse::ChangesChain: return {{{Chain, orgId, true}}};
    }
    return {};
}

std::vector<std::string> listNames(Db &db, RefList list, int orgId)
{
    const char *sql = nullptr;
    switch (list) {
    case RefList::Department: sql = "SELECT name FROM departments WHERE org_id = ? ORDER BY id"; break;
    case RefList::Position: sql = "SELECT name FROM positions WHERE org_id = ? ORDER BY id"; break;
    case RefList::CarType: sql = "SELECT name FROM car_types WHERE org_id = ? ORDER BY id"; break;
    case RefList::Destination: sql = "SELECT name FROM destinations WHERE org_id = ? ORDER BY id"; break;
    }
    std::vector<std::string> names;
    auto s = db.query(sql, orgId);
    while (s.next())
        names.push_back(s.text(0));
    return names;
}

std::optional<int> findNamed(Db &db, RefList list, int orgId, const std::string &name)
{
    const char *sql = nullptr;
    switch (list) {
    case RefList::Department: sql = "SELECT id FROM departments WHERE org_id = ? AND name = ?"; break;
    case RefList::Position: sql = "SELECT id FROM positions WHERE org_id = ? AND name = ?"; break;
    case RefList::CarType: sql = "SELECT id FROM car_types WHERE org_id = ? AND name = ?"; break;
    case RefList::Destination: sql = "SELECT id FROM destinations WHERE org_id = ? AND name = ?"; break;
    }
    auto id = db.scalar(sql, orgId, name);
    if (!id)
        return std::nullopt;
    return static_cast<int>(*id);
}

int insertNamed(Db &db, RefList list, int orgId, const std::string &name)
{
    const char *sql = nullptr;
    switch (list) {
    case RefList::Department: sql = "INSERT INTO departments(org_id, name) VALUES(?, ?)"; break;
    case RefList::Position: sql = "INSERT INTO positions(org_id, name) VALUES(?, ?)"; break;
    case RefList::CarType: sql = "INSERT INTO car_types(org_id, name) VALUES(?, ?)"; break;
    case RefList::Destination: sql = "INSERT INTO destinations(org_id, name) VALUES(?, ?)"; break;
    }
    db.run(sql, orgId, name);
    return static_cast<int>(db.lastInsertId());
}

std::string refusedStateName(const std::string &position, const std::string &remark)
{
    if (position.empty())
        return stateName(Refused, position);
    if (remark.empty())
        return position + "不同意，未通过审批";
    return position + "不同意：" + remark;
}

std::string stateName(int state, const std::string &waitingPosition)
{
    switch (state) {
    case Submitted: return "待" + waitingPosition + "审批";
    case InApproval: return "审批中，待" + waitingPosition + "审批";
    case AwaitingDispatch: return "审批通过，待调度";
    case Dispatched: return "已派车";
    case Refused: return waitingPosition.empty() ? "未通过审批" : waitingPosition + "不同意，未通过审批";
    default: return "未知状态";
    }
}

} // namespace autopool
