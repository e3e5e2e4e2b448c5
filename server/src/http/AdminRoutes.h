#pragma once
// The routes of the platform's administration page: the page, its script
// and style, its sign-in, its requests and its CSV exports.
#include "actions/PlatformAdmin.h"
#include "pages/MapAssets.h"

#include <httplib.h>

#include <set>
#include <string>

namespace autopool {

// Registered before the general routes, like the map's.
void installAdminRoutes(httplib::Server &server, PlatformAdmin &admin, const MapSettings &settings,
    const std::set<std::string> &trustedProxies);

} // namespace autopool
