/*
 * Serves the "busrule" action. It dispatches on the body's TYPE to list, delete, add or modify an
 * organisation's driving rules. Each rule has a weekday mask, an hour window, an optional fence
 * and parking lot, and holiday periods. Saving checks every field, and that the fence and lot
 * belong to the same organisation, before writing. Changes and deletions first close the alarms
 * raised under the rule.
 */
#include "actions/Actions.h"
#include "domain/Directory.h"
#include "domain/Tracking.h"
#include "util/Text.h"

#include <cstdio>
#include <optional>
#include <tuple>

namespace autopool {

namespace {
// Leap years follow the Gregorian rule: 2000/02/29 passes, but 2100/02/29 fails because 2100 is
// divisible by 100 and not by 400.
bool validDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || y > 2100 || m < 1 || m > 12 || d < 1)
        return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Periods "YYYY/MM/DD-YYYY/MM/DD" joined by "&".
void checkHolidays(const std::string &holidays)
{
    if (holidays.empty())
        return;
    auto periods = split(holidays, '&');
    if (periods.size() > 100)
        refuse("节假日例外最多 100 个时段");
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const std::string &p = periods[i];
        int y1, m1, d1, y2, m2, d2;
        char tail;
        // "2015/10/01-2015/10/07" is exactly 21 characters. The length check is needed because %4d
        // and %2d also accept fewer digits. The trailing %c makes sscanf return 7 if anything
        // follows, so only 6 passes.
        if (p.size() != 21 ||
            std::sscanf(p.c_str(), "%4d/%2d/%2d-%4d/%2d/%2d%c", &y1, &m1, &d1, &y2, &m2, &d2, &tail) != 6 ||
            !validDate(y1, m1, d1) || !validDate(y2, m2, d2))
            refuse("节假日时段“" + p + "”格式错误，应为 2015/10/01-2015/10/07");
        // The tuples compare year, then month, then day, so a period of a single day (start equal
        // to end) is allowed.
        if (std::make_tuple(y1, m1, d1) > std::make_tuple(y2, m2, d2))
            refuse("节假日时段“" + p + "”的结束日期早于开始日期");
        // Only exact repeats of the text are refused; overlapping periods pass. With at most 100
        // periods, the pairwise scan stays small.
        for (std::size_t k = 0; k < i; ++k)
            if (periods[k] == p)
                refuse("节假日时段“" + p + "”重复");
    }
}

Json::Value findRules(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value rules(Json::arrayValue);
    // The subquery adds, for each rule, how many vehicles are bound to it, so the page can show
    // this before a delete is tried.
    auto s = ctx.db.query("SELECT r.id, r.name, r.weekdays, r.begin_hour, r.end_hour, r.fence_id,"
                          " r.park_id, r.holidays,"
                          " (SELECT count(*) FROM vehicles v WHERE v.rule_id = r.id)"
                          " FROM rules r WHERE r.org_id = ? ORDER BY r.id",
        gpsid);
    while (s.next()) {
        Json::Value r(Json::objectValue);
        r["ruleId"] = s.integer(0);
        r["ruleName"] = s.text(1);
        r["ruleFor"] = s.integer(2);
        r["ruleBeginTime"] = s.integer(3);
        r["ruleEndTime"] = s.integer(4);
        // A NULL fence is sent as 0 and a NULL parking lot as -1, the same values saveRule reads
        // as "none".
        r["ruleScope"] = s.isNull(5) ? 0 : s.integer(5);
        r["rulePark"] = s.isNull(6) ? -1 : s.integer(6);
        r["holidays"] = s.text(7);
        r["vehicleCount"] = s.integer(8);
        rules.append(r);
    }
    return rules;
}

Json::Value deleteRule(Context &ctx)
{
    int ruleId = ctx.body.integer("ruleId");
    auto s = ctx.db.query("SELECT name FROM rules WHERE id = ?", ruleId);
    if (!s.next())
        refuse("规则不存在，请刷新列表");
    // A rule that still has vehicles bound is refused, and the count is named so the user knows
    // what to unbind.
    auto bound = ctx.db.scalar("SELECT count(*) FROM vehicles WHERE rule_id = ?", ruleId).value_or(0);
    if (bound > 0)
        refuse("规则“" + s.text(0) + "”还绑定着 " + std::to_string(bound) + " 辆车辆，请先解除绑定");
    // Open alarms are closed with reason "rule_deleted" before the row goes away.
    closeAlarmsOfRule(ctx.db, ruleId, "rule_deleted");
    ctx.db.run("DELETE FROM rules WHERE id = ?", ruleId);
    return success("删除成功");
}

Json::Value saveRule(Context &ctx, bool add)
{
    const Body &b = ctx.body;
    int gpsid = b.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    int ruleId = b.integer("ruleId");
    // When modifying, the rule must belong to the organisation named in the body, so a rule id
    // from another organisation is refused.
    if (!add && !ctx.db.scalar("SELECT 1 FROM rules WHERE id = ? AND org_id = ?", ruleId, gpsid))
        refuse("规则不存在，请刷新列表");
    std::string name = checkName(b.text("ruleName"), "规则名称", 40);
    int weekdays = b.integer("ruleFor");
    // The weekday mask must fit in seven bits, 0 to 127.
    if (weekdays < 0 || weekdays > 127)
        refuse("行驶日期无效");
    int begin = b.integer("ruleBeginTime"), end = b.integer("ruleEndTime");
    if (begin < 0 || begin > 24)
        refuse("开始时间不能大于24小于0");
    if (end < 0 || end > 24)
        refuse("结束时间不能大于24小于0");
    // Hours run from 0 to 24 and the window cannot be empty or cross midnight: 8 to 18 passes, 18
    // to 8 and 9 to 9 are refused.
    if (begin >= end)
        refuse("开始时间不能大于等于结束时间");
    int scope = b.integer("ruleScope"), park = b.integer("rulePark");
    std::optional<int> fenceId, parkId;
    // A scope of 0 means no fence, and a park of 0 or -1 means no lot. These leave the optional
    // empty, which is stored as NULL.
    if (scope != 0) {
        if (!ctx.db.scalar("SELECT 1 FROM fences WHERE id = ? AND org_id = ?", scope, gpsid))
            refuse("行驶范围不存在，请重新选择");
        fenceId = scope;
    }
    if (park != 0 && park != -1) {
        if (!ctx.db.scalar("SELECT 1 FROM parking_lots WHERE id = ? AND org_id = ?", park, gpsid))
            refuse("停车场不存在，请重新选择");
        parkId = park;
    }
    std::string holidays = b.text("holidays");
    checkHolidays(holidays);
    // The tree shows rules by name alone, so names stay unique within the organisation.
    if (ctx.db.scalar(
            "SELECT 1 FROM rules WHERE org_id = ? AND name = ? AND id <> ?", gpsid, name, add ? 0 : ruleId))
        refuse("规则名称“" + name + "”已存在");

    if (add) {
        ctx.db.run("INSERT INTO rules(org_id, name, weekdays, begin_hour, end_hour, fence_id,"
                   " park_id, holidays) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            gpsid, name, weekdays, begin, end, fenceId, parkId, holidays);
        // A new rule answers with its generated id as text; a modified one answers with its
        // existing id.
        return success(std::to_string(ctx.db.lastInsertId()));
    }
    // Alarms were raised under the old terms; the next position is judged by the new ones.
    closeAlarmsOfRule(ctx.db, ruleId, "rule_changed");
    ctx.db.run("UPDATE rules SET name = ?, weekdays = ?, begin_hour = ?, end_hour = ?,"
               " fence_id = ?, park_id = ?, holidays = ? WHERE id = ?",
        name, weekdays, begin, end, fenceId, parkId, holidays, ruleId);
    return success(std::to_string(ruleId));
}
} // namespace

// The rule action's TYPE picks the operation; an unknown TYPE is a 400 refusal that names it.
Json::Value busrule(Context &ctx)
{
    std::string type = ctx.body.text("TYPE");
    if (type == "FindRule")
        return findRules(ctx);
    if (type == "DelRule")
        return deleteRule(ctx);
    if (type == "AddRule")
        return saveRule(ctx, true);
    if (type == "ModRule")
        return saveRule(ctx, false);
    badRequest("未知的规则操作：" + type);
}

} // namespace autopool
