/*
 * Keeps login sessions in the sessions table keyed by the SHA-256 hex of a random token; the raw
 * token goes only to the client, in a cookie. open prunes expired rows and inserts a new one. find
 * checks the token's form, reads the row in a read transaction, and then, only when needed, opens
 * a write transaction to refresh last_seen or delete the row. The cookie helpers build the
 * Set-Cookie value and pick the token out of a Cookie header.
 */
#include "Sessions.h"

#include "Directory.h"
#include "Password.h"
#include "Text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace autopool {

namespace {
// 32 bytes is 64 hex characters, the only length isToken accepts, so randomHex must give two hex
// digits per byte.
constexpr std::size_t kTokenBytes = 32;

std::string sha256Hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, in lowercase, matching the character set isToken allows.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool isToken(const std::string &s)
{
    // Rejects anything that is not 64 lowercase hex characters before any hashing or query, so an
    // uppercase token fails too.
    return s.size() == kTokenBytes * 2 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}
} // namespace

std::string Sessions::open(Db &db, int userId) const
{
    std::int64_t now = nowSeconds();
    // Expired rows are removed at each login. The <= bounds match find's strict <, so a session
    // exactly maxAge old is already gone.
    db.run("DELETE FROM sessions WHERE created_at <= ? OR last_seen <= ?", now - policy_.maxAgeSeconds,
        now - policy_.idleSeconds);
    std::string token = randomHex(kTokenBytes);
    db.run("INSERT INTO sessions(token_hash, user_id, created_at, last_seen) VALUES(?, ?, ?, ?)",
        sha256Hex(token), userId, now, now);
    return token;
}

std::optional<Session> Sessions::find(Db &db, const std::string &token) const
{
    if (!isToken(token))
        return std::nullopt;
    const std::string hash = sha256Hex(token);
    std::int64_t now = nowSeconds();
    std::optional<UserInfo> user;
    bool live = false, touch = false;
    {
        Transaction tx(db, false);
        auto s = db.query("SELECT user_id, created_at, last_seen FROM sessions WHERE token_hash = ?", hash);
        // Read-only: nothing to commit, and the rollback on leaving is as cheap.
        if (!s.next())
            return std::nullopt;
        int userId = s.integer(0);
        std::int64_t created = s.int64(1), lastSeen = s.int64(2);
        // A session is live only while both the age limit and the idle limit are strictly unmet.
        live = now - created < policy_.maxAgeSeconds && now - lastSeen < policy_.idleSeconds;
        // The idle clock is refreshed at most every minute, so most requests only read.
        touch = live && now - lastSeen >= std::min<std::int64_t>(60, policy_.idleSeconds / 4);
        if (live)
            user = findUser(db, userId);
    }
    // The read transaction is closed by now. The row of a session that has expired, or whose user
    // no longer exists, is deleted.
    if (!live || !user || touch) {
        Transaction tx(db, true);
        if (live && user)
            db.run("UPDATE sessions SET last_seen = ? WHERE token_hash = ?", now, hash);
        else
            db.run("DELETE FROM sessions WHERE token_hash = ?", hash);
        tx.commit();
    }
    if (!live || !user)
        return std::nullopt;
    // Built from the user row just read, so changes to power or position apply on the next
    // request.
    return Session {user->id, user->orgId, user->power, user->positionId, user->name};
}

std::string Sessions::cookie(const std::string &token) const
{
    // The cookie's Max-Age follows the age limit; the idle limit is enforced only by find.
    return std::string(kCookieName) + "=" + token +
        "; Path=/; Max-Age=" + std::to_string(policy_.maxAgeSeconds) + "; HttpOnly; SameSite=Strict";
}

std::string Sessions::tokenFromCookies(const std::string &header)
{
    const std::string prefix = std::string(kCookieName) + "=";
    for (const auto &part : split(header, ';')) {
        std::string item = trim(part);
        // The first item with the name wins. A missing cookie gives an empty string, which isToken
        // rejects.
        if (item.rfind(prefix, 0) == 0)
            return item.substr(prefix.size());
    }
    return {};
}

} // namespace autopool
