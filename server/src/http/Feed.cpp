/*
 * Turns OsmAnd-style query parameters into a checked PositionReport and serves them on GET and
 * POST /, answering trackers with status codes they can act on. parseFeedParams checks id, key,
 * coordinates, time, speed and the optional fields in that order and returns the first error it
 * finds. The handler then hands the report to the PositionWriter, whose result picks 404, 429 or
 * 200. The error and exception handlers give each failure a short plain-text body, with 503 and
 * Retry-After when the writer is busy or the database is unavailable.
 */
#include "http/Feed.h"

#include "util/Metrics.h"
#include "util/Text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>

namespace autopool {

namespace {
// Feed speeds are knots: 10 knots is stored as 18.52 km/h.
constexpr double kKmhPerKnot = 1.852;
// Earlier fixes are a tracker's unset clock, not history.
constexpr std::int64_t kEarliestFix = 946684800; // 2000-01-01

// Tries the names in the given order, so "id" wins over "deviceid". For a repeated key, multimap
// find returns one of its values.
const std::string *param(const FeedParams &params, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        auto it = params.find(name);
        if (it != params.end())
            return &it->second;
    }
    return nullptr;
}

// from_chars refuses a leading '+', so it is skipped here. The whole trimmed text must parse, and
// NaN and infinity are refused: " +12.5 " gives 12.5, "12.5x" gives nothing. Text over 32
// characters is refused outright.
std::optional<double> number(const std::string &text)
{
    std::string t = trim(text);
    if (t.empty() || t.size() > 32)
        return std::nullopt;
    const char *begin = t.data();
    if (*begin == '+')
        ++begin;
    double v = 0;
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reads exactly count digits starting at `at`. Running past the end or meeting a non-digit clears
// ok and returns 0; ok is never set back to true, so callers check it once after several reads.
int digits(const std::string &s, std::size_t at, std::size_t count, bool &ok)
{
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}
} // namespace

std::optional<std::int64_t> parseIsoTime(const std::string &text)
{
    const std::string &s = text;
    bool ok = true;
    // YYYY-MM-DDTHH:MM:SS
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    // The fields are in the form timegm wants, with years counted from 1900 and months from 0.
    std::tm tm {};
    tm.tm_year = digits(s, 0, 4, ok) - 1900;
    tm.tm_mon = digits(s, 5, 2, ok) - 1;
    tm.tm_mday = digits(s, 8, 2, ok);
    tm.tm_hour = digits(s, 11, 2, ok);
    tm.tm_min = digits(s, 14, 2, ok);
    tm.tm_sec = digits(s, 17, 2, ok);
    // The day may be up to 31 in any month, and second 60 is allowed for a leap second. timegm
    // normalises, so "02-30" becomes a date in March.
    if (!ok || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::size_t i = 19;
    // A fraction is skipped, not used: ":00.75Z" gives the same second as ":00Z". A dot with no
    // digits after it is refused.
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (i < s.size()) {
        char sign = s[i];
        // An unencoded '+' in a query arrives as a space.
        if (sign == 'Z' && i + 1 == s.size()) {
            ++i;
        } else if (sign == '+' || sign == '-' || sign == ' ') {
            // The offset must be HHMM or HH:MM; a bare HH fails the second digits read. "+0530"
            // and "+05:30" both give 19800 seconds.
            ++i;
            int hh = digits(s, i, 2, ok);
            i += 2;
            if (i < s.size() && s[i] == ':')
                ++i;
            int mm = digits(s, i, 2, ok);
            i += 2;
            if (!ok || i != s.size() || hh > 14 || mm > 59)
                return std::nullopt;
            // A space stands for '+'; only '-' makes the offset negative.
            offset = (hh * 60 + mm) * 60 * (sign == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (i != s.size())
        return std::nullopt;
    // timegm reads tm as UTC, and the offset is then taken away: 08:30+02:00 gives 06:30 UTC.
    std::time_t t = timegm(&tm);
    if (t == -1)
        return std::nullopt;
    return std::int64_t(t) - offset;
}

std::variant<PositionReport, FeedError> parseFeedParams(const FeedParams &params, std::int64_t now)
{
    PositionReport r;
    const std::string *id = param(params, {"id", "deviceid"});
    // An empty id is answered as missing, not as malformed.
    if (!id || id->empty())
        return FeedError {400, "missing device id"};
    if (!validDeviceId(*id))
        return FeedError {400, "malformed device id"};
    r.device = *id;
    // A key over 256 characters is dropped, so the report goes on without a key.
    if (const std::string *key = param(params, {"key"}); key && key->size() <= 256)
        r.key = *key;

    const std::string *lat = param(params, {"lat"});
    const std::string *lon = param(params, {"lon"});
    if (!lat || !lon)
        return FeedError {400, "missing lat or lon"};
    auto latValue = number(*lat), lonValue = number(*lon);
    if (!latValue || !lonValue)
        return FeedError {400, "lat and lon must be numbers"};
    if (*latValue < -90 || *latValue > 90 || *lonValue < -180 || *lonValue > 180)
        return FeedError {400, "lat or lon out of range"};
    r.lat = *latValue;
    r.lon = *lonValue;

    // With no timestamp parameter the fix takes the server's time.
    r.time = now;
    if (const std::string *ts = param(params, {"timestamp"})) {
        // The text is tried as a number first, then as ISO 8601.
        if (auto seconds = number(*ts)) {
            // Large values are milliseconds, as some gateways send them.
            double s = *seconds >= 1e12 ? *seconds / 1000 : *seconds;
            // The upper bound of 1e11 keeps the cast to int64 in range.
            if (s < double(kEarliestFix) || s > 1e11)
                return FeedError {400, "timestamp out of range"};
            r.time = static_cast<std::int64_t>(s);
        } else if (auto iso = parseIsoTime(trim(*ts))) {
            r.time = *iso;
        } else {
            return FeedError {400, "timestamp must be seconds or ISO 8601"};
        }
        // Checked again here because ISO times pass no lower bound of their own.
        if (r.time < kEarliestFix)
            return FeedError {400, "timestamp out of range"};
    }
    if (r.time > now + kMaxFutureSeconds)
        return FeedError {400, "timestamp in the future"};

    if (const std::string *speed = param(params, {"speed"})) {
        auto knots = number(*speed);
        // A value is required once the parameter is present, so an empty speed is an error, up to
        // 1000 knots.
        if (!knots || *knots < 0 || *knots > 1000)
            return FeedError {400, "speed must be a number of knots"};
        r.speedKmh = *knots * kKmhPerKnot;
    }
    // Each optional field has its accepted names, its target and an inclusive range. An empty
    // value counts as absent, unlike speed.
    struct Optional {
        std::initializer_list<const char *> names;
        std::optional<double> *out;
        double min, max;
    };
    for (const Optional &o : {Optional {{"bearing", "heading"}, &r.bearing, 0, 360},
             Optional {{"altitude"}, &r.altitude, -20000, 100000},
             Optional {{"accuracy"}, &r.accuracy, 0, 1e7}}) {
        const std::string *text = param(params, o.names);
        if (!text || text->empty())
            continue;
        auto v = number(*text);
        if (!v || *v < o.min || *v > o.max)
            return FeedError {400, std::string(*o.names.begin()) + " is not valid"};
        *o.out = *v;
    }
    return r;
}

void installFeedRoutes(httplib::Server &server, PositionWriter &writer, bool verbose)
{
    // 16 KiB bodies and ten-second reads and writes are enough for a single fix in its query or
    // body.
    server.set_payload_max_length(16 * 1024);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // Trackers and gateways keep one connection open and report over it;
    // one idle for longer reconnects, which costs little.
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100000);
    server.set_tcp_nodelay(true);
    auto handle = [&writer](const httplib::Request &req, httplib::Response &res) {
        // The milliseconds feed the writer's per-vehicle interval check; the same time in seconds,
        // rounded down, feeds the timestamp checks.
        const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        auto parsed = parseFeedParams(req.params, nowMs / 1000);
        if (auto *error = std::get_if<FeedError>(&parsed)) {
            // A request that cannot be parsed is counted like one from an unknown device.
            metrics().feedPosition(false);
            res.status = error->status;
            res.set_content(error->message + "\n", "text/plain; charset=utf-8");
            return;
        }
        // Answered once the fix is committed.
        std::optional<FeedResult> stored = writer.store(std::get<PositionReport>(parsed), nowMs);
        // No result means the writer could not take the fix now, so the tracker is told to retry
        // after a second.
        if (!stored) {
            res.status = 503;
            res.set_header("Retry-After", "1");
            res.set_content("busy, try again\n", "text/plain; charset=utf-8");
            return;
        }
        const FeedResult &result = *stored;
        metrics().feedPosition(result.knownDevice);
        // This also covers a known device whose key is missing or wrong, so both get the same
        // answer.
        if (!result.knownDevice) {
            res.status = 404;
            res.set_content("unknown device\n", "text/plain; charset=utf-8");
            return;
        }
        if (result.tooSoon) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            res.set_content("too many fixes for this vehicle\n", "text/plain; charset=utf-8");
            return;
        }
        // The body stays empty; the status alone tells the tracker the fix was stored.
        res.status = 200;
    };
    server.Get("/", handle);
    server.Post("/", handle);
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // A body is filled in only when none was set, so the handlers' own messages stay.
        if (res.body.empty())
            res.set_content(res.status == 400 ? "bad request\n"
                    : res.status == 404       ? "not found\n"
                                              : "refused\n",
                "text/plain; charset=utf-8");
    });
    // DbUnavailable becomes 503 with a five-second retry. Any other exception is logged without
    // its request and answered with 500, and so is an unknown throw, which is not logged.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const DbUnavailable &e) {
            std::cerr << "feed: " << e.what() << std::endl;
            res.status = 503;
            res.set_header("Retry-After", "5");
            res.set_content("database unavailable\n", "text/plain; charset=utf-8");
            return;
        } catch (const std::exception &e) {
            std::cerr << "feed: " << e.what() << std::endl;
        } catch (...) {
        }
        res.status = 500;
        res.set_content("server error\n", "text/plain; charset=utf-8");
    });
    if (verbose) {
        // Path and status only: the query carries positions of people's cars.
        server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            std::cerr << "feed " << req.method << " " << req.path << " " << res.status << "\n";
        });
    }
}

} // namespace autopool
