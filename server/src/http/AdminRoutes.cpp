/*
 * Wires the administration page into the HTTP server: two static assets, the page, a sign-in POST,
 * named API calls and CSV exports. Each handler passes the request's parameters, body and caller
 * to PlatformAdmin and copies the returned HttpReply onto the response through send, with the same
 * protective headers.
 */
#include "http/AdminRoutes.h"

#include "http/HttpFrontend.h"
#include "pages/AdminPage.h"

namespace autopool {

namespace {
// Copies status, body and type, and adds a cookie only when the reply sets one; handlers add their
// route-specific headers after calling it.
void send(httplib::Response &res, HttpReply reply)
{
    res.status = reply.status;
    res.body = std::move(reply.body);
    res.set_header("Content-Type", reply.contentType);
    if (!reply.setCookie.empty())
        res.set_header("Set-Cookie", reply.setCookie);
    // Nothing of these pages is kept, sniffed, framed or told to another site.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
}

void serveAsset(httplib::Server &server, const char *path, const char *body, const char *type)
{
    // The body and type pointers are captured and read on every request, so they must stay valid
    // as long as the server runs.
    server.Get(path, [body, type](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, type);
        // no-cache lets browsers keep the asset but has them revalidate before each use.
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
    });
}
} // namespace

void installAdminRoutes(httplib::Server &server, PlatformAdmin &admin, const MapSettings &settings,
    const std::set<std::string> &trustedProxies)
{
    serveAsset(server, "/admin/admin.js", adminScript(), "text/javascript; charset=utf-8");
    serveAsset(server, "/admin/admin.css", adminStyle(), "text/css; charset=utf-8");

    // Every handler builds its caller from the client address, which callerAddress gives for the
    // trusted proxies, and the session token taken from the Cookie header.
    auto caller = [trustedProxies](const httplib::Request &req) {
        return PlatformAdmin::Caller {callerAddress(req, trustedProxies),
            PlatformAdmin::tokenFromCookies(req.get_header_value("Cookie"))};
    };
    // Built once at install time; only the page route adds it, after send.
    const std::string policy = platformPagePolicy(settings);
    // admin is captured by reference, so it must outlive the server.
    server.Get(kAdminPagePath, [&admin, caller, policy](const httplib::Request &req, httplib::Response &res) {
        // Whether uName was sent at all is passed apart from its value, so an empty name still
        // counts as given.
        send(res,
            admin.page(req.has_param("uName"), req.get_param_value("uName"), req.get_param_value("uPass"),
                caller(req)));
        res.set_header("Content-Security-Policy", policy);
    });
    const std::string requests = kAdminRequestPath;
    server.Post(requests + "login", [&admin, caller](const httplib::Request &req, httplib::Response &res) {
        send(res, admin.signIn(req.body, caller(req)));
    });
    server.Post(requests + "api/([A-Za-z]{1,32})",
        [&admin, caller](const httplib::Request &req, httplib::Response &res) {
            // The pattern limits the call name to 1 to 32 letters; commit is true only for the
            // exact value "1".
            send(res,
                admin.call(req.matches[1], req.get_param_value("list"), req.get_param_value("commit") == "1",
                    req.body, req.get_header_value(PlatformAdmin::kFormTokenHeader), caller(req)));
        });
    server.Get(requests + "export/([A-Za-z]{1,32})\\.csv",
        [&admin, caller](const httplib::Request &req, httplib::Response &res) {
            const std::string list = req.matches[1];
            send(res, admin.exportCsv(list, caller(req)));
            // The download name is set only on success, and the list name in it can only be
            // letters, from the route pattern, so it cannot break the quoted header.
            if (res.status == 200)
                res.set_header("Content-Disposition", "attachment; filename=\"" + list + ".csv\"");
        });
}

} // namespace autopool
