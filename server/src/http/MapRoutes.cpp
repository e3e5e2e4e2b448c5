/*
 * Registers the live map's routes on an httplib server. Fixed GET routes serve Leaflet's files and
 * the map's own script and style; each is read once at installation and kept in memory. Two
 * further routes take the platform account and password from the query. Both first ask the service
 * whether this caller must wait after failed sign-ins, then read the database in a transaction on
 * a pooled connection. The page route renders HTML for any account and picks its headers by
 * whether the account names an organisation; the data route answers JSON, or 403.
 */
#include "http/MapRoutes.h"

#include "http/HttpFrontend.h"
#include "pages/Html.h"
#include "util/Text.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace autopool {

namespace {
// A file's bytes and its Content-Type; an empty body means the file could not be read.
struct StaticFile {
    std::string body;
    const char *type;
};

// Returns the whole file as bytes, or an empty string when it cannot be opened; an empty file
// reads the same, and serve treats both as missing.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void serve(httplib::Server &server, const std::string &path, std::shared_ptr<const StaticFile> file)
{
    // The handler holds its own shared pointer, so the content lives as long as the route; a file
    // changed on disk after installation is not seen.
    server.Get(path, [file](const httplib::Request &, httplib::Response &res) {
        if (file->body.empty()) {
            res.status = 404;
            res.set_content("missing\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(file->body, file->type);
        // Static content may be cached for an hour, unlike the pages, which carry the password in
        // their address.
        res.set_header("Cache-Control", "max-age=3600");
        res.set_header("X-Content-Type-Options", "nosniff");
    });
}

// The page URL carries the platform password: no referrer, no caching, and
// nothing loaded from anywhere but here and the tile source.
void pageHeaders(httplib::Response &res, const MapSettings &settings, bool signedIn)
{
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!signedIn) {
        // The refusal page is one static text with its own style.
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        return;
    }
    // A signed-in page gets the policy built from the map settings, which lets it reach the tile
    // source.
    res.set_header("Content-Security-Policy", platformPagePolicy(settings));
}
} // namespace

void installMapRoutes(httplib::Server &server, Pool &pool, const MapSettings &settings, Service &service,
    const std::set<std::string> &trustedProxies)
{
    // Wraps content in an immutable shared StaticFile for serve.
    auto file = [](std::string body, const char *type) {
        return std::make_shared<const StaticFile>(StaticFile {std::move(body), type});
    };
    // The minified Leaflet is tried first, then the plain one; when both are missing the route
    // still exists and answers 404.
    std::string leaflet = readFile(settings.leafletDir + "/leaflet.min.js");
    if (leaflet.empty())
        leaflet = readFile(settings.leafletDir + "/leaflet.js");
    if (leaflet.empty())
        std::cerr << "warning: Leaflet not found in " << settings.leafletDir
                  << " (install libjs-leaflet); the map page will show no map" << std::endl;
    serve(server, "/leaflet/leaflet.js", file(std::move(leaflet), "text/javascript; charset=utf-8"));
    serve(server, "/leaflet/leaflet.css",
        file(readFile(settings.leafletDir + "/leaflet.css"), "text/css; charset=utf-8"));
    // The two layer-control icons Leaflet's stylesheet refers to, each at its own path under
    // /leaflet/images/.
    for (const char *image : {"layers.png", "layers-2x.png"})
        serve(server, std::string("/leaflet/images/") + image,
            file(readFile(settings.leafletDir + "/images/" + image), "image/png"));
    serve(server, "/map/map.js", file(mapScript(), "text/javascript; charset=utf-8"));
    serve(server, "/map/map.css", file(mapStyle(), "text/css; charset=utf-8"));

    // pool and service are captured by reference and must outlive the server; settings and the
    // proxy set are copied into the handler.
    server.Get(kMapPath,
        [&pool, &service, settings, trustedProxies](const httplib::Request &req, httplib::Response &res) {
            const std::string account = req.get_param_value("uName"), password = req.get_param_value("uPass");
            // A nonzero waitSeconds means this caller has failed too often: the refusal page is
            // sent with Retry-After, and no database work is done.
            if (int wait = service.platformSignIn(callerAddress(req, trustedProxies), account, password)
                               .waitSeconds) {
                HttpReply page = Service::tooManyAttemptsPage(wait);
                res.status = page.status;
                res.set_header("Retry-After", std::to_string(wait));
                res.set_content(page.body, page.contentType.c_str());
                pageHeaders(res, settings, false);
                return;
            }
            auto db = pool.acquire();
            Transaction tx(*db, false);
            res.set_content(renderLiveMapPage(*db, account, password, settings), "text/html; charset=utf-8");
            // The page is rendered even for a wrong account; platformOrg, read in the same
            // transaction, decides only whether the strict refusal policy or the platform policy
            // is sent.
            pageHeaders(res, settings, platformOrg(*db, account, password).has_value());
        });
    server.Get(kMapDataPath,
        [&pool, &service, settings, trustedProxies](const httplib::Request &req, httplib::Response &res) {
            const std::string account = req.get_param_value("uName"), password = req.get_param_value("uPass");
            // Set before the throttle check so that the 429 answer is not cached either.
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            if (int wait = service.platformSignIn(callerAddress(req, trustedProxies), account, password)
                               .waitSeconds) {
                res.status = 429;
                res.set_header("Retry-After", std::to_string(wait));
                res.set_content(
                    "{\"error\":\"too many failed sign-ins\",\"retryAfter\":" + std::to_string(wait) + "}",
                    "application/json; charset=utf-8");
                return;
            }
            auto db = pool.acquire();
            Transaction tx(*db, false);
            auto json = mapDataJson(*db, account, password, settings, nowSeconds());
            // mapDataJson yields nothing for an account that names no organisation, which becomes
            // 403 with a JSON error; the time it is given is taken afresh for each request.
            res.status = json ? 200 : 403;
            res.set_content(json ? *json : std::string("{\"error\":\"wrong platform account\"}"),
                "application/json; charset=utf-8");
        });
}

} // namespace autopool
