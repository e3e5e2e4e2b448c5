#pragma once
// Vehicles with their last reported position, as the binding page and the map show them.
#include "storage/Database.h"

#include <optional>
#include <string>
#include <vector>

namespace autopool {

struct VehicleView {
    int id = 0;
    std::string plate;
    std::string carType;
    std::string purchaseDate, insuranceUntil; // "YYYY-MM-DD" or empty
    int ruleId = 0; // 0: bound to no rule
    std::string ruleName;
    bool online = false;
    double speedKmh = 0;
    std::optional<double> lon, lat;
    std::optional<std::int64_t> reportedAt;

    bool moving() const { return online && speedKmh > 0.5; }
    std::string stateText() const;
    std::string positionText() const;
};

// The organisation's vehicles, retired ones left out.
std::vector<VehicleView> loadVehicles(Db &db, int orgId);

} // namespace autopool
