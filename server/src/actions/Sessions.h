#pragma once
// Sign-in sessions: a random token in an HttpOnly cookie, kept in the
// database only as its SHA-256, so that sessions outlive a restart and a
// copy of the database opens none of them.
#include "storage/Database.h"

#include <optional>
#include <string>

namespace autopool {

struct SessionPolicy {
    std::int64_t idleSeconds = 8 * 3600;
    std::int64_t maxAgeSeconds = 24 * 3600;
    // Callers without a session are served as before sessions existed.
    bool acceptWithoutSession = false;
    // Served over TLS: the cookies are never sent back over plain HTTP.
    bool secureCookies = false;
};

// The signed-in user behind a request.
struct Session {
    int userId = 0;
    int orgId = 0;
    int power = 0;
    int positionId = 0;
    std::string name;
    std::string tokenHash; // how the database knows this session
    bool isAdmin() const { return power == -1; }
};

// A token looked up inside the caller's transaction, and the write it still needs.
struct SessionLookup {
    enum class Then { Nothing, Refresh, Remove };
    std::optional<Session> session;
    Then then = Then::Nothing;
    std::string tokenHash;
};

class Sessions {
public:
    static constexpr const char *kCookieName = "APSESSION";

    explicit Sessions(SessionPolicy policy) : policy_(policy) { }
    const SessionPolicy &policy() const { return policy_; }

    // Stores a new session for the user inside the caller's write transaction
    // and returns its token.
    std::string open(Db &db, int userId) const;
    // The live session of a token, refreshing its idle time; runs its own transactions.
    std::optional<Session> find(Db &db, const std::string &token) const;
    // The same in two steps: the reads, inside the caller's transaction, and
    // then the write they call for (an idle time to refresh, an ended
    // session to remove), inside a write transaction of the caller's.
    SessionLookup lookup(Db &db, const std::string &token) const;
    void settle(Db &db, const SessionLookup &found) const;
    // Ends the session of a token, inside the caller's write transaction.
    void close(Db &db, const std::string &token) const;
    // Set-Cookie value for a token, and one that removes it.
    std::string cookie(const std::string &token) const;
    // Sessions not yet ended, of every organisation.
    std::int64_t countLive(Db &db) const;
    std::string endedCookie() const;

    // The session token in a Cookie header, or empty.
    static std::string tokenFromCookies(const std::string &cookieHeader);

private:
    SessionPolicy policy_;
};

} // namespace autopool
