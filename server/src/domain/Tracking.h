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
};

struct FeedResult {
    bool knownDevice = false;
    bool latest = false; // moved the vehicle's last position
    std::optional<std::int64_t> openedAlarm;
    std::optional<std::int64_t> closedAlarm;
};

// Stores the position, moves the last position and opens or closes the
// vehicle's alarm, all in one transaction.
FeedResult acceptPosition(Db &db, const PositionReport &report, std::int64_t receivedAt);

// Closes open alarms where a rule no longer applies; the end is the vehicle's
// last known position. Call inside the caller's transaction.
void closeAlarmsOfRule(Db &db, int ruleId, const char *cause);
void closeAlarmsOfVehicle(Db &db, int vehicleId, const char *cause);
// Alarms not yet closed, of every organisation.
std::int64_t openAlarmCount(Db &db);

} // namespace autopool
