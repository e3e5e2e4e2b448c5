#include "HttpPost.h"

#include "CurlLib.h"
#include "TextCodec.h"

#include <atomic>
#include <cctype>
#include <cstring>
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
    void operator()(CURL *c) const { curl::Lib()->easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl::Lib()->slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU *u) const { curl::Lib()->url_cleanup(u); }
};

struct Security {
    std::mutex mutex;
    TransportSecurity settings;
    std::atomic<int> generation {0};
};

Security &security()
{
    static Security s;
    return s;
}

// One handle per request thread, reset for every call: curl keeps the
// thread's connections open between calls, so that consecutive calls to one
// server skip the connect, and reopens one the server has closed meanwhile.
// Freed (and its connections closed) when the thread ends, or made anew when
// the transport's settings change, so that no connection made under the old
// ones is used again.
CURL *threadHandle(const curl::Api &api, int generation)
{
    thread_local std::unique_ptr<CURL, CurlDeleter> handle(api.easy_init());
    thread_local int madeIn = generation;
    if (madeIn != generation) {
        madeIn = generation;
        handle.reset(api.easy_init());
    }
    if (handle)
        api.easy_reset(handle.get());
    return handle.get();
}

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
    const curl::Api *api = curl::Lib();
    if (!api)
        return {};
    std::unique_ptr<CURLU, UrlDeleter> u(api->url());
    if (!u || api->url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char *host = nullptr;
    char *port = nullptr;
    std::string origin;
    if (api->url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        api->url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = std::string(host) + ":" + port;
    api->free(host);
    api->free(port);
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

// The pinned digest of the transfer this thread is making.
thread_local std::string t_pin;

// 32 bytes from 64 hex digits with any colons or spaces; else a text that matches no digest.
std::string pinDigest(const std::string &text)
{
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
        else if (c != ':' && c != ' ')
            return "invalid";
    if (hex.size() != 64)
        return "invalid";
    std::string digest;
    for (size_t i = 0; i < hex.size(); i += 2)
        digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return digest;
}

// Replaces OpenSSL's check of the chain: the leaf must be the pinned certificate.
int verifyPinned(X509_STORE_CTX *store, void *)
{
    const curl::TlsApi *tls = curl::Tls();
    const std::string &digest = t_pin;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509 *leaf = tls->store_get0_cert(store);
    if (leaf && tls->digest(leaf, tls->sha256(), md, &length) == 1 && length == digest.size() &&
        std::memcmp(md, digest.data(), length) == 0)
        return 1;
    tls->store_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode pinContext(CURL *, void *sslContext, void *)
{
    curl::Tls()->set_cert_verify_callback(static_cast<SSL_CTX *>(sslContext), &verifyPinned, nullptr);
    return CURLE_OK;
}

// The TLS failures among curl's codes; None for the others.
Failure tlsFailureOf(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Failure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION: return Failure::Tls;
    default: return Failure::None;
    }
}

} // namespace

Failure curl::PrepareTransfer(CURL *c, const std::string &url)
{
    const curl::Api *api = curl::Lib();
    // An https URL is sent only as the settings say; a plain one only without TLS.
    const TransportSecurity tls = CurrentTransportSecurity();
    const bool secure = url.compare(0, 8, "https://") == 0;
    if (!api || secure != tls.tls || !IsPlainHttpUrl(secure ? "http://" + url.substr(8) : url))
        return Failure::BadUrl;
    api->easy_setopt(c, CURLOPT_URL, url.c_str());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
    if (!secure)
        return Failure::None;
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    t_pin = tls.pinSha256.empty() ? std::string() : pinDigest(tls.pinSha256);
    if (t_pin.empty()) {
        api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!tls.caFile.empty())
            api->easy_setopt(c, CURLOPT_CAINFO, tls.caFile.c_str());
        return Failure::None;
    }
    // The pin names the certificate itself: neither its signer nor its names
    // matter. Sessions are not resumed, so that every connection shows it.
    if (!curl::Tls() || api->easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &pinContext) != CURLE_OK)
        return Failure::Tls;
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    api->easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    return Failure::None;
}

void SetTransportSecurity(const TransportSecurity &settings)
{
    Security &s = security();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
    ++s.generation;
}

TransportSecurity CurrentTransportSecurity()
{
    Security &s = security();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settings;
}

std::string Scheme()
{
    return CurrentTransportSecurity().tls ? "https" : "http";
}

void ForgetSessionCookies()
{
    CookieJar &j = jar();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.origin.clear();
    j.cookies.clear();
}

void InitTransport()
{
    curl::Lib();
}

bool IsPlainHttpUrl(const std::string &url)
{
    const curl::Api *api = curl::Lib();
    if (!api || url.compare(0, 7, "http://") != 0)
        return false;
    std::unique_ptr<CURLU, UrlDeleter> u(api->url());
    if (!u || api->url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char *host = nullptr;
    if (api->url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return false;
    const bool ok = host[0] != '\0';
    api->free(host);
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
    return HttpExchange(url, body, connectTimeoutSec, headers, stallSeconds).text;
}

namespace {

Failure failureOf(const curl::Api &api, CURL *c, CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return Failure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT: {
        // A connect that never finished is an unreachable server, not a slow one.
        curl_off_t connected = 0;
        if (api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK || connected == 0)
            return Failure::Unreachable;
        return Failure::TimedOut;
    }
    default: {
        const Failure tls = tlsFailureOf(code);
        return tls != Failure::None ? tls : Failure::Broken;
    }
    }
}

} // namespace

HttpResult HttpExchange(const std::string &url, const std::string &body, int connectTimeoutSec,
    const std::string &headers, int stallSeconds)
{
    HttpResult result;
    result.failure = Failure::BadUrl;
    const curl::Api *api = curl::Lib();
    if (!api)
        return result;

    CURL *const c = threadHandle(*api, security().generation.load());
    if (!c)
        return result;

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
            raw = api->slist_append(raw, line.c_str());
        start = end + 2;
    }
    const std::string origin = originOf(url);
    const std::string cookie = cookieHeaderFor(origin);
    if (!cookie.empty())
        raw = api->slist_append(raw, cookie.c_str());
    raw = api->slist_append(raw, "Accept:");
    raw = api->slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(raw);

    const std::string wireBody = AnsiToUtf8(body);
    std::string reply;
    std::vector<std::string> setCookies;

    if (const Failure refused = curl::PrepareTransfer(c, url); refused != Failure::None) {
        result.failure = refused;
        return result;
    }
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_NOPROXY, "*");
    api->easy_setopt(c, CURLOPT_POST, 1L);
    api->easy_setopt(c, CURLOPT_POSTFIELDS, wireBody.data());
    api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(wireBody.size()));
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds));
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    api->easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectSetCookie);
    api->easy_setopt(c, CURLOPT_HEADERDATA, &setCookies);

    const CURLcode code = api->easy_perform(c);
    if (code != CURLE_OK) {
        result.failure = failureOf(*api, c, code);
        return result;
    }
    long status = 0;
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    if (status < 200 || status >= 300) {
        result.failure = Failure::HttpStatus;
        return result;
    }
    storeCookies(origin, setCookies);

    // The reply is read line by line, and a final line feed does not survive.
    if (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    result.text = Utf8ToAnsi(reply);
    result.failure = result.text.empty() ? Failure::EmptyBody : Failure::None;
    return result;
}

} // namespace net
