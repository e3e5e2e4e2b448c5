#pragma once
// The server's behaviour without the socket: one call per action or page.
#include "actions/LoginThrottle.h"
#include "actions/Sessions.h"
#include "domain/ListingCache.h"
#include "storage/Database.h"

#include <json/json.h>

#include <string>

namespace autopool {

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::string setCookie = {}; // a new session's cookie, after a login
    int retryAfter = 0; // seconds, for a Retry-After header; 0: none
};

// Who sent a request: their address and the session token they presented.
struct Caller {
    std::string address;
    std::string sessionToken;
};

class Service {
public:
    // Listing replies kept between requests take up to this many bytes.
    static constexpr std::size_t kListingCacheBytes = 32 << 20;

    explicit Service(
        Pool &pool, SessionPolicy policy = {}, std::size_t listingCacheBytes = kListingCacheBytes) :
        pool_(pool),
        sessions_(policy), listings_(listingCacheBytes)
    {
    }

    HttpReply action(const std::string &name, const std::string &body, const Caller &caller);
    HttpReply statisticsPage(
        const std::string &address, const std::string &account, const std::string &password);
    // Checks a platform account from a page's address, slowed as sign-in is.
    LoginThrottle::Outcome platformSignIn(
        const std::string &address, const std::string &account, const std::string &password);
    static HttpReply tooManyAttemptsPage(int waitSeconds);

private:
    HttpReply serve(const std::string &name, const std::string &body, const Caller &caller);
    HttpReply login(const Json::Value &root, const Caller &caller);
    HttpReply logout(const Caller &caller);
    HttpReply changeOwnPassword(const Json::Value &root, const Caller &caller);

    Pool &pool_;
    Sessions sessions_;
    LoginThrottle throttle_;
    ListingCache listings_;
};

// Refusal reply for a request that never reached an action.
HttpReply refusalReply(int status, const std::string &message);
// The reply while the database cannot be reached: 503, ask again shortly.
HttpReply unavailableReply();

} // namespace autopool
