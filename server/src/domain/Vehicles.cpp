/*
 * Loads an organisation's active vehicles in one joined query, with car type, rule and last
 * position, and turns each into short texts for its state and position. A vehicle without a rule
 * gets rule id 0 and an empty name, and one with no car type gets an empty type name.
 */
#include "domain/Vehicles.h"

#include "util/Text.h"

#include <cstdio>

namespace autopool {

std::string VehicleView::stateText() const
{
    // Checked in this order: offline first, then parked, which moving() decides by a speed over
    // 0.5, so 0.4 km/h shows as parked.
    if (!online)
        return "离线";
    if (!moving())
        return "停车";
    char buf[48];
    // The speed is rounded to whole km/h: 42.6 prints as 43.
    std::snprintf(buf, sizeof buf, "行驶中 %.0f km/h", speedKmh);
    return buf;
}

std::string VehicleView::positionText() const
{
    // Both coordinates must be set; loadVehicles sets them together or not at all.
    if (!lon || !lat)
        return "暂无定位";
    char buf[96];
    // Each sign becomes a hemisphere word and the number its absolute value, to five places: lon
    // -3.7 prints as the western word with 3.70000.
    std::snprintf(buf, sizeof buf, "%s%.5f, %s%.5f", *lon >= 0 ? "东经" : "西经", *lon >= 0 ? *lon : -*lon,
        *lat >= 0 ? "北纬" : "南纬", *lat >= 0 ? *lat : -*lat);
    std::string text = buf;
    if (reportedAt)
        text += "（" + formatLocalTime(*reportedAt) + "）";
    return text;
}

std::vector<VehicleView> loadVehicles(Db &db, int orgId)
{
    std::vector<VehicleView> out;
    auto s = db.query("SELECT v.id, v.plate, coalesce(ct.name, ''), coalesce(v.rule_id, 0),"
                      " coalesce(r.name, ''), v.online, v.speed_kmh, v.lon, v.lat, v.reported_at,"
                      " v.purchase_date, v.insurance_until"
                      " FROM vehicles v LEFT JOIN car_types ct ON ct.id = v.car_type_id"
                      " LEFT JOIN rules r ON r.id = v.rule_id WHERE v.org_id = ? AND v.retired_at IS NULL"
                      " ORDER BY v.plate",
        orgId);
    while (s.next()) {
        VehicleView v;
        v.id = s.integer(0);
        v.plate = s.text(1);
        v.carType = s.text(2);
        v.ruleId = s.integer(3);
        v.ruleName = s.text(4);
        v.online = s.integer(5) != 0;
        v.speedKmh = s.real(6);
        // A position counts only when both columns are set, so one null leaves both optionals
        // empty.
        if (!s.isNull(7) && !s.isNull(8)) {
            v.lon = s.real(7);
            v.lat = s.real(8);
        }
        if (!s.isNull(9))
            v.reportedAt = s.int64(9);
        v.purchaseDate = s.text(10);
        v.insuranceUntil = s.text(11);
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace autopool
