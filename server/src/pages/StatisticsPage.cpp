#include "pages/Html.h"
#include "pages/Pages.h"
#include "util/Text.h"

#include <ctime>
#include <map>

namespace autopool {

namespace {
std::vector<Bar> byState(Db &db, int orgId)
{
    static const char *const labels[] = {"待审批", "审批中", "待调度", "已派车", "未通过"};
    std::vector<Bar> bars;
    for (const char *label : labels)
        bars.push_back({label, 0});
    auto s = db.query("SELECT state, count(*) FROM applications WHERE org_id = ? GROUP BY state", orgId);
    while (s.next())
        if (s.integer(0) >= 0 && s.integer(0) < 5)
            bars[static_cast<std::size_t>(s.integer(0))].value = s.int64(1);
    return bars;
}

std::vector<Bar> byDepartment(Db &db, int orgId)
{
    std::vector<Bar> bars;
    auto s = db.query("SELECT d.name, (SELECT count(*) FROM applications a WHERE a.department_id = d.id)"
                      " FROM departments d WHERE d.org_id = ? ORDER BY d.id",
        orgId);
    while (s.next())
        bars.push_back({s.text(0), s.int64(1)});
    return bars;
}

// The last twelve months up to this one, in local time.
std::vector<Bar> byMonth(Db &db, int orgId)
{
    std::map<std::string, long long> counts;
    // Months are counted here, in the server's zone, the same on every engine.
    auto s = db.query("SELECT created_at FROM applications WHERE org_id = ?", orgId);
    while (s.next()) {
        std::time_t t = static_cast<std::time_t>(s.int64(0));
        std::tm local {};
        localtime_r(&t, &local);
        char key[32];
        std::snprintf(key, sizeof key, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
        ++counts[key];
    }
    std::time_t now = static_cast<std::time_t>(nowSeconds());
    std::tm tm {};
    localtime_r(&now, &tm);
    int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    std::vector<Bar> bars(12);
    for (int i = 11; i >= 0; --i) {
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02d", year, month);
        bars[static_cast<std::size_t>(i)] = {key, counts.count(key) ? counts[key] : 0};
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return bars;
}
} // namespace

std::string renderStatisticsPage(Db &db, const std::string &account, const std::string &password)
{
    auto orgId = platformOrg(db, account, password);
    if (!orgId)
        return wrongAccountPage();
    long long total = db.scalar("SELECT count(*) FROM applications WHERE org_id = ?", *orgId).value_or(0);
    long long vehicles = db.scalar("SELECT count(*) FROM vehicles WHERE org_id = ?", *orgId).value_or(0);
    std::string body = "<h1>" + escapeHtml(orgName(db, *orgId)) + " · 用车统计报表</h1>";
    body += "<div class=\"card\">用车申请共 <b id=\"total\">" + std::to_string(total) + "</b> 件，车辆 " +
        std::to_string(vehicles) + " 辆。<span class=\"note\">统计时间 " +
        escapeHtml(formatLocalTime(nowSeconds())) + "</span></div>";
    body += barChart("按状态统计", byState(db, *orgId), "#1e88e5");
    body += barChart("按部门统计", byDepartment(db, *orgId), "#43a047");
    body += barChart("按月份统计（近 12 个月）", byMonth(db, *orgId), "#fb8c00");
    body += alarmStatistics(db, *orgId);
    return htmlPage("用车统计报表", body);
}

} // namespace autopool
