/*
 * Keeps sign-in sessions as rows keyed by the SHA-256 of a random token, so only the cookie holds
 * the token itself. open first prunes rows past either age limit and then inserts the new row,
 * with a stamp derived from the user's current password hash. lookup only reads and decides
 * whether the session is live, whether its idle clock needs a refresh, or whether the row must go.
 * settle then performs that one write. find runs lookup in a read transaction and opens a write
 * transaction only when settle has something to do, so most requests never write.
 */
#include "actions/Sessions.h"

#include "domain/Directory.h"
#include "util/Password.h"
#include "util/Text.h"

#include <algorithm>
#include <stdexcept>

namespace autopool {

namespace {
// Tokens are 32 random bytes written as 64 lowercase hex characters.
constexpr std::size_t kTokenBytes = 32;

bool isToken(const std::string &s)
{
    // Anything other than exactly 64 lowercase hex characters is rejected before hashing, so a
    // malformed cookie never reaches the database.
    return s.size() == kTokenBytes * 2 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}
} // namespace

std::string Sessions::open(Db &db, int userId) const
{
    std::int64_t now = nowSeconds();
    // Each sign-in prunes rows that are past either limit. With the defaults, that is a row
    // created 24 hours ago or last seen 8 hours ago; the `<=` matches the strict `<` that lookup
    // uses for a live session.
    db.run("DELETE FROM sessions WHERE created_at <= ? OR last_seen <= ?", now - policy_.maxAgeSeconds,
        now - policy_.idleSeconds);
    std::string token = randomHex(kTokenBytes);
    auto hash = db.query("SELECT password_hash FROM users WHERE id = ?", userId);
    // The stamp is a hash of the stored password hash. It is empty when the user row is missing,
    // and lookup never treats an empty stamp as live.
    std::string stamp = hash.next() ? sha256Hex(hash.textView(0)) : std::string();
    db.run("INSERT INTO sessions(token_hash, user_id, created_at, last_seen, password_stamp) VALUES(?, ?, ?, "
           "?, ?)",
        sha256Hex(token), userId, now, now, stamp);
    return token;
}

SessionLookup Sessions::lookup(Db &db, const std::string &token) const
{
    SessionLookup found;
    if (!isToken(token))
        return found;
    // The hash is filled in before the query, so that a Remove can still name the row for settle
    // to delete.
    found.tokenHash = sha256Hex(token);
    std::int64_t now = nowSeconds();
    // The LEFT JOIN still finds a session whose user row is gone; coalesce turns the missing hash
    // into '', which fails the stamp comparison.
    auto s = db.query("SELECT s.user_id, s.created_at, s.last_seen, coalesce(s.password_stamp, ''),"
                      " coalesce(u.password_hash, '') FROM sessions s LEFT JOIN users u ON u.id = s.user_id"
                      " WHERE s.token_hash = ?",
        found.tokenHash);
    if (!s.next())
        return found;
    int userId = s.integer(0);
    std::int64_t created = s.int64(1), lastSeen = s.int64(2);
    // A new password ends the sessions opened with the old one, whoever set it.
    bool samePassword = !s.textView(3).empty() && sameSecret(s.textView(3), sha256Hex(s.textView(4)));
    // The limits are strict: a session created exactly maxAgeSeconds ago is already ended.
    bool live = samePassword && now - created < policy_.maxAgeSeconds && now - lastSeen < policy_.idleSeconds;
    std::optional<UserInfo> user;
    if (live)
        user = findUser(db, userId);
    // A disabled user's sessions were ended; one that slipped past ends here.
    if (!live || !user || user->disabled) {
        found.then = SessionLookup::Then::Remove;
        return found;
    }
    // The idle clock is refreshed at most every minute, so most requests only read.
    if (now - lastSeen >= std::min<std::int64_t>(60, policy_.idleSeconds / 4))
        found.then = SessionLookup::Then::Refresh;
    // Refresh was chosen once the idle time reached min(60, idleSeconds/4): 60 at the default
    // 28800, but 25 for an idle limit of 100. Name, organisation and power come from the current
    // user row, not from the session row.
    found.session =
        Session {user->id, user->orgId, user->power, user->positionId, user->name, found.tokenHash};
    return found;
}

void Sessions::settle(Db &db, const SessionLookup &found) const
{
    switch (found.then) {
    case SessionLookup::Then::Nothing: break;
    case SessionLookup::Then::Refresh:
        db.run("UPDATE sessions SET last_seen = ? WHERE token_hash = ?", nowSeconds(), found.tokenHash);
        break;
    case SessionLookup::Then::Remove:
        db.run("DELETE FROM sessions WHERE token_hash = ?", found.tokenHash);
        break;
    }
}

std::optional<Session> Sessions::find(Db &db, const std::string &token) const
{
    SessionLookup found;
    {
        // The read transaction is scoped to this block, so it closes before any write transaction
        // opens.
        Transaction tx(db, false);
        found = lookup(db, token);
    }
    if (found.then != SessionLookup::Then::Nothing) {
        Transaction tx(db, true);
        settle(db, found);
        tx.commit();
    }
    return found.session;
}

void Sessions::close(Db &db, const std::string &token) const
{
    // Malformed tokens are ignored, so closing with a bad cookie writes nothing.
    if (isToken(token))
        db.run("DELETE FROM sessions WHERE token_hash = ?", sha256Hex(token));
}

std::string Sessions::endedCookie() const
{
    // Max-Age=0 with the same Path and flags makes the browser drop the cookie that cookie() set.
    return std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
        (policy_.secureCookies ? "; Secure" : "");
}

std::string Sessions::cookie(const std::string &token) const
{
    // The browser keeps the cookie for maxAgeSeconds, the same limit the server enforces; the idle
    // limit is enforced only server-side.
    return std::string(kCookieName) + "=" + token +
        "; Path=/; Max-Age=" + std::to_string(policy_.maxAgeSeconds) + "; HttpOnly; SameSite=Strict" +
        (policy_.secureCookies ? "; Secure" : "");
}

std::int64_t Sessions::countLive(Db &db) const
{
    std::int64_t now = nowSeconds();
    // The count uses the same strict bounds as lookup, and 0 when the query yields no value.
    return db
        .scalar("SELECT count(*) FROM sessions WHERE created_at > ? AND last_seen > ?",
            now - policy_.maxAgeSeconds, now - policy_.idleSeconds)
        .value_or(0);
}

std::string Sessions::tokenFromCookies(const std::string &header)
{
    return cookieValue(header, kCookieName);
}

} // namespace autopool
