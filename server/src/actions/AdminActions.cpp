/*
 * Administrative actions for one organisation, named by the request's gpsid and checked with
 * requireOrg: listing and editing users, departments and positions, and rewriting the approval
 * chain kept in flow_steps. Each action reads its members from ctx.body and refuses through refuse
 * or badRequest when a check fails. Otherwise it writes through ctx.db and returns a reply. The
 * two chain rewrites renumber flow_steps from 1. They then move applications in states 0 and 1,
 * and those in state 2, so that each waits at a position still in the chain.
 */
#include "actions/Actions.h"
#include "domain/Accounts.h"
#include "domain/ApprovalRoute.h"
#include "domain/Directory.h"
#include "util/Password.h"
#include "util/Text.h"

#include <algorithm>

namespace autopool {

namespace {
// Add actions carry the client's administrator mark; nothing better is sent.
void requireAdminMark(Context &ctx, const char *member, const std::string &refusal)
{
    // Only the value -1 passes. The member name is chosen per action: addpostname checks "power"
    // where the others check "powerId".
    if (ctx.body.integer(member) != -1)
        refuse(refusal);
}

// The client tells flow members by a substring test of the position name
// against the chain text, so no position name may contain another. A
// position being renamed is not compared with its old name.
void checkPositionNameIsDistinct(Db &db, int orgId, const std::string &name, const std::string &renamed = {})
{
    // Example: with "Sales Lead" stored, adding "Lead" is refused because one name contains the
    // other, and so is "Sales Lead Deputy".
    for (const auto &other : listNames(db, RefList::Position, orgId)) {
        // Skipping the old name lets a rename such as "Lead" to "Team Lead" pass, even though the
        // new name contains the old one.
        if (!renamed.empty() && other == renamed)
            continue;
        if (other == name)
            refuse("职位“" + name + "”已存在");
        if (other.find(name) != std::string::npos || name.find(other) != std::string::npos)
            refuse("职位名称不能与已有职位“" + other + "”互相包含");
    }
}
} // namespace

Json::Value findPublic(Context &ctx)
{
    std::string selector = ctx.body.text("findContent");
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    static const std::pair<const char *, RefList> kinds[] = {
        {"mentType", RefList::Department},
        {"postName", RefList::Position},
        {"carType", RefList::CarType},
        {"destination", RefList::Destination},
    };
    Json::Value lists(Json::arrayValue);
    if (selector.empty())
        return lists;
    // The selector names lists joined by '_'; "mentType_carType" gives two items in that order. A
    // trailing '_' yields an empty name, which is unknown and rejected.
    for (const auto &wanted : split(selector, '_')) {
        auto kind = std::find_if(
            std::begin(kinds), std::end(kinds), [&](const auto &k) { return wanted == k.first; });
        if (kind == std::end(kinds))
            badRequest("未知的列表：" + wanted);
        Json::Value item(Json::objectValue);
        item["type"] = kind->first;
        // Names within one list are joined with '_' as well, so the client splits them back on
        // that character.
        item["name"] = join(listNames(ctx.db, kind->second, gpsid), "_");
        lists.append(item);
    }
    // Unlike the other actions here, the array is returned without success().
    return lists;
}

Json::Value findManagerall(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value users(Json::arrayValue);
    // These are inner joins, so a user whose position or department row is missing is left out of
    // the list.
    auto s = ctx.db.query("SELECT u.name, p.name, d.name, u.disabled FROM users u"
                          " JOIN positions p ON p.id = u.position_id"
                          " JOIN departments d ON d.id = u.department_id"
                          " WHERE u.org_id = ? ORDER BY u.id",
        gpsid);
    while (s.next()) {
        Json::Value u(Json::objectValue);
        u["name"] = s.text(0);
        u["poName"] = s.text(1);
        u["MentName"] = s.text(2);
        u["disabled"] = s.integer(3) != 0;
        users.append(u);
    }
    return success(users);
}

Json::Value updateUser(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUserNamed(ctx.db, gpsid, ctx.body.text("name"));
    std::string department = ctx.body.text("mentName");
    std::string position = ctx.body.text("postName");
    auto departmentId = findNamed(ctx.db, RefList::Department, gpsid, department);
    if (!departmentId)
        refuse(department.empty() ? "请选择部门" : "部门“" + department + "”不存在");
    auto positionId = findNamed(ctx.db, RefList::Position, gpsid, position);
    if (!positionId)
        refuse(position.empty() ? "请选择职位" : "职位“" + position + "”不存在");
    // An administrator in the chain would lose the settings tab.
    if (user.power == -1 &&
        ctx.db.scalar("SELECT 1 FROM flow_steps WHERE org_id = ? AND position_id = ?", gpsid, *positionId))
        refuse("管理员的职位不能是审批流程中的职位");
    // Only the department and position change; the name, password and power stay as they are.
    ctx.db.run("UPDATE users SET department_id = ?, position_id = ? WHERE id = ?", *departmentId, *positionId,
        user.id);
    return success("已修改用户“" + user.name + "”：" + department + "，" + position);
}

Json::Value disableUser(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUserNamed(ctx.db, gpsid, ctx.body.text("name"));
    // Without a session there is no caller to compare, so any user of the organisation can be
    // disabled.
    if (ctx.session && user.id == ctx.session->userId)
        refuse("不能停用自己的账号");
    setDisabled(ctx.db, user.id, true);
    return success("已停用用户“" + user.name + "”");
}

Json::Value enableUser(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUserNamed(ctx.db, gpsid, ctx.body.text("name"));
    setDisabled(ctx.db, user.id, false);
    return success("已启用用户“" + user.name + "”");
}

Json::Value resetPassWord(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    UserInfo user = requireUserNamed(ctx.db, gpsid, ctx.body.text("name"));
    std::string password = ctx.body.text("passWord");
    checkNewPassword(password);
    // Everybody signed in as the user signs in again, with the new password.
    storePasswordHash(ctx.db, user.id, hashPassword(password), ctx.session ? ctx.session->tokenHash : "");
    return success("已为用户“" + user.name + "”设置新密码");
}

Json::Value findpostnameall(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value positions(Json::arrayValue);
    auto s = ctx.db.query("SELECT id, name FROM positions WHERE org_id = ? ORDER BY id", gpsid);
    while (s.next()) {
        Json::Value p(Json::objectValue);
        p["zid"] = s.integer(0);
        p["poName"] = s.text(1);
        positions.append(p);
    }
    return success(positions);
}

Json::Value addUser(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    // The mark is checked before the organisation, so a missing mark is refused even for an
    // unknown gpsid.
    requireAdminMark(ctx, "powerId", "只有超级管理员才能添加用户！");
    requireOrg(ctx.db, gpsid);
    std::string name = trim(ctx.body.text("name"));
    if (name.empty())
        refuse("用户名不能为空");
    if (hasControlChars(name))
        refuse("用户名含有不可见字符");
    // The limit counts code points, not bytes: 32 Chinese characters take 96 bytes and still pass.
    if (utf8Length(name) > 32)
        refuse("用户名过长（最多 32 个字）");
    std::string password = ctx.body.text("passWord");
    checkNewPassword(password);
    std::string department = ctx.body.text("mentName");
    std::string position = ctx.body.text("postName");
    auto departmentId = findNamed(ctx.db, RefList::Department, gpsid, department);
    if (!departmentId)
        refuse(department.empty() ? "请选择部门" : "部门“" + department + "”不存在");
    auto positionId = findNamed(ctx.db, RefList::Position, gpsid, position);
    if (!positionId)
        refuse(position.empty() ? "请选择职位" : "职位“" + position + "”不存在");
    // This query has no org_id filter, so a user name must be unique across every organisation,
    // not only within gpsid.
    if (ctx.db.scalar("SELECT 1 FROM users WHERE name = ?", name))
        refuse("用户名“" + name + "”已存在");

    // Each user gets an account of its own on the tracking platform.
    std::int64_t nextId = ctx.db.scalar("SELECT coalesce(max(id), 0) + 1 FROM users").value_or(1);
    std::string account = "web" + std::to_string(nextId);
    while (ctx.db.scalar("SELECT 1 FROM users WHERE platform_account = ?", account))
        account = "web" + randomHex(4);
    // New users get power 0. The platform password is random, and the sign-in password is stored
    // only as its hash.
    ctx.db.run("INSERT INTO users(org_id, name, password_hash, department_id, position_id, power,"
               " platform_account, platform_password, created_at) VALUES(?, ?, ?, ?, ?, 0, ?, ?, ?)",
        gpsid, name, hashPassword(password), *departmentId, *positionId, account, randomHex(6), nowSeconds());
    return success("添加成功");
}

Json::Value addMentType(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireAdminMark(ctx, "powerId", "只有超级管理员才能添加部门！");
    requireOrg(ctx.db, gpsid);
    std::string name = checkName(ctx.body.text("mentName"), "部门名称", 32);
    // A department name may not repeat within the organisation; checkName's limit of 32 applies
    // first.
    if (findNamed(ctx.db, RefList::Department, gpsid, name))
        refuse("部门“" + name + "”已存在");
    insertNamed(ctx.db, RefList::Department, gpsid, name);
    return success("添加成功");
}

Json::Value addpostname(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireAdminMark(ctx, "power", "只有超级管理员才能添加职位！");
    requireOrg(ctx.db, gpsid);
    std::string name = checkName(ctx.body.text("poName"), "职位名称", 32);
    checkPositionNameIsDistinct(ctx.db, gpsid, name);
    insertNamed(ctx.db, RefList::Position, gpsid, name);
    return success("添加成功");
}

namespace {
// The department or position a rename or removal names; refuses an unknown one.
int requireNamed(Db &db, RefList list, int gpsid, const std::string &name, const std::string &what)
{
    auto id = findNamed(db, list, gpsid, name);
    if (!id)
        refuse(name.empty() ? "请选择" + what : what + "“" + name + "”不存在");
    return *id;
}

std::string newNameOf(Context &ctx, const std::string &old, const std::string &label)
{
    std::string name = checkName(ctx.body.text("newName"), label, 32);
    // A rename to the same name is refused here, before any duplicate check, so it is never
    // reported as clashing with itself.
    if (name == old)
        refuse("新名称与原名称相同");
    return name;
}
} // namespace

Json::Value renameMentType(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    std::string old = ctx.body.text("mentName");
    int id = requireNamed(ctx.db, RefList::Department, gpsid, old, "部门");
    std::string name = newNameOf(ctx, old, "部门名称");
    // The name already differs from old, so a hit here is another department with that name.
    if (findNamed(ctx.db, RefList::Department, gpsid, name))
        refuse("部门“" + name + "”已存在");
    ctx.db.run("UPDATE departments SET name = ? WHERE id = ?", name, id);
    return success("已将部门“" + old + "”改名为“" + name + "”");
}

Json::Value renamepostname(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    std::string old = ctx.body.text("poName");
    int id = requireNamed(ctx.db, RefList::Position, gpsid, old, "职位");
    std::string name = newNameOf(ctx, old, "职位名称");
    checkPositionNameIsDistinct(ctx.db, gpsid, name, old);
    ctx.db.run("UPDATE positions SET name = ? WHERE id = ?", name, id);
    return success("已将职位“" + old + "”改名为“" + name + "”");
}

// Departments and positions that a user holds or that an application
// records stay: removing them would change what history says.
Json::Value delMentType(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    std::string name = ctx.body.text("mentName");
    int id = requireNamed(ctx.db, RefList::Department, gpsid, name, "部门");
    // count(*) always yields a row, so the value itself is tested, not just its presence.
    if (auto users = ctx.db.scalar("SELECT count(*) FROM users WHERE department_id = ?", id); users && *users)
        refuse("部门“" + name + "”还有 " + std::to_string(*users) + " 位用户，不能删除");
    if (ctx.db.scalar("SELECT 1 FROM applications WHERE department_id = ?", id))
        refuse("部门“" + name + "”有用车申请记录，不能删除");
    ctx.db.run("DELETE FROM departments WHERE id = ?", id);
    return success("已删除部门“" + name + "”");
}

Json::Value delpostname(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    std::string name = ctx.body.text("poName");
    int id = requireNamed(ctx.db, RefList::Position, gpsid, name, "职位");
    // The checks run in order: chain membership, then holders, then recorded approvals or
    // applications waiting at the position. The first hit decides the message.
    if (ctx.db.scalar("SELECT 1 FROM flow_steps WHERE position_id = ?", id))
        refuse("职位“" + name + "”是审批流程中的一步，不能删除");
    if (auto users = ctx.db.scalar("SELECT count(*) FROM users WHERE position_id = ?", id); users && *users)
        refuse("职位“" + name + "”还有 " + std::to_string(*users) + " 位用户，不能删除");
    if (ctx.db.scalar("SELECT 1 FROM approvals WHERE position_id = ?", id) ||
        ctx.db.scalar("SELECT 1 FROM applications WHERE waiting_position_id = ?", id))
        refuse("职位“" + name + "”有审批记录，不能删除");
    ctx.db.run("DELETE FROM positions WHERE id = ?", id);
    return success("已删除职位“" + name + "”");
}

Json::Value flowsupdate(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    std::string contents = ctx.body.text("contents");
    requireOrg(ctx.db, gpsid);
    if (contents.empty())
        refuse("审批流程不能为空");
    std::vector<int> ids;
    // contents lists position ids in chain order joined by '_', such as "3_7_12"; the last one
    // becomes the dispatcher.
    for (const auto &part : split(contents, '_')) {
        // At most nine digits keeps std::stoi within int range, since 999999999 is below 2^31 - 1.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            refuse("审批流程格式错误");
        int id = std::stoi(part);
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            refuse("同一职位不能在审批流程中出现两次");
        if (!ctx.db.scalar("SELECT 1 FROM positions WHERE id = ? AND org_id = ?", id, gpsid))
            refuse("职位编号 " + part + " 不存在");
        // This query is not scoped to gpsid, but the line before has just checked that the
        // position belongs to it.
        if (ctx.db.scalar("SELECT 1 FROM users WHERE position_id = ? AND power = -1", id))
            refuse("管理员的职位不能加入审批流程");
        ids.push_back(id);
    }
    if (ids.size() < 2)
        refuse("审批流程至少需要一个审批职位和最后的调度职位");
    if (ids.size() > 10)
        refuse("审批流程最多 10 步");

    // The chain is replaced whole and renumbered from step 1.
    ctx.db.run("DELETE FROM flow_steps WHERE org_id = ?", gpsid);
    for (std::size_t i = 0; i < ids.size(); ++i)
        ctx.db.run("INSERT INTO flow_steps(org_id, step, position_id) VALUES(?, ?, ?)", gpsid,
            static_cast<int>(i + 1), ids[i]);
    // An application waiting at a step that left the chain, or at one that a
    // position it already passed now follows, starts a new round at the first
    // step: its earlier decisions stay on record, superseded, and decide nothing.
    std::vector<std::pair<int, int>> restarts; // application, applicant
    // The first test catches applications waiting at the new dispatcher or at a position now gone,
    // since only steps before the last count. The second catches reordering. Take old chain A, B,
    // C, D and an application at C approved by A and B. Under C, A, B, D, A's approval (step 2) is
    // at or after C (step 1), so it restarts; B, A, C, D leaves it waiting.
    for (auto s = ctx.db.query(
             "SELECT a.id, a.applicant_id FROM applications a WHERE a.org_id = ? AND a.state IN (0, 1) AND ("
             " a.waiting_position_id NOT IN (SELECT position_id FROM flow_steps WHERE org_id = ? AND step < "
             "?)"
             " OR EXISTS (SELECT 1 FROM approvals ap JOIN flow_steps f ON f.org_id = a.org_id"
             "   AND f.position_id = ap.position_id WHERE ap.application_id = a.id AND ap.superseded = 0"
             "   AND f.step >= (SELECT step FROM flow_steps WHERE org_id = a.org_id"
             "                  AND position_id = a.waiting_position_id)))",
             gpsid, gpsid, static_cast<int>(ids.size()));
         s.next();)
        restarts.emplace_back(s.integer(0), s.integer(1));
    const auto chain = approvalChain(ctx.db, gpsid);
    for (const auto &[id, applicant] : restarts) {
        // Every earlier decision of the application is marked superseded, not only the
        // out-of-order ones.
        ctx.db.run("UPDATE approvals SET superseded = 1 WHERE application_id = ?", id);
        routeApplication(ctx.db, gpsid, id, applicant, chain, 0, true);
    }
    // Those waiting for dispatch go to the new dispatcher.
    ctx.db.run(
        "UPDATE applications SET waiting_position_id = ? WHERE org_id = ? AND state = 2", ids.back(), gpsid);
    return success("审批流程已更新：" + chainText(approvalChain(ctx.db, gpsid)));
}

// Removing a step asks nothing more of anybody: an application waiting at it
// goes on to the step that followed, with its decisions so far, and one whose
// approving steps are all decided then waits for the dispatcher. Nothing
// already decided is undone or decided again.
Json::Value flowsdelete(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    int positionId = ctx.body.integer("zid");
    requireOrg(ctx.db, gpsid);
    auto chain = approvalChain(ctx.db, gpsid);
    auto removed = std::find_if(
        chain.begin(), chain.end(), [&](const Step &step) { return step.positionId == positionId; });
    // A position outside the chain gets one of two messages: unknown to the organisation, or known
    // but not a step.
    if (removed == chain.end()) {
        auto s = ctx.db.query("SELECT name FROM positions WHERE id = ? AND org_id = ?", positionId, gpsid);
        if (!s.next())
            refuse("职位编号 " + std::to_string(positionId) + " 不存在");
        refuse("职位“" + s.text(0) + "”不在审批流程中");
    }
    // This is checked before erasing: a chain of two would lose either its only approving step or
    // its dispatcher.
    if (chain.size() <= 2)
        refuse("审批流程至少需要一个审批职位和最后的调度职位");
    const std::size_t at = static_cast<std::size_t>(removed - chain.begin());
    // After the erase, chain[at] is the step that followed the removed one.
    chain.erase(removed);

    ctx.db.run("DELETE FROM flow_steps WHERE org_id = ?", gpsid);
    for (std::size_t i = 0; i < chain.size(); ++i)
        ctx.db.run("INSERT INTO flow_steps(org_id, step, position_id) VALUES(?, ?, ?)", gpsid,
            static_cast<int>(i + 1), chain[i].positionId);
    const int dispatcher = chain.back().positionId;
    const std::int64_t now = nowSeconds();
    // Example: chain A, B, C, D. Removing B (at 1) leaves A, C, D, and 2 < 3, so applications
    // waiting at B move to C. Removing C (at 2) leaves A, B, D, and 3 is not below 3, so they move
    // to D and the next statement marks them state 2.
    if (at + 1 < chain.size())
        ctx.db.run("UPDATE applications SET waiting_position_id = ?, updated_at = ?"
                   " WHERE org_id = ? AND state IN (0, 1) AND waiting_position_id = ?",
            chain[at].positionId, now, gpsid, positionId);
    else
        ctx.db.run("UPDATE applications SET waiting_position_id = ?, updated_at = ?"
                   " WHERE org_id = ? AND state IN (0, 1) AND waiting_position_id = ?",
            dispatcher, now, gpsid, positionId);
    // Waiting at the dispatcher's position means every approving step has decided.
    ctx.db.run("UPDATE applications SET state = 2, updated_at = ?"
               " WHERE org_id = ? AND state IN (0, 1) AND waiting_position_id = ?",
        now, gpsid, dispatcher);
    // This matters when the removed step was the dispatcher: applications already in state 2
    // follow the new last step.
    ctx.db.run(
        "UPDATE applications SET waiting_position_id = ? WHERE org_id = ? AND state = 2", dispatcher, gpsid);
    Json::Value reply = success("审批流程已更新：" + chainText(chain));
    // The chain text is sent twice: inside the success message and, on its own, as flows.
    reply["flows"] = chainText(chain);
    return reply;
}

} // namespace autopool
