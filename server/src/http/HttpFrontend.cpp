#include "http/HttpFrontend.h"

#include "http/GuardedServer.h"
#include "util/Log.h"
#include "util/Text.h"

namespace autopool {

namespace {
void send(httplib::Response &res, HttpReply reply)
{
    res.status = reply.status;
    // Moved, not copied as set_content would: a long listing is megabytes.
    res.body = std::move(reply.body);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", reply.contentType);
    if (!reply.setCookie.empty())
        res.set_header("Set-Cookie", reply.setCookie);
    if (reply.retryAfter > 0)
        res.set_header("Retry-After", std::to_string(reply.retryAfter));
}

// The page URLs carry the platform password: keep them out of other sites'
// logs and caches, and let the page load nothing from anywhere.
void pageHeaders(httplib::Response &res)
{
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
}
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What a page of another site can make a browser send with the user's
// cookie and without asking first: a form's content types, or any request
// whose Origin or Sec-Fetch-Site names another site. The client sends
// text/html and neither header.
bool fromAnotherSite(const httplib::Request &req)
{
    const std::string type = req.get_header_value("Content-Type");
    const std::string media = lower(trim(type.substr(0, type.find(';'))));
    if (media == "application/x-www-form-urlencoded" || media == "multipart/form-data" ||
        media == "text/plain")
        return true;
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin"), host = req.get_header_value("Host");
        if (origin != "http://" + host && origin != "https://" + host)
            return true;
    }
    if (req.has_header("Sec-Fetch-Site")) {
        const std::string site = lower(trim(req.get_header_value("Sec-Fetch-Site")));
        if (site != "same-origin" && site != "none")
            return true;
    }
    return false;
}
} // namespace

std::string callerAddress(const httplib::Request &req, const std::set<std::string> &trustedProxies)
{
    if (!trustedProxies.count(req.remote_addr))
        return req.remote_addr;
    // Anything before the last entry came from the caller and proves nothing.
    const std::string forwarded = req.get_header_value("X-Forwarded-For");
    std::string last =
        forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1);
    last = trim(last);
    return last.empty() ? req.remote_addr : last;
}

void installRoutes(httplib::Server &server, Service &service, const FrontendOptions &options)
{
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(5);
    // Headers and body go out in separate writes; without this, Nagle and
    // delayed ACKs add 40 ms to every keep-alive reply.
    server.set_tcp_nodelay(true);

    // Refused before routing, whatever the session options: with
    // --accept-without-session a foreign page could otherwise act for anyone.
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        if (req.path.rfind("/bps/", 0) != 0 || !fromAnotherSite(req))
            return httplib::Server::HandlerResponse::Unhandled;
        // The body is left unread.
        GuardedServer::closeAfterReply();
        res.set_header("Connection", "close");
        send(res, refusalReply(403, "拒绝来自其他网站的请求"));
        return httplib::Server::HandlerResponse::Handled;
    });

    // The body is read here rather than by the library, so that a chunked
    // body over the limit gets 413 like one with a Content-Length.
    const std::size_t maxBody = options.maxBodyBytes;
    server.Post(R"(/bps/([A-Za-z]{1,64}))",
        [&service, maxBody, proxies = options.trustedProxies](
            const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
            std::string body;
            bool tooLarge = false;
            bool complete = read([&](const char *data, std::size_t length) {
                if (body.size() + length > maxBody) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
            if (!complete) {
                // What is left of the body is never read: the connection cannot carry another request.
                GuardedServer::closeAfterReply();
                res.set_header("Connection", "close");
                bool large = tooLarge || res.status == 413;
                send(res, refusalReply(large ? 413 : 400, large ? "请求内容过大" : "请求格式错误"));
                return;
            }
            Caller caller {
                callerAddress(req, proxies), Sessions::tokenFromCookies(req.get_header_value("Cookie"))};
            send(res, service.action(req.matches[1], body, caller));
        });
    server.Get(kStatisticsPath,
        [&service, proxies = options.trustedProxies](const httplib::Request &req, httplib::Response &res) {
            HttpReply page = service.statisticsPage(
                callerAddress(req, proxies), req.get_param_value("uName"), req.get_param_value("uPass"));
            if (page.status == 429)
                res.set_header("Retry-After", "1");
            send(res, std::move(page));
            pageHeaders(res);
        });
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("Autopool vehicle-management server\n", "text/plain; charset=utf-8");
    });

    // Everything else that fails gets a JSON refusal the client can show.
    server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
        // After a request that could not be read whole, the connection's
        // framing is lost, and a slow sender must not start over on it.
        if (res.status == 400 || res.status == 413) {
            GuardedServer::closeAfterReply();
            res.set_header("Connection", "close");
        }
        if (!res.body.empty())
            return;
        std::string message;
        switch (res.status) {
        case 404: message = req.path.rfind("/bps/", 0) == 0 ? "未知的操作" : "页面不存在"; break;
        case 413: message = "请求内容过大"; break;
        case 400: message = "请求格式错误"; break;
        default: message = "请求无法处理";
        }
        send(res, refusalReply(res.status, message));
    });
    server.set_exception_handler(
        [](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
            try {
                if (ep)
                    std::rethrow_exception(ep);
            } catch (const DbUnavailable &e) {
                logLine("request " + logSafe(req.path, 200) + ": " + e.what());
                send(res, unavailableReply());
                return;
            } catch (const std::exception &e) {
                logLine("request " + logSafe(req.path, 200) + " failed: " + e.what());
            } catch (...) {
                logLine("request " + logSafe(req.path, 200) + " failed");
            }
            send(res, refusalReply(500, "服务器内部错误，请稍后再试"));
        });
    if (options.verbose) {
        // Path only: queries and bodies may hold passwords.
        server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            logLine(req.method + " " + logSafe(req.path, 200) + " " + std::to_string(res.status));
        });
    }
}

} // namespace autopool
