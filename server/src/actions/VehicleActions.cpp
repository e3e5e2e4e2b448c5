/*
 * Serves one organisation's parking lots, fences and vehicles to the page, and rebinds vehicles to
 * rules. Each reader first checks the organisation with requireOrg and then lists rows in id
 * order. Note that findlableESB returns a bare array while backfencedata wraps its array in
 * success. bindingBusRule checks every submitted change through readChanges before any update
 * runs. It then nets the adds against the removals per vehicle and rule, and writes only the net
 * result. It closes a vehicle's alarms whenever its binding actually changes.
 */
#include "actions/Actions.h"
#include "domain/Directory.h"
#include "domain/Tracking.h"
#include "domain/Vehicles.h"

#include <map>

namespace autopool {

Json::Value findlableESB(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    // The organisation is checked before any query, so an unknown gpsid fails rather than
    // returning an empty list.
    requireOrg(ctx.db, gpsid);
    Json::Value lots(Json::arrayValue);
    auto s = ctx.db.query("SELECT id, title FROM parking_lots WHERE org_id = ? ORDER BY id", gpsid);
    while (s.next()) {
        Json::Value lot(Json::objectValue);
        // Lot ids are sent as strings, unlike the numeric fence and vehicle ids below.
        lot["markId"] = std::to_string(s.integer(0));
        lot["title"] = s.text(1);
        lots.append(lot);
    }
    return lots;
}

Json::Value backfencedata(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value fences(Json::arrayValue);
    auto s = ctx.db.query("SELECT id, name FROM fences WHERE org_id = ? ORDER BY id", gpsid);
    while (s.next()) {
        Json::Value fence(Json::objectValue);
        fence["id"] = s.integer(0);
        fence["name"] = s.text(1);
        fences.append(fence);
    }
    return success(fences);
}

Json::Value getESB(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    ctx.body.integer("ruleId");
    requireOrg(ctx.db, gpsid);
    Json::Value list(Json::arrayValue);
    for (const auto &v : loadVehicles(ctx.db, gpsid)) {
        Json::Value item(Json::objectValue);
        item["id"] = v.id;
        item["name"] = v.plate;
        item["state"] = v.stateText();
        item["info"] = v.positionText();
        item["ruleId"] = v.ruleId;
        item["buyDate"] = v.purchaseDate;
        item["insuranceDate"] = v.insuranceUntil;
        list.append(item);
    }
    return list;
}

namespace {
// One vehicle–rule pair from the page, already checked against the database.
struct Change {
    int vehicleId;
    int ruleId;
};

// Checks one change object against the database; all of them must hold
// before anything is written.
Change readChange(Db &db, const Json::Value &item)
{
    if (!item.isObject())
        badRequest("绑定变更应为对象");
    Body b(item);
    int vehicleId = b.integer("vehId");
    std::string plate = b.text("vehNum");
    int ruleId = b.integer("ruleId");
    int gpsid = b.integer("gpsid");
    // The vehicle must belong to the named organisation. Its stored plate must also equal the one
    // the page sent, which detects a list that has gone stale.
    auto s = db.query("SELECT plate, retired_at FROM vehicles WHERE id = ? AND org_id = ?", vehicleId, gpsid);
    if (!s.next())
        refuse("车辆“" + plate + "”不存在");
    if (s.text(0) != plate)
        refuse("车辆信息不符，请刷新列表");
    // A non-null retired_at marks a retired vehicle, which cannot be bound or released.
    if (!s.isNull(1))
        refuse("车辆“" + plate + "”已报废，请刷新列表");
    // The rule must belong to the same organisation as the vehicle.
    if (!db.scalar("SELECT 1 FROM rules WHERE id = ? AND org_id = ?", ruleId, gpsid))
        refuse("规则不存在，请刷新列表");
    return Change {vehicleId, ruleId};
}

std::vector<Change> readChanges(Db &db, const Body &body, const char *member)
{
    std::vector<Change> out;
    const Json::Value &list = body.member(member);
    // A null or absent member counts as no changes, so a page may send only add or only del.
    if (list.isNull())
        return out;
    if (!list.isArray())
        badRequest(std::string("成员 ") + member + " 应为数组或 null");
    // The cap is per member, so one request may carry up to 10000 adds and 10000 removals.
    if (list.size() > 10000)
        refuse("一次提交的车辆过多");
    for (const auto &item : list)
        out.push_back(readChange(db, item));
    return out;
}
} // namespace

Json::Value bindingBusRule(Context &ctx)
{
    auto adds = readChanges(ctx.db, ctx.body, "add");
    auto dels = readChanges(ctx.db, ctx.body, "del");
    if (adds.empty() && dels.empty())
        refuse("没有需要提交的绑定变更");

    // A vehicle both bound and released under the same rule was flipped back
    // and forth on the page: the two cancel out.
    std::map<std::pair<int, int>, int> net;
    // Example: adding (vehicle 5, rule 2) twice and removing it once nets +1, so the vehicle is
    // bound; one add and one removal nets 0, and nothing is written.
    for (const auto &c : adds)
        net[{c.vehicleId, c.ruleId}] += 1;
    for (const auto &c : dels)
        net[{c.vehicleId, c.ruleId}] -= 1;
    int bound = 0, released = 0;
    for (const auto &[key, balance] : net) {
        auto [vehicleId, ruleId] = key;
        if (balance > 0) {
            // A vehicle already on this rule matches no row, so changed is 0 and its alarms stay
            // open.
            int changed = ctx.db.run("UPDATE vehicles SET rule_id = ? WHERE id = ? AND"
                                     " (rule_id IS NULL OR rule_id <> ?)",
                ruleId, vehicleId, ruleId);
            if (changed)
                closeAlarmsOfVehicle(ctx.db, vehicleId, "rule_changed");
            // The counts reported to the user include only rows that actually changed.
            bound += changed;
        } else if (balance < 0) {
            // Only a binding to this very rule is released; a newer one stays.
            int changed = ctx.db.run(
                "UPDATE vehicles SET rule_id = NULL WHERE id = ? AND rule_id = ?", vehicleId, ruleId);
            if (changed)
                closeAlarmsOfVehicle(ctx.db, vehicleId, "unbound");
            released += changed;
        }
    }
    return success(
        "提交成功：绑定 " + std::to_string(bound) + " 辆，解除绑定 " + std::to_string(released) + " 辆");
}

} // namespace autopool
