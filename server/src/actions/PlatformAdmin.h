#pragma once
// The platform's administration pages, for an administrator of the
// organisation. The page is opened like the statistics and map pages, with
// the platform account in its URL (or signed in with the user's own name and
// password in a browser); that opens a page session kept in an HttpOnly,
// SameSite cookie. Every request of the page also carries the session's
// form token, so that another site cannot make one in the user's name.
#include "actions/LoginThrottle.h"
#include "actions/Service.h"
#include "actions/Sessions.h"

#include <string>

namespace autopool {

class PlatformAdmin {
public:
    static constexpr const char *kCookieName = "APADMIN";
    static constexpr const char *kFormTokenHeader = "X-Form-Token";
    // The cookie goes to the platform's pages only.
    static constexpr const char *kCookiePath = "/dozuvozedu/trackweb/";

    PlatformAdmin(Pool &pool, SessionPolicy policy, std::string tileUrl);

    struct Caller {
        std::string address;
        std::string sessionToken; // from the cookie
    };

    // The page. With a platform account (hasAccount) it signs in anew;
    // without, it continues the caller's session or offers the sign-in form.
    // Always 200: the client takes any other status for "server down".
    HttpReply page(
        bool hasAccount, const std::string &account, const std::string &password, const Caller &caller);
    // Signing in from the page's form: {"name", "passWord"}, as the client logs in.
    HttpReply signIn(const std::string &body, const Caller &caller);
    // One request of the page: "load", "save", "remove", "restore", or
    // "import" (the body is the CSV file; list names the list, commit
    // stores it). Refused unless formToken is the session's.
    HttpReply call(const std::string &op, const std::string &list, bool commit, const std::string &body,
        const std::string &formToken, const Caller &caller);
    // Vehicles or drivers as a CSV file.
    HttpReply exportCsv(const std::string &list, const Caller &caller);

    static std::string tokenFromCookies(const std::string &cookieHeader);
    // The form token of a session: derived from its secret, never stored.
    static std::string formTokenOf(const std::string &sessionToken);

private:
    std::optional<Session> adminSession(const Caller &caller);
    std::string cookie(const std::string &token) const;

    Pool &pool_;
    Sessions sessions_;
    LoginThrottle throttle_;
    std::string tileUrl_;
};

} // namespace autopool
