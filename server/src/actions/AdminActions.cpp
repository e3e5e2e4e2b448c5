#include "actions/Actions.h"
#include "domain/Directory.h"
#include "util/Password.h"
#include "util/Text.h"

#include <algorithm>

namespace autopool {

namespace {
// Add actions carry the client's administrator mark; nothing better is sent.
void requireAdminMark(Context &ctx, const char *member, const std::string &refusal)
{
    if (ctx.body.integer(member) != -1)
        refuse(refusal);
}

// The client tells flow members by a substring test of the position name
// against the chain text, so no position name may contain another.
void checkPositionNameIsDistinct(Db &db, int orgId, const std::string &name)
{
    for (const auto &other : listNames(db, RefList::Position, orgId)) {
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
    for (const auto &wanted : split(selector, '_')) {
        auto kind = std::find_if(
            std::begin(kinds), std::end(kinds), [&](const auto &k) { return wanted == k.first; });
        if (kind == std::end(kinds))
            badRequest("未知的列表：" + wanted);
        Json::Value item(Json::objectValue);
        item["type"] = kind->first;
        item["name"] = join(listNames(ctx.db, kind->second, gpsid), "_");
        lists.append(item);
    }
    return lists;
}

Json::Value findManagerall(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value users(Json::arrayValue);
    auto s = ctx.db.query("SELECT u.name, p.name, d.name FROM users u"
                          " JOIN positions p ON p.id = u.position_id"
                          " JOIN departments d ON d.id = u.department_id"
                          " WHERE u.org_id = ? ORDER BY u.id",
        gpsid);
    while (s.next()) {
        Json::Value u(Json::objectValue);
        u["name"] = s.text(0);
        u["poName"] = s.text(1);
        u["MentName"] = s.text(2);
        users.append(u);
    }
    return success(users);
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
    requireAdminMark(ctx, "powerId", "只有超级管理员才能添加用户！");
    requireOrg(ctx.db, gpsid);
    std::string name = trim(ctx.body.text("name"));
    if (name.empty())
        refuse("用户名不能为空");
    if (hasControlChars(name))
        refuse("用户名含有不可见字符");
    if (utf8Length(name) > 32)
        refuse("用户名过长（最多 32 个字）");
    std::string password = ctx.body.text("passWord");
    if (utf8Length(password) < 6)
        refuse("密码至少需要 6 位");
    if (password.size() > 128)
        refuse("密码过长");
    std::string department = ctx.body.text("mentName");
    std::string position = ctx.body.text("postName");
    auto departmentId = findNamed(ctx.db, RefList::Department, gpsid, department);
    if (!departmentId)
        refuse(department.empty() ? "请选择部门" : "部门“" + department + "”不存在");
    auto positionId = findNamed(ctx.db, RefList::Position, gpsid, position);
    if (!positionId)
        refuse(position.empty() ? "请选择职位" : "职位“" + position + "”不存在");
    if (ctx.db.scalar("SELECT 1 FROM users WHERE name = ?", name))
        refuse("用户名“" + name + "”已存在");

    // Each user gets an account of its own on the tracking platform.
    std::int64_t nextId = ctx.db.scalar("SELECT coalesce(max(id), 0) + 1 FROM users").value_or(1);
    std::string account = "web" + std::to_string(nextId);
    while (ctx.db.scalar("SELECT 1 FROM users WHERE platform_account = ?", account))
        account = "web" + randomHex(4);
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

Json::Value flowsupdate(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    std::string contents = ctx.body.text("contents");
    requireOrg(ctx.db, gpsid);
    if (contents.empty())
        refuse("审批流程不能为空");
    std::vector<int> ids;
    for (const auto &part : split(contents, '_')) {
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            refuse("审批流程格式错误");
        int id = std::stoi(part);
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            refuse("同一职位不能在审批流程中出现两次");
        if (!ctx.db.scalar("SELECT 1 FROM positions WHERE id = ? AND org_id = ?", id, gpsid))
            refuse("职位编号 " + part + " 不存在");
        if (ctx.db.scalar("SELECT 1 FROM users WHERE position_id = ? AND power = -1", id))
            refuse("管理员的职位不能加入审批流程");
        ids.push_back(id);
    }
    if (ids.size() < 2)
        refuse("审批流程至少需要一个审批职位和最后的调度职位");
    if (ids.size() > 10)
        refuse("审批流程最多 10 步");

    changeApprovalChain(ctx.db, gpsid, ids);
    return success("审批流程已更新：" + chainText(approvalChain(ctx.db, gpsid)));
}

} // namespace autopool
