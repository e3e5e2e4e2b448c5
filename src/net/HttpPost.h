#pragma once

#include <string>

// The one HTTP transport of the program. Every failure (bad URL, refused or
// stalled connection, non-2xx status, empty body) yields the empty text.
namespace net {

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

// Cookies a server sets (its sign-in session) are kept in memory for the run
// and sent with every later call to the same host and port, from any thread;
// they are never written anywhere. Forgets them all.
void ForgetSessionCookies();

// True when url is "http://" followed by a non-empty host.
bool IsPlainHttpUrl(const std::string &url);

// Must run once before any thread uses libcurl.
void InitTransport();

} // namespace net
