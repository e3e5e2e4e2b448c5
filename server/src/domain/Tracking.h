#pragma once
// Position history, last positions and illegal-driving alarms; their tables
// are part of the schema (Schema.cpp).
#include "storage/Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace autopool {

// Device identifiers travel in URLs: letters, digits, '.', '-', '_', 1 to 64 of them.
bool validDeviceId(const std::string &id);

struct PositionReport {
    std::string device;
    double lat = 0, lon = 0;
    std::int64_t time = 0; // seconds since 1970, UTC
    // Absent: derived from the distance to the vehicle's previous fix.
    std::optional<double> speedKmh;
    std::optional<double> bearing, altitude, accuracy;
    // The tracker's key as it came; empty: none.
    std::string key;
};

struct FeedResult {
    // False also for a known device whose key is missing or wrong: the
    // caller answers both alike, so that device ids cannot be probed.
    bool knownDevice = false;
    // Within the vehicle's least interval after its last stored fix: not stored.
    bool tooSoon = false;
    bool latest = false; // moved the vehicle's last position
    std::optional<std::int64_t> openedAlarm;
    std::optional<std::int64_t> closedAlarm;
};

// A vehicle's fixes are stored at most one per this many milliseconds of arrival.
inline constexpr std::int64_t kMinFixIntervalMs = 1000;

// Stores the position, moves the last position and opens or closes the
// vehicle's alarm, all in one transaction. receivedAtMs is the server's
// clock when the fix came.
FeedResult acceptPosition(Db &db, const PositionReport &report, std::int64_t receivedAtMs,
    std::int64_t minIntervalMs = kMinFixIntervalMs);
// The same inside the caller's write transaction; a fix not stored leaves no trace.
FeedResult acceptPositionIn(Db &db, const PositionReport &report, std::int64_t receivedAtMs,
    std::int64_t minIntervalMs = kMinFixIntervalMs);

// One small step of pruning the position history: among the `limit`
// positions after afterId (in the order they were stored), those received
// before `before` (seconds) go, except the ones an alarm points at; the step
// stops at the first newer one. Inside the caller's write transaction.
struct PruneStep {
    std::int64_t lastId = 0; // where the next step starts
    int deleted = 0;
    bool done = false; // a newer position or the end was reached
};
PruneStep prunePositions(Db &db, std::int64_t before, std::int64_t afterId, int limit);

// What a vehicle's tracker is set up with. The key is kept only as its
// hash: this is the one time it can be shown.
struct TrackerCredentials {
    std::string deviceId;
    std::string key;
};
// Gives the vehicle's tracker a key, and a new device id unless one is
// given; from then on its fixes count only with the key. Inside the caller's
// write transaction. Throws DbError for an unknown vehicle or a device id
// that is malformed or another vehicle's.
TrackerCredentials issueTrackerCredentials(Db &db, int vehicleId, const std::string &deviceId = {});

// Closes open alarms where a rule no longer applies; the end is the vehicle's
// last known position. Call inside the caller's transaction.
void closeAlarmsOfRule(Db &db, int ruleId, const char *cause);
void closeAlarmsOfVehicle(Db &db, int vehicleId, const char *cause);
// Alarms not yet closed, of every organisation.
std::int64_t openAlarmCount(Db &db);

} // namespace autopool
