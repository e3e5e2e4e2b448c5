#pragma once
// The live map: its page, its data feed for the page's refresh, and the
// static files it loads (Leaflet from the system's libjs-leaflet, our own
// script and style), all from this server.
#include "Database.h"

#include <httplib.h>

#include <cstdint>
#include <string>

namespace autopool {

struct MapSettings {
    // Tile URL template ({z}/{x}/{y}, optional {s}); empty draws a plain grid.
    std::string tileUrl;
    std::int64_t offlineAfterSeconds = 600;
    std::string leafletDir = "/usr/share/javascript/leaflet";
};

// http(s) URL whose text is safe in a content policy and an attribute.
bool validTileUrl(const std::string &url);
// The source the content policy allows for the tiles: "https://*.example.org".
std::string tileOrigin(const std::string &url);

inline constexpr const char *kMapDataPath = "/dozuvozedu/trackweb/jsp/MapData.jsp";

// Registered before the general routes, so that the map page is served here.
void installMapRoutes(httplib::Server &server, Pool &pool, const MapSettings &settings);

std::string renderLiveMapPage(
    Db &db, const std::string &account, const std::string &password, const MapSettings &settings);
// The refresh data as JSON, or nothing for a wrong account.
std::optional<std::string> mapDataJson(Db &db, const std::string &account, const std::string &password,
    const MapSettings &settings, std::int64_t now);

} // namespace autopool
