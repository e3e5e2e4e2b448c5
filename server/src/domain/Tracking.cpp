/*
 * Accepts position fixes from trackers and keeps each vehicle's last position and its single open
 * alarm in step with its rule. acceptPositionIn finds the vehicle by device id, checks the
 * optional tracker key and drops fixes arriving too soon. It then stores every accepted fix in the
 * history, and only the newest one updates the vehicle and its alarm. acceptPosition wraps the
 * same work in a transaction of its own, while a caller batching several fixes calls
 * acceptPositionIn inside its own transaction. The file also prunes old history in steps, issues
 * tracker credentials, closes alarms when a rule or vehicle changes, and counts open alarms.
 */
#include "domain/Tracking.h"

#include "domain/RuleCheck.h"
#include "util/Password.h"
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

std::optional<RuleLimits> loadRule(Db &db, int ruleId, std::string &name)
{
    auto s =
        db.query("SELECT r.weekdays, r.begin_hour, r.end_hour, r.holidays, f.lat, f.lon, f.radius_m, r.name"
                 " FROM rules r LEFT JOIN fences f ON f.id = r.fence_id WHERE r.id = ?",
            ruleId);
    if (!s.next())
        return std::nullopt;
    RuleLimits rule;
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
        // Open alarms are gathered first and the reading statement is finished, before any alarm
        // is updated.
        auto s = db.query(selectSql, id);
        while (s.next())
            open.emplace_back(s.int64(0), s.integer(1));
    }
    std::int64_t now = nowSeconds();
    for (auto [alarmId, vehicleId] : open) {
        auto s = db.query("SELECT lat, lon FROM vehicles WHERE id = ?", vehicleId);
        // A vehicle that is not found closes its alarm at 0, 0.
        double lat = 0, lon = 0;
        if (s.next()) {
            lat = s.real(0);
            lon = s.real(1);
        }
        // Closed at the current time with no end position, because no fix caused the close.
        closeAlarm(db, alarmId, now, std::nullopt, lat, lon, cause);
    }
}
} // namespace

bool validDeviceId(const std::string &id)
{
    // Between 1 and 64 ASCII letters, digits, '.', '-' or '_'.
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_';
    });
}

FeedResult acceptPosition(
    Db &db, const PositionReport &report, std::int64_t receivedAtMs, std::int64_t minIntervalMs)
{
    Transaction tx(db, true);
    FeedResult result = acceptPositionIn(db, report, receivedAtMs, minIntervalMs);
    tx.commit();
    return result;
}

FeedResult acceptPositionIn(
    Db &db, const PositionReport &report, std::int64_t receivedAtMs, std::int64_t minIntervalMs)
{
    FeedResult result;
    const std::int64_t receivedAt = receivedAtMs / 1000;
    int vehicleId = 0, orgId = 0, ruleId = 0;
    std::optional<std::int64_t> lastFix, lastReceivedMs;
    std::optional<double> lastLat, lastLon;
    {
        auto s =
            db.query("SELECT id, org_id, coalesce(rule_id, 0), reported_at, lat, lon,"
                     " coalesce(tracker_key_hash, ''), fix_received_ms FROM vehicles WHERE device_id = ?",
                report.device);
        if (!s.next())
            return result;
        // A vehicle with a key takes no fix without it, and says no more than for an unknown id.
        std::string_view keyHash = s.textView(6);
        // The key sent is hashed and compared with the stored hash; a vehicle without a hash
        // accepts any key.
        if (!keyHash.empty() && !sameSecret(sha256Hex(report.key), keyHash))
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
        if (!s.isNull(7))
            lastReceivedMs = s.int64(7);
    }
    result.knownDevice = true;
    // A clock set back lets the next fix through rather than none for a while.
    if (minIntervalMs > 0 && lastReceivedMs && receivedAtMs >= *lastReceivedMs &&
        receivedAtMs - *lastReceivedMs < minIntervalMs) {
        result.tooSoon = true;
        return result;
    }
    // Only accepted fixes move the receipt mark, so a dropped fix does not push the next one back.
    db.run("UPDATE vehicles SET fix_received_ms = ? WHERE id = ?", receivedAtMs, vehicleId);
    // Trackers that send no speed are judged by the distance covered since their last fix.
    double speedKmh = report.speedKmh.value_or(0);
    // The fix must be strictly newer than the last one, which avoids dividing by zero or a
    // negative time. For example, 100 m in 10 s gives 100 / 10 * 3.6 = 36 km/h.
    if (!report.speedKmh && lastFix && lastLat && report.time > *lastFix)
        speedKmh =
            distanceMetres(*lastLat, *lastLon, report.lat, report.lon) / double(report.time - *lastFix) * 3.6;
    db.run("INSERT INTO vehicle_positions(vehicle_id, fix_time, lat, lon, speed_kmh, bearing, altitude,"
           " accuracy, received_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        vehicleId, report.time, report.lat, report.lon, speedKmh, report.bearing, report.altitude,
        report.accuracy, receivedAt);
    std::int64_t positionId = db.lastInsertId();

    // A late fix goes into the history only: the last position and the alarm
    // state follow the newest fix.
    result.latest = !lastFix || report.time >= *lastFix;
    if (!result.latest)
        return result;
    db.run("UPDATE vehicles SET lat = ?, lon = ?, speed_kmh = ?, online = 1, reported_at = ? WHERE id = ?",
        report.lat, report.lon, speedKmh, report.time, vehicleId);

    Violation violation = Violation::None;
    std::string ruleName;
    if (ruleId != 0) {
        // A rule that no longer loads gives no violation, so an open alarm is closed as legal.
        if (auto rule = loadRule(db, ruleId, ruleName))
            violation = checkPosition(*rule, localTimeOf(report.time), report.lat, report.lon, speedKmh);
    }
    auto open = openAlarm(db, vehicleId);
    // An open alarm ends when the position is legal or the vehicle's rule differs from the
    // alarm's. A different violation under the same rule keeps the existing alarm.
    if (open && (violation == Violation::None || open->ruleId != ruleId)) {
        closeAlarm(db, open->id, report.time, positionId, report.lat, report.lon,
            violation == Violation::None ? "legal" : "rule_changed");
        result.closedAlarm = open->id;
        open.reset();
    }
    // At most one open alarm per vehicle: a new one opens only when none is left open.
    if (violation != Violation::None && !open) {
        db.run("INSERT INTO alarms(org_id, vehicle_id, rule_id, rule_name, reason, started_at, "
               "start_position_id,"
               " start_lat, start_lon) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
            orgId, vehicleId, ruleId, ruleName, violationCode(violation), report.time, positionId, report.lat,
            report.lon);
        result.openedAlarm = db.lastInsertId();
    }
    return result;
}

PruneStep prunePositions(Db &db, std::int64_t before, std::int64_t afterId, int limit)
{
    PruneStep step;
    step.lastId = afterId;
    int scanned = 0;
    {
        // Scans at most limit rows in id order from the last step's position.
        auto s = db.query(
            "SELECT id, received_at FROM vehicle_positions WHERE id > ? ORDER BY id LIMIT ?", afterId, limit);
        while (s.next()) {
            ++scanned;
            // Stored in the order received: the rest are newer still.
            if (s.int64(1) >= before) {
                step.done = true;
                break;
            }
            // lastId advances only over rows older than the cut-off, so the delete below never
            // passes the first newer row.
            step.lastId = s.int64(0);
        }
    }
    // A short page means the table's end was reached. For example, limit 500 over rows 1–500 that
    // are all old gives lastId 500 and not done, and the next step starts after 500.
    step.done = step.done || scanned < limit;
    if (step.lastId > afterId)
        step.deleted =
            db.run("DELETE FROM vehicle_positions WHERE id > ? AND id <= ? AND received_at < ?"
                   " AND NOT EXISTS (SELECT 1 FROM alarms a WHERE a.start_position_id = vehicle_positions.id)"
                   " AND NOT EXISTS (SELECT 1 FROM alarms a WHERE a.end_position_id = vehicle_positions.id)",
                afterId, step.lastId, before);
    return step;
}

TrackerCredentials issueTrackerCredentials(Db &db, int vehicleId, const std::string &deviceId)
{
    // An empty device id gets a generated one with the "trk-" prefix. The key is random, only its
    // SHA-256 hash is stored, and the plain key exists only in the returned value.
    TrackerCredentials made {deviceId.empty() ? "trk-" + randomHex(8) : deviceId, randomHex(32)};
    if (!validDeviceId(made.deviceId))
        throw DbError("malformed device id");
    // The vehicle's own row is excluded, so reissuing its current device id succeeds.
    if (db.scalar("SELECT 1 FROM vehicles WHERE device_id = ? AND id <> ?", made.deviceId, vehicleId))
        throw DbError("device id " + made.deviceId + " belongs to another vehicle");
    // Exactly one row must change; any other count means the vehicle id does not exist.
    if (db.run("UPDATE vehicles SET device_id = ?, tracker_key_hash = ? WHERE id = ?", made.deviceId,
            sha256Hex(made.key), vehicleId) != 1)
        throw DbError("no vehicle " + std::to_string(vehicleId));
    return made;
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
    // No value counts as 0.
    return db.scalar("SELECT count(*) FROM alarms WHERE ended_at IS NULL").value_or(0);
}

} // namespace autopool
