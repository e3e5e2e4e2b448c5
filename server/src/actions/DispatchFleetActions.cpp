// The dispatcher's fleet and an approver's record of decisions.
#include "actions/Actions.h"
#include "domain/Directory.h"
#include "domain/DispatchFleet.h"
#include "util/Text.h"

namespace autopool {

namespace {
// A time span of the request in seconds, "fromDate" to "toDate".
std::pair<std::int64_t, std::int64_t> span(const Body &body, std::int64_t longest)
{
    // Equal ends are allowed; a negative start or an end before the start is refused.
    const std::int64_t from = body.integer("fromDate");
    const std::int64_t to = body.integer("toDate");
    if (from < 0 || to < from)
        refuse("时间段无效");
    // Example: with longest 31 * 86400, a span of 31 days and one second is refused as too long.
    if (to - from > longest)
        refuse("时间段过长");
    return {from, to};
}

Json::Value carJson(const PoolCar &car)
{
    Json::Value v(Json::objectValue);
    v["busid"] = car.id;
    v["busNumber"] = car.plate;
    v["busType"] = car.carType;
    return v;
}

// The rows of a listing whose ids are in keep; with a return time, that too.
Json::Value only(const Json::Value &rows, const std::map<std::int64_t, std::int64_t> &keep)
{
    Json::Value out(Json::arrayValue);
    for (const auto &row : rows) {
        auto it = keep.find(row["appid"].asInt64());
        if (it == keep.end())
            continue;
        Json::Value r = row;
        if (it->second > 0)
            r["returnDate"] = millisText(it->second);
        out.append(r);
    }
    return out;
}
} // namespace

// Lists the applications the given user decided, each annotated with that user's latest decision
// from latestDecisions. An application with no entry there is answered unchanged.
Json::Value empReadOverAll(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    // The user must belong to the organisation in "gpsid".
    UserInfo user = requireUser(ctx.db, gpsid, ctx.body.integer("mpoid"));
    Json::Value apps = listingArray(ctx.db, AppListing::DecidedBy, gpsid, user.id);
    const auto decisions = latestDecisions(ctx.db, user.id);
    for (auto &app : apps) {
        auto it = decisions.find(app["appid"].asInt64());
        if (it == decisions.end())
            continue;
        app["readOverPoName"] = it->second.position;
        app["readOverResult"] = it->second.result;
        app["readOverDesc"] = it->second.remark;
        app["readOverDate"] = millisText(it->second.at);
    }
    Json::Value reply = success("查询成功");
    reply["emp"] = apps;
    return reply;
}

Json::Value carOutAll(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value reply = success("查询成功");
    reply["emp"] = listingArray(ctx.db, AppListing::NotReturned, gpsid, 0);
    return reply;
}

Json::Value carReturn(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    // The returning user is the session's user, or 0 when the request has no session. "mpoid" is
    // passed on as the applicant of the application.
    recordReturn(ctx.db, gpsid, ctx.body.integer("appId"), ctx.body.integer("mpoid"),
        ctx.session ? ctx.session->userId : 0, ctx.body.integer("returnDate"), ctx.body.text("appendMileage"),
        nowSeconds());
    return success("还车成功");
}

Json::Value freeCarAll(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    // At most 31 days may be asked for; freeCars also gets the current time.
    auto [from, to] = span(ctx.body, 31 * 86400);
    Json::Value cars(Json::arrayValue);
    for (const auto &car : freeCars(ctx.db, gpsid, from, to, nowSeconds()))
        cars.append(carJson(car));
    Json::Value reply = success("查询成功");
    reply["emp"] = cars;
    return reply;
}

Json::Value carSchedule(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    auto [from, to] = span(ctx.body, 31 * 86400);
    const std::int64_t now = nowSeconds();
    Json::Value cars(Json::arrayValue);
    for (const auto &car : poolCars(ctx.db, gpsid))
        cars.append(carJson(car));
    // The listings key on 32-bit seconds, as the whole protocol does.
    const int since = static_cast<int>(from);
    Json::Value reply = success("查询成功");
    reply["cars"] = cars;
    // The dispatched listing is narrowed to the applications dispatchesBetween finds for the span,
    // each carrying its return time when it has one. The waiting listing below is narrowed the
    // same way by waitingBetween.
    reply["emp"] = only(listingArray(ctx.db, AppListing::DispatchedSince, gpsid, since),
        dispatchesBetween(ctx.db, gpsid, from, to, now));
    reply["wait"] = only(listingArray(ctx.db, AppListing::AwaitingDispatchSince, gpsid, since),
        waitingBetween(ctx.db, gpsid, from, to));
    return reply;
}

} // namespace autopool
