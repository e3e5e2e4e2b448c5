#include "HttpPost.h"

#include "TextCodec.h"

#include <curl/curl.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

namespace {

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

// The cookies of the one server this run talks to, by name.
struct CookieJar {
    std::mutex mutex;
    std::string origin;
    std::map<std::string, std::string> cookies;
};

CookieJar &jar()
{
    static CookieJar j;
    return j;
}

// "host:port" of a URL, or empty.
std::string originOf(const std::string &url)
{
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char *host = nullptr;
    char *port = nullptr;
    std::string origin;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = std::string(host) + ":" + port;
    curl_free(host);
    curl_free(port);
    return origin;
}

// "Cookie: a=1; b=2" for the origin, or empty.
std::string cookieHeaderFor(const std::string &origin)
{
    CookieJar &j = jar();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (origin.empty() || origin != j.origin || j.cookies.empty())
        return {};
    std::string line = "Cookie: ";
    for (const auto &[name, value] : j.cookies) {
        if (line.size() > 8)
            line += "; ";
        line += name + "=" + value;
    }
    return line;
}

// Keeps the name=value pair of each Set-Cookie line; its attributes are the server's business.
void storeCookies(const std::string &origin, const std::vector<std::string> &setCookies)
{
    if (origin.empty() || setCookies.empty())
        return;
    CookieJar &j = jar();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.origin != origin) {
        j.origin = origin;
        j.cookies.clear();
    }
    for (const std::string &line : setCookies) {
        const std::string pair = line.substr(0, line.find(';'));
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        j.cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
}

size_t collectSetCookie(char *data, size_t size, size_t count, void *user)
{
    std::string line(data, size * count);
    static const std::string name = "set-cookie:";
    if (line.size() > name.size()) {
        std::string head = line.substr(0, name.size());
        for (char &c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == name) {
            size_t start = line.find_first_not_of(" \t", name.size());
            size_t end = line.find_last_not_of("\r\n");
            if (start != std::string::npos && end != std::string::npos && end >= start)
                static_cast<std::vector<std::string> *>(user)->push_back(line.substr(start, end - start + 1));
        }
    }
    return size * count;
}

} // namespace

void ForgetSessionCookies()
{
    CookieJar &j = jar();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.origin.clear();
    j.cookies.clear();
}

void InitTransport()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

bool IsPlainHttpUrl(const std::string &url)
{
    if (url.compare(0, 7, "http://") != 0)
        return false;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char *host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return false;
    const bool ok = host[0] != '\0';
    curl_free(host);
    return ok;
}

std::string HttpPost(
    const std::string &url, const std::string &body, int connectTimeoutSec, const std::string &headers)
{
    return HttpPostWithStall(url, body, connectTimeoutSec, headers, kStallSeconds);
}

std::string HttpPostWithStall(const std::string &url, const std::string &body, int connectTimeoutSec,
    const std::string &headers, int stallSeconds)
{
    InitTransport();
    if (!IsPlainHttpUrl(url))
        return {};

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return {};

    // Header lines are added once each; curl's own defaults that the server
    // never asked for are switched off ("Accept", "Expect: 100-continue").
    curl_slist *raw = nullptr;
    size_t start = 0;
    while (start <= headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(start, end - start);
        if (!line.empty())
            raw = curl_slist_append(raw, line.c_str());
        start = end + 2;
    }
    const std::string origin = originOf(url);
    const std::string cookie = cookieHeaderFor(origin);
    if (!cookie.empty())
        raw = curl_slist_append(raw, cookie.c_str());
    raw = curl_slist_append(raw, "Accept:");
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(raw);

    const std::string wireBody = AnsiToUtf8(body);
    std::string reply;
    std::vector<std::string> setCookies;

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, wireBody.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(wireBody.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectSetCookie);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &setCookies);

    if (curl_easy_perform(c) != CURLE_OK)
        return {};
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status >= 300)
        return {};
    storeCookies(origin, setCookies);

    // The reply is read line by line, and a final line feed does not survive.
    if (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    return Utf8ToAnsi(reply);
}

} // namespace net
