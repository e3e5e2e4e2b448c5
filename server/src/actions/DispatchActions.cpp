/*
 * Serves the dispatcher's two steps after approval. backNumber lists the organisation's offerable
 * cars, each with the dispatches that could clash with a waiting application. savedispatchinfo
 * assigns a car and driver to an application that is awaiting dispatch. Both take the organisation
 * from "gpsid" and pass it through requireOrg first. In the SQL, state 2 marks an application
 * waiting for dispatch and state 3 a dispatched one, the value savedispatchinfo writes.
 */
#include "actions/Actions.h"
#include "domain/Applications.h"
#include "domain/Directory.h"
#include "util/Text.h"

#include <algorithm>
#include <map>

namespace autopool {

Json::Value backNumber(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    // Each car's dispatches that a waiting application could overlap: those
    // not over before the earliest waiting start (or now), so that the form
    // can mark a clash before the dispatch is refused for it.
    std::int64_t since = nowSeconds();
    // Example: now is 1000 and the earliest waiting application starts at 800, so since becomes
    // 800 and a dispatch ending at 900 is still listed. When no value comes back, since stays at
    // now.
    if (auto earliest =
            ctx.db.scalar("SELECT min(start_at) FROM applications WHERE org_id = ? AND state = 2", gpsid))
        since = std::min(since, *earliest);
    // Dispatches are grouped by vehicle id first, so that each car row below can pick up its list
    // in memory.
    std::map<std::int64_t, Json::Value> dispatches;
    // The order by vehicle and then start time gives each car's list in time order.
    auto d = ctx.db.query("SELECT a.vehicle_id, a.id, u.name, a.start_at, a.end_at FROM applications a"
                          " JOIN users u ON u.id = a.applicant_id"
                          " WHERE a.org_id = ? AND a.state = 3 AND a.end_at >= ?"
                          " ORDER BY a.vehicle_id, a.start_at, a.id",
        gpsid, since);
    while (d.next()) {
        Json::Value use(Json::objectValue);
        use["appid"] = d.integer(1);
        use["appUser"] = d.text(2);
        use["appstartDate"] = millisText(d.int64(3));
        use["appendDate"] = millisText(d.int64(4));
        // The first use of a vehicle id makes a null entry, which is turned into an array before
        // appending.
        Json::Value &list = dispatches[d.int64(0)];
        if (list.isNull())
            list = Json::Value(Json::arrayValue);
        list.append(use);
    }
    Json::Value cars(Json::arrayValue);
    // Out of service or retired: not offered.
    auto s = ctx.db.query("SELECT v.id, v.plate, c.name FROM vehicles v LEFT JOIN car_types c"
                          " ON c.id = v.car_type_id WHERE v.org_id = ? AND v.in_pool = 1"
                          " AND v.in_service = 1 AND v.retired_at IS NULL ORDER BY v.plate",
        gpsid);
    while (s.next()) {
        Json::Value car(Json::objectValue);
        car["busid"] = s.integer(0);
        car["busNumber"] = s.text(1);
        // The LEFT JOIN leaves the type name NULL for a car without a type; it is answered as an
        // empty string.
        car["carTypeName"] = s.isNull(2) ? std::string() : s.text(2);
        auto uses = dispatches.find(s.int64(0));
        // A car with no listed dispatch still gets an empty array, so the client always finds one.
        car["dispatches"] = uses == dispatches.end() ? Json::Value(Json::arrayValue) : uses->second;
        cars.append(car);
    }
    Json::Value reply = success("查询成功");
    reply["emp"] = cars;
    return reply;
}

// The request names no dispatcher, so only the application's own state and
// the car's availability can be checked here.
Json::Value savedispatchinfo(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    AppCore app = requireApplication(ctx.db, gpsid, ctx.body.integer("appId"));
    // The applicant sent must match the stored one, which catches a form shown from an out-of-date
    // list.
    if (app.applicantId != ctx.body.integer("mpoid"))
        refuse("申请信息不符，请刷新列表");
    // The specific states are tested before the general one so that each gets its own message.
    if (app.state == Dispatched)
        refuse("该申请已派车");
    if (app.state == Withdrawn)
        refuse("该申请已由申请人撤回，不能派车");
    if (app.state != AwaitingDispatch)
        refuse("该申请尚未审批通过，不能派车");

    std::string plate = trim(ctx.body.text("disNumber"));
    if (plate.empty())
        refuse("请选择车辆");
    // The plate must name a car of this organisation that passes the same pool, service and
    // retirement filters backNumber uses.
    auto vehicle = ctx.db.scalar("SELECT id FROM vehicles WHERE org_id = ? AND plate = ?"
                                 " AND in_pool = 1 AND in_service = 1 AND retired_at IS NULL",
        gpsid, plate);
    if (!vehicle)
        refuse("车辆“" + plate + "”不存在或不可调度");
    std::string driver = trim(ctx.body.text("disDirver"));
    if (driver.empty())
        refuse("请填写司机姓名");
    checkFreeText(driver, "司机姓名", 20);
    std::string tel = trim(ctx.body.text("disTel"));
    checkFreeText(tel, "司机电话", 30);
    std::string remark = ctx.body.text("disDesc");
    checkFreeText(remark, "备注", 500);
    // Zero is accepted; only a negative time is refused.
    int dispatchedAt = ctx.body.integer("disDate");
    if (dispatchedAt < 0)
        refuse("派车时间无效");

    // Looks for another dispatched, unreturned application on the same car whose span meets this
    // one, ends included. Example: an existing use from 10 to 12 clashes with a new one from 12 to
    // 14, because 10 <= 14 and 12 >= 12. The application itself is excluded by id.
    auto busy = ctx.db.query(
        "SELECT a.id FROM applications a WHERE a.vehicle_id = ?"
        " AND a.state = 3 AND a.returned_at IS NULL AND a.id <> ? AND a.start_at <= ? AND a.end_at >= ?"
        " LIMIT 1",
        static_cast<int>(*vehicle), app.id, app.endAt, app.startAt);
    if (busy.next())
        refuse("车辆“" + plate + "”在该时段已派出，请选择其他车辆");

    // Clearing waiting_position_id takes the application out of every approver's waiting count
    // along with the move to state 3.
    ctx.db.run("UPDATE applications SET state = 3, waiting_position_id = NULL, vehicle_id = ?,"
               " driver = ?, driver_tel = ?, dispatch_remark = ?, dispatched_at = ?,"
               " updated_at = ? WHERE id = ?",
        static_cast<int>(*vehicle), driver, tel, remark, dispatchedAt, nowSeconds(), app.id);
    return success("派车成功");
}

} // namespace autopool
