#include "domain/Tracking.h"

#include "domain/RuleCheck.h"
#include "util/Text.h"

#include <algorithm>

namespace autopool {

namespace {
struct OpenAlarm {
    std::int64_t id;
    int ruleId;
};

std::optional<OpenAlarm> openAlarm(Db &db, int vehicleId)
{
    auto s = db.query(
        "SELECT id, coalesce(rule_id, 0) FROM alarms WHERE vehicle_id = ? AND ended_at IS NULL", vehicleId);
    if (!s.next())
        return std::nullopt;
    return OpenAlarm {s.int64(0), s.integer(1)};
}

std::optional<RuleSpec> loadRule(Db &db, int ruleId, std::string &name)
{
    auto s =
        db.query("SELECT r.weekdays, r.begin_hour, r.end_hour, r.holidays, f.lat, f.lon, f.radius_m, r.name"
                 " FROM rules r LEFT JOIN fences f ON f.id = r.fence_id WHERE r.id = ?",
            ruleId);
    if (!s.next())
        return std::nullopt;
    RuleSpec rule;
    rule.weekdays = s.integer(0);
    rule.beginHour = s.integer(1);
    rule.endHour = s.integer(2);
    rule.holidays = parseHolidays(s.text(3));
    if (!s.isNull(4))
        rule.fence = FenceCircle {s.real(4), s.real(5), s.real(6)};
    name = s.text(7);
    return rule;
}

void closeAlarm(Db &db, std::int64_t alarmId, std::int64_t at, std::optional<std::int64_t> positionId,
    double lat, double lon, const char *cause)
{
    // An alarm never ends before it started, even when a late fix is older.
    db.run("UPDATE alarms SET ended_at = CASE WHEN started_at > ? THEN started_at ELSE ? END,"
           " end_position_id = ?, end_lat = ?, end_lon = ?, closed_by = ? WHERE id = ?",
        at, at, positionId, lat, lon, cause, alarmId);
}

void closeOpenAlarms(Db &db, const char *selectSql, int id, const char *cause)
{
    std::vector<std::pair<std::int64_t, int>> open;
    {
        auto s = db.query(selectSql, id);
        while (s.next())
            open.emplace_back(s.int64(0), s.integer(1));
    }
    std::int64_t now = nowSeconds();
    for (auto [alarmId, vehicleId] : open) {
        auto s = db.query("SELECT lat, lon FROM vehicles WHERE id = ?", vehicleId);
        double lat = 0, lon = 0;
        if (s.next()) {
            lat = s.real(0);
            lon = s.real(1);
        }
        closeAlarm(db, alarmId, now, std::nullopt, lat, lon, cause);
    }
}
} // namespace

bool validDeviceId(const std::string &id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_';
    });
}

FeedResult acceptPosition(Db &db, const PositionReport &report, std::int64_t receivedAt)
{
    FeedResult result;
    Transaction tx(db, true);
    int vehicleId = 0, orgId = 0, ruleId = 0;
    std::optional<std::int64_t> lastFix;
    std::optional<double> lastLat, lastLon;
    {
        auto s = db.query("SELECT id, org_id, coalesce(rule_id, 0), reported_at, lat, lon FROM vehicles"
                          " WHERE device_id = ?",
            report.device);
        if (!s.next())
            return result;
        vehicleId = s.integer(0);
        orgId = s.integer(1);
        ruleId = s.integer(2);
        if (!s.isNull(3))
            lastFix = s.int64(3);
        if (!s.isNull(4) && !s.isNull(5)) {
            lastLat = s.real(4);
            lastLon = s.real(5);
        }
    }
    // Trackers that send no speed are judged by the distance covered since their last fix.
    double speedKmh = report.speedKmh.value_or(0);
    if (!report.speedKmh && lastFix && lastLat && report.time > *lastFix)
        speedKmh =
            distanceMetres(*lastLat, *lastLon, report.lat, report.lon) / double(report.time - *lastFix) * 3.6;
    result.knownDevice = true;
    db.run("INSERT INTO vehicle_positions(vehicle_id, fix_time, lat, lon, speed_kmh, bearing, altitude,"
           " accuracy, received_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        vehicleId, report.time, report.lat, report.lon, speedKmh, report.bearing, report.altitude,
        report.accuracy, receivedAt);
    std::int64_t positionId = db.lastInsertId();

    // A late fix goes into the history only: the last position and the alarm
    // state follow the newest fix.
    result.latest = !lastFix || report.time >= *lastFix;
    if (!result.latest) {
        tx.commit();
        return result;
    }
    db.run("UPDATE vehicles SET lat = ?, lon = ?, speed_kmh = ?, online = 1, reported_at = ? WHERE id = ?",
        report.lat, report.lon, speedKmh, report.time, vehicleId);

    Violation violation = Violation::None;
    std::string ruleName;
    if (ruleId != 0) {
        if (auto rule = loadRule(db, ruleId, ruleName))
            violation = checkPosition(*rule, localTimeOf(report.time), report.lat, report.lon, speedKmh);
    }
    auto open = openAlarm(db, vehicleId);
    if (open && (violation == Violation::None || open->ruleId != ruleId)) {
        closeAlarm(db, open->id, report.time, positionId, report.lat, report.lon,
            violation == Violation::None ? "legal" : "rule_changed");
        result.closedAlarm = open->id;
        open.reset();
    }
    if (violation != Violation::None && !open) {
        db.run("INSERT INTO alarms(org_id, vehicle_id, rule_id, rule_name, reason, started_at, "
               "start_position_id,"
               " start_lat, start_lon) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
            orgId, vehicleId, ruleId, ruleName, violationCode(violation), report.time, positionId, report.lat,
            report.lon);
        result.openedAlarm = db.lastInsertId();
    }
    tx.commit();
    return result;
}

void closeAlarmsOfRule(Db &db, int ruleId, const char *cause)
{
    closeOpenAlarms(
        db, "SELECT id, vehicle_id FROM alarms WHERE rule_id = ? AND ended_at IS NULL", ruleId, cause);
}

void closeAlarmsOfVehicle(Db &db, int vehicleId, const char *cause)
{
    closeOpenAlarms(
        db, "SELECT id, vehicle_id FROM alarms WHERE vehicle_id = ? AND ended_at IS NULL", vehicleId, cause);
}

std::int64_t openAlarmCount(Db &db)
{
    return db.scalar("SELECT count(*) FROM alarms WHERE ended_at IS NULL").value_or(0);
}

} // namespace autopool
