// autopool-sim: drives the demo vehicles along looping routes and reports
// their positions to the server's feed in the OsmAnd protocol.
#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A coordinate in degrees, latitude first, as each pair in the routes file gives it.
struct Point {
    double lat, lon;
};
// One vehicle's closed loop: the last point joins back to the first, and travelled grows without
// bound because along() wraps it with fmod.
struct Route {
    std::string device;
    double speedKmh = 0;
    std::vector<Point> points;
    double travelled = 0; // metres along the loop
};

// Written from the SIGINT/SIGTERM handlers and polled by the report loop and its sleep; it is an
// atomic so the handler's write reaches the main loop.
std::atomic<bool> stopping {false};

// Equirectangular approximation: the longitude difference is shrunk by the cosine of the mean
// latitude, then the planar distance in radians is scaled by the Earth's mean radius in metres, so
// one degree of latitude gives about 111195 m.
double metres(const Point &a, const Point &b)
{
    constexpr double kRad = M_PI / 180.0;
    double x = (b.lon - a.lon) * kRad * std::cos((a.lat + b.lat) / 2 * kRad);
    double y = (b.lat - a.lat) * kRad;
    return std::sqrt(x * x + y * y) * 6371008.8;
}

// Position and bearing after `travelled` metres around the closed loop.
Point along(const Route &r, double travelled, double &bearing)
{
    bearing = 0;
    // Reached with at least one point, since readRoutes rejects empty routes; a single point stays
    // put with bearing 0.
    if (r.points.size() < 2)
        return r.points.front();
    // The loop length includes the closing leg from the last point back to the first.
    double loop = 0;
    for (std::size_t i = 0; i < r.points.size(); ++i)
        loop += metres(r.points[i], r.points[(i + 1) % r.points.size()]);
    // Example: a 1000 m loop with 2300 m travelled gives d = 300, so the walk below stops inside
    // the leg that covers metre 300.
    double d = std::fmod(travelled, loop);
    // The index wraps, and d shrinks by each leg it passes, so the walk ends within one lap.
    for (std::size_t i = 0;; i = (i + 1) % r.points.size()) {
        const Point &a = r.points[i];
        const Point &b = r.points[(i + 1) % r.points.size()];
        double leg = metres(a, b);
        // Zero-length legs from repeated points stop here with f = 0 instead of dividing by zero.
        if (d <= leg || leg == 0) {
            double f = leg == 0 ? 0 : d / leg;
            // atan2(east, north) in degrees, shifted into [0, 360): due east gives 90, due west
            // gives -90 + 360 = 270.
            bearing = std::fmod(
                std::atan2((b.lon - a.lon) * std::cos(a.lat * M_PI / 180), b.lat - a.lat) * 180 / M_PI + 360,
                360);
            // Linear interpolation in degrees between the leg's ends, f being the fraction of the
            // leg already covered.
            return {a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f};
        }
        d -= leg;
    }
}

// Reads {"routes":[{"device":…,"speedKmh":…,"points":[[lat,lon],…]}]}; jsoncpp reads missing
// fields as empty or zero, so only a missing device or point list is rejected, and one bad route
// aborts the whole file.
std::vector<Route> readRoutes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    // errors holds the parser's message, and stays empty when the file could not be opened at all.
    if (!in || !Json::parseFromStream(builder, in, &root, &errors))
        throw std::runtime_error("cannot read " + path + " " + errors);
    std::vector<Route> routes;
    for (const auto &r : root["routes"]) {
        Route route;
        route.device = r["device"].asString();
        route.speedKmh = r["speedKmh"].asDouble();
        for (const auto &p : r["points"])
            route.points.push_back({p[0].asDouble(), p[1].asDouble()});
        if (route.device.empty() || route.points.empty())
            throw std::runtime_error("a route needs a device and points");
        routes.push_back(std::move(route));
    }
    return routes;
}

void usage(std::ostream &out)
{
    out << "usage: autopool-sim [--feed HOST:PORT] [--routes PATH] [--interval SECONDS] [--rounds N]\n"
           "  --feed HOST:PORT   the server's position feed (default 127.0.0.1:5055)\n"
           "  --routes PATH      routes file (default " AUTOPOOL_DEFAULT_ROUTES ")\n"
           "  --interval SECONDS time between reports (default 2)\n"
           "  --rounds N         stop after N reports per vehicle (default: run until stopped)\n";
}

} // namespace

int main(int argc, char **argv)
{
    std::string feed = "127.0.0.1:5055", routesPath = AUTOPOOL_DEFAULT_ROUTES;
    double interval = 2;
    long rounds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options come in name/value pairs; a name with nothing after it ends parsing, and only
        // --help or -h in that last place prints usage to stdout with status 0.
        if (i + 1 >= argc) {
            usage(arg == "--help" || arg == "-h" ? std::cout : std::cerr);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
        std::string value = argv[++i];
        if (arg == "--feed")
            feed = value;
        else if (arg == "--routes")
            routesPath = value;
        else if (arg == "--interval")
            interval = std::atof(value.c_str());
        else if (arg == "--rounds")
            rounds = std::atol(value.c_str());
        else {
            usage(std::cerr);
            return 2;
        }
    }
    // The port is whatever follows the last colon, read with atoi below.
    auto colon = feed.rfind(':');
    if (colon == std::string::npos || interval < 0.1 || rounds < 0) {
        usage(std::cerr);
        return 2;
    }
    // Captureless lambdas convert to the plain function pointers std::signal needs.
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGTERM, [](int) { stopping = true; });

    std::vector<Route> routes;
    try {
        routes = readRoutes(routesPath);
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << std::endl;
        return 1;
    }
    httplib::Client client(feed.substr(0, colon), std::atoi(feed.c_str() + colon + 1));
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(5, 0);
    client.set_keep_alive(true);

    // Vehicles start at different points of their loops.
    for (std::size_t i = 0; i < routes.size(); ++i)
        routes[i].travelled = 1500.0 * double(i);
    // Example: the third vehicle starts 3000 m into its loop, wrapped by along() if the loop is
    // shorter.
    std::cout << "driving " << routes.size() << " vehicles through " << feed << std::endl;
    // stopping is checked once per round, so a signal lets the current round's reports finish
    // first.
    for (long round = 0; !stopping && (rounds == 0 || round < rounds); ++round) {
        auto now = std::chrono::system_clock::now();
        // One timestamp per round, in whole Unix seconds, shared by every vehicle's report.
        long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        for (auto &r : routes) {
            // km/h over 3.6 is m/s: at 36 km/h and a 2 s interval a vehicle moves 20 m per report,
            // however long the round really took.
            r.travelled += r.speedKmh / 3.6 * interval;
            double bearing = 0;
            Point p = along(r, r.travelled, bearing);
            char query[256];
            // Speed is sent in knots (km/h divided by 1.852) and the bearing in whole degrees.
            std::snprintf(query, sizeof query,
                "/?id=%s&lat=%.6f&lon=%.6f&timestamp=%lld&speed=%.2f&bearing=%.0f", r.device.c_str(), p.lat,
                p.lon, seconds, r.speedKmh / 1.852, bearing);
            auto res = client.Get(query);
            if (!res)
                res = client.Get(query); // the kept-alive connection may have been closed
            if (!res)
                std::cerr << "feed did not answer for " << r.device << std::endl;
            else if (res->status == 404)
                std::cerr << r.device
                          << ": unknown device (a database created before device ids has none;"
                             " remove it to start from the demo seed)\n";
            else if (res->status != 200)
                std::cerr << r.device << ": " << res->status << " " << res->body;
        }
        // The deadline counts from the round's start, so time spent on requests is part of the
        // interval; 100 ms sleeps let a signal end the wait quickly.
        auto until = now + std::chrono::milliseconds(static_cast<long>(interval * 1000));
        while (!stopping && std::chrono::system_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
