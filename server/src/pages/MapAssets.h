#pragma once
// The live map: its page, its data for the page's refresh, and its own
// script and style; MapRoutes serves them.
#include "storage/Database.h"

#include <cstdint>
#include <optional>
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

// The content policy of the platform's signed-in pages: scripts, styles and
// data from this server only, images from it and the tile source.
std::string platformPagePolicy(const MapSettings &settings);

inline constexpr const char *kMapDataPath = "/dozuvozedu/trackweb/jsp/MapData.jsp";

// The page's own script and style.
const char *mapScript();
const char *mapStyle();

std::string renderLiveMapPage(
    Db &db, const std::string &account, const std::string &password, const MapSettings &settings);
// The refresh data as JSON, or nothing for a wrong account.
std::optional<std::string> mapDataJson(Db &db, const std::string &account, const std::string &password,
    const MapSettings &settings, std::int64_t now);

} // namespace autopool
