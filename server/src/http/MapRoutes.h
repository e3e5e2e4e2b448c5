#pragma once
// The live map's routes: its page, its refresh data, and the static files it
// loads (Leaflet from the system's libjs-leaflet, our own script and style),
// all from this server.
#include "pages/MapAssets.h"
#include "storage/Database.h"

#include <httplib.h>

namespace autopool {

// Registered before the general routes, so that the map page is served here.
void installMapRoutes(httplib::Server &server, Pool &pool, const MapSettings &settings);

} // namespace autopool
