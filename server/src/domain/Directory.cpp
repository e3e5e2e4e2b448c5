/*
 * Reads and writes the organisation-wide reference data the action handlers share. It checks that
 * an organisation or user exists, refusing otherwise. It loads a user with their position and
 * department names and reads the approval chain in step order. It maps the four reference lists to
 * their tables for listing, lookup and insertion, and it turns an application state into the words
 * users see.
 */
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
    // The joins are inner joins, so a user whose position or department row is missing is not
    // found, just like an unknown id.
    auto s = db.query("SELECT u.id, u.org_id, u.name, u.power, p.id, p.name, d.id, d.name, u.disabled"
                      " FROM users u JOIN positions p ON p.id = u.position_id"
                      " JOIN departments d ON d.id = u.department_id WHERE u.id = ?",
        userId);
    if (!s.next())
        return std::nullopt;
    // The column order of the SELECT must match the field order of UserInfo. disabled is stored as
    // an integer, and any non-zero value counts as disabled.
    return UserInfo {s.integer(0), s.integer(1), s.text(2), s.integer(3), s.integer(4), s.text(5),
        s.integer(6), s.text(7), s.integer(8) != 0};
}

UserInfo requireUserNamed(Db &db, int gpsid, const std::string &name)
{
    auto id = db.scalar("SELECT id FROM users WHERE org_id = ? AND name = ?", gpsid, name);
    // An empty name gets a prompt to choose a user instead of a "does not exist" message.
    if (!id)
        refuse(name.empty() ? "请选择用户" : "用户“" + name + "”不存在");
    return *findUser(db, static_cast<int>(*id));
}

UserInfo requireUser(Db &db, int gpsid, int userId)
{
    auto user = findUser(db, userId);
    // A user of another organisation gets the same refusal as an unknown id.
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
    // Rows come ordered by the step number in flow_steps. An organisation with no steps gets an
    // empty chain.
    while (s.next())
        chain.push_back({s.integer(0), s.text(1)});
    return chain;
}

std::string chainText(const std::vector<Step> &chain)
{
    std::vector<std::string> names;
    for (const auto &step : chain)
        names.push_back(step.name);
    // Names are joined by underscores, so a chain of two steps named A and B gives "A_B". An empty
    // chain gives an empty string.
    return join(names, "_");
}

std::vector<std::string> listNames(Db &db, RefList list, int orgId)
{
    const char *sql = nullptr;
    switch (list) {
    case RefList::Department: sql = "SELECT name FROM departments WHERE org_id = ? ORDER BY id"; break;
    case RefList::Position: sql = "SELECT name FROM positions WHERE org_id = ? ORDER BY id"; break;
    // Retired ones are offered no more; applications keep naming them.
    case RefList::CarType:
        sql = "SELECT name FROM car_types WHERE org_id = ? AND retired_at IS NULL ORDER BY id";
        break;
    case RefList::Destination:
        sql = "SELECT name FROM destinations WHERE org_id = ? AND retired_at IS NULL ORDER BY id";
        break;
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
    // The match is exact and ignores retired_at, so a retired car type or destination is still
    // found by its name even though listNames no longer offers it.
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
    // Returns the id of the row just inserted, read through lastInsertId on the same Db.
    return static_cast<int>(db.lastInsertId());
}

std::string refusedStateName(const std::string &position, const std::string &remark)
{
    // Without a refusing position, the generic refused wording from stateName is used. With a
    // position, a non-empty remark replaces the default sentence after the position's name.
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
    // The Refused case produces the same wording as refusedStateName when no remark is given, so
    // both paths agree.
    case Refused: return waitingPosition.empty() ? "未通过审批" : waitingPosition + "不同意，未通过审批";
    case Withdrawn: return "已由申请人撤回";
    // Any state outside 0 to 5 shows a fixed "unknown state" label rather than failing.
    default: return "未知状态";
    }
}

} // namespace autopool
