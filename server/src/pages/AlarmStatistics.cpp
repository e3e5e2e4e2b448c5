/*
 * Builds the alarm statistics block for one organisation: a summary card with two counts, followed
 * by three SVG bar charts drawn by barChart. Each part runs its own query on the alarms table,
 * limited to the organisation and to a start time kDays days before now. The per-rule and
 * per-vehicle charts are grouped in SQL, while the per-day chart is counted in C++ by local date.
 */
#include "pages/Html.h"
#include "pages/Pages.h"
#include "util/Text.h"

#include <ctime>
#include <map>

namespace autopool {

namespace {
constexpr int kDays = 30;

// Formats epoch seconds as local time. strftime returns 0 when the text does not fit the 32-byte
// buffer, and the result is then an empty string.
std::string localText(std::int64_t seconds, const char *format)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

// Expects a query taking two parameters (organisation, start time) and returning a label column
// and a count column; the query's row order is kept.
std::vector<Bar> grouped(Db &db, const char *sql, int orgId, std::int64_t since)
{
    std::vector<Bar> bars;
    auto s = db.query(sql, orgId, since);
    while (s.next())
        bars.push_back({s.text(0), s.int64(1)});
    return bars;
}

// One bar per day of the organisation's zone, today last.
std::vector<Bar> byDay(Db &db, int orgId, std::int64_t since, std::int64_t now)
{
    std::map<std::string, long long> counts;
    // Days are counted here, in the server's zone, the same on every engine.
    auto s = db.query("SELECT started_at FROM alarms WHERE org_id = ? AND started_at >= ?", orgId, since);
    while (s.next())
        ++counts[localText(s.int64(0), "%Y-%m-%d")];
    std::vector<Bar> bars;
    // i runs from 29 down to 0, so the first bar is for now minus 29 × 86400 = 2,505,600 seconds
    // and the last bar is today. Counted dates that are not among these 30 keys get no bar.
    for (int i = kDays - 1; i >= 0; --i) {
        std::time_t t = static_cast<std::time_t>(now - std::int64_t(i) * 86400);
        std::tm tm {};
        localtime_r(&t, &tm);
        char key[16], label[8];
        std::strftime(key, sizeof key, "%Y-%m-%d", &tm);
        std::strftime(label, sizeof label, "%m-%d", &tm);
        auto it = counts.find(key);
        bars.push_back({label, it == counts.end() ? 0 : it->second});
    }
    return bars;
}
} // namespace

std::string alarmStatistics(Db &db, int orgId)
{
    std::int64_t now = nowSeconds();
    std::int64_t since = now - std::int64_t(kDays) * 86400;
    long long total =
        db.scalar("SELECT count(*) FROM alarms WHERE org_id = ? AND started_at >= ?", orgId, since)
            .value_or(0);
    // Unlike total, this counts every unfinished alarm of the organisation, whatever its start
    // time.
    long long open =
        db.scalar("SELECT count(*) FROM alarms WHERE org_id = ? AND ended_at IS NULL", orgId).value_or(0);
    std::string out = "<div class=\"card\">近 30 天违规行驶报警 <b id=\"alarm-total\">" +
        std::to_string(total) + "</b> 次，未结束 <b id=\"alarm-open\">" + std::to_string(open) +
        "</b> 次。</div>";
    out += barChart("报警按规则统计（近 30 天）",
        grouped(db,
            "SELECT rule_name, count(*) FROM alarms WHERE org_id = ? AND started_at >= ?"
            " GROUP BY rule_name ORDER BY count(*) DESC, rule_name",
            orgId, since),
        "#e53935");
    // The inner join leaves out alarms whose vehicle_id matches no vehicle; ties in count are
    // ordered by plate.
    out += barChart("报警按车辆统计（近 30 天）",
        grouped(db,
            "SELECT v.plate, count(*) FROM alarms a JOIN vehicles v ON v.id = a.vehicle_id"
            " WHERE a.org_id = ? AND a.started_at >= ? GROUP BY v.plate ORDER BY count(*) DESC, v.plate",
            orgId, since),
        "#8e24aa");
    out += barChart("报警按日统计（近 30 天）", byDay(db, orgId, since, now), "#6d4c41");
    return out;
}

} // namespace autopool
