#pragma once
// The live map's routes: its page, its refresh data, and the static files it
// loads (Leaflet from the system's libjs-leaflet, our own script and style),
// all from this server.
#include "actions/Service.h"
#include "pages/MapAssets.h"
#include "storage/Database.h"

#include <httplib.h>

#include <set>
#include <string>

namespace autopool {

// Registered before the general routes, so that the map page is served here.
// The platform account in the page's address is checked through service, so
// that guessing it is slowed as sign-in is.
void installMapRoutes(httplib::Server &server, Pool &pool, const MapSettings &settings, Service &service,
    const std::set<std::string> &trustedProxies);

} // namespace autopool
