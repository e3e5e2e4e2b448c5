#pragma once

#include <string>

// The one HTTP transport of the program. Every failure (bad URL, refused or
// stalled connection, non-2xx status, empty body) yields the empty text;
// HttpExchange also says which failure it was.
namespace net {

enum class Failure {
    None,
    BadUrl, // nothing was sent
    Unreachable, // refused, no route, name not resolved, no connect in time
    Broken, // connected, then the connection broke before a whole reply
    TimedOut, // connected, then no reply within the stall bound
    HttpStatus, // answered with a status outside 200-299
    EmptyBody, // answered 2xx with nothing
    Certificate, // with TLS: the server's certificate did not pass the check; nothing was sent
    Tls // with TLS: no TLS connection came about (e.g. the server speaks plain HTTP); nothing was sent
};

struct HttpResult {
    std::string text; // empty unless failure is None
    Failure failure = Failure::None;
    long status = 0; // the HTTP status, when one came
};

// Header block every action call sends.
inline constexpr const char *kActionHeaders = "User-Agent: QTRX\r\nContent-Type: text/html";
inline constexpr int kActionConnectTimeout = 60;
// A server that accepts and then sends nothing for this long fails the call.
inline constexpr int kStallSeconds = 30;

std::string HttpPost(
    const std::string &url, const std::string &body, int connectTimeoutSec, const std::string &headers);

// Same, with the stall bound given by the caller (tests use a short one).
std::string HttpPostWithStall(const std::string &url, const std::string &body, int connectTimeoutSec,
    const std::string &headers, int stallSeconds);

HttpResult HttpExchange(const std::string &url, const std::string &body, int connectTimeoutSec,
    const std::string &headers, int stallSeconds = kStallSeconds);

// Cookies a server sets (its sign-in session) are kept in memory for the run
// and sent with every later call to the same host and port, from any thread;
// they are never written anywhere. Forgets them all.
void ForgetSessionCookies();

// True when url is "http://" followed by a non-empty host.
bool IsPlainHttpUrl(const std::string &url);

// How this run reaches its server: plain HTTP (the default, unchanged), or
// TLS with the server's certificate checked, never plain HTTP instead.
struct TransportSecurity {
    bool tls = false;
    // The certificate's SHA-256 fingerprint (hex, colons and spaces allowed):
    // the server's certificate must be exactly this one, whoever signed it
    // and whatever names it holds. One that is not 64 hex digits matches none.
    std::string pinSha256;
    // Else a certificate file (PEM) trusted instead of the system's
    // authorities; the server's name is checked against it.
    std::string caFile;
};
void SetTransportSecurity(const TransportSecurity &security);
TransportSecurity CurrentTransportSecurity();
// "https" with TLS, else "http".
std::string Scheme();

// Opens libcurl now; without it, the first request does (thread-safely).
void InitTransport();

} // namespace net
