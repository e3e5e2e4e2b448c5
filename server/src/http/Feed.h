#pragma once
// The position feed: the OsmAnd HTTP protocol that phone trackers and GPS
// gateways speak (GET or POST /?id=..&lat=..&lon=..&timestamp=..&speed=..).
#include "domain/PositionWriter.h"
#include "domain/Tracking.h"
#include "storage/Database.h"

#include <httplib.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace autopool {

// Fixes stamped more than this ahead of the server's clock are refused: one
// from the future would stand as the vehicle's last position, and hide the
// real ones behind it, until its time came.
inline constexpr std::int64_t kMaxFutureSeconds = 60;

using FeedParams = std::multimap<std::string, std::string>;

struct FeedError {
    int status;
    std::string message;
};

// Reads a report from the query members; speed arrives in knots.
std::variant<PositionReport, FeedError> parseFeedParams(const FeedParams &params, std::int64_t now);
// "2024-05-01T08:30:00Z", with optional fraction and offset; no offset means UTC.
std::optional<std::int64_t> parseIsoTime(const std::string &text);

// Fixes are stored through writer, which outlives the server.
void installFeedRoutes(httplib::Server &server, PositionWriter &writer, bool verbose);

} // namespace autopool
