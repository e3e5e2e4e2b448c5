/*
 * Lists the active drivers of the organisation in "gpsid", after requireOrg checks it, as name and
 * phone pairs in a success reply.
 */
#include "actions/Actions.h"
#include "domain/Directory.h"
#include "domain/Fleet.h"

namespace autopool {

Json::Value findDrivers(Context &ctx)
{
    int gpsid = ctx.body.integer("gpsid");
    requireOrg(ctx.db, gpsid);
    Json::Value drivers(Json::arrayValue);
    for (const auto &d : activeDrivers(ctx.db, gpsid)) {
        Json::Value item(Json::objectValue);
        item["name"] = d.name;
        item["phone"] = d.phone;
        drivers.append(item);
    }
    return success(drivers);
}

} // namespace autopool
