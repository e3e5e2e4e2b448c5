#pragma once
// The position feed: the OsmAnd HTTP protocol that phone trackers and GPS
// gateways speak (GET or POST /?id=..&lat=..&lon=..&timestamp=..&speed=..).
#include "domain/Tracking.h"
#include "storage/Database.h"

#include <httplib.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace autopool {

// Fixes this far ahead of the server's clock are refused.
inline constexpr std::int64_t kMaxFutureSeconds = 600;

using FeedParams = std::multimap<std::string, std::string>;

struct FeedError {
    int status;
    std::string message;
};

// Reads a report from the query members; speed arrives in knots.
std::variant<PositionReport, FeedError> parseFeedParams(const FeedParams &params, std::int64_t now);
// "2024-05-01T08:30:00Z", with optional fraction and offset; no offset means UTC.
std::optional<std::int64_t> parseIsoTime(const std::string &text);

void installFeedRoutes(httplib::Server &server, Pool &pool, bool verbose);

} // namespace autopool
