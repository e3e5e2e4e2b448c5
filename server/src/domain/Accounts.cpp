/*
 * Changes a user's stored password hash or disabled flag, calling endSessions to end their
 * sessions; checkNewPassword is a separate check for the caller to run before hashing and storing.
 */
#include "domain/Accounts.h"

#include "util/Password.h"
#include "util/Refusal.h"
#include "util/Text.h"

namespace autopool {

void endSessions(Db &db, int userId, const std::string &keepTokenHash)
{
    db.run("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?", userId, keepTokenHash);
}

void checkNewPassword(const std::string &password)
{
    // The lower bound is measured with utf8Length, while the upper bound below counts bytes.
    if (utf8Length(password) < 6)
        refuse("密码至少需要 6 位");
    if (password.size() > 128)
        refuse("密码过长");
}

void storePasswordHash(Db &db, int userId, const std::string &hash, const std::string &keepTokenHash)
{
    db.run("UPDATE users SET password_hash = ? WHERE id = ?", hash, userId);
    // The kept session, if any, then gets a password_stamp made by sha256Hex of the new hash.
    endSessions(db, userId, keepTokenHash);
    // The session the password was set in goes on under the new password.
    if (!keepTokenHash.empty())
        db.run("UPDATE sessions SET password_stamp = ? WHERE token_hash = ? AND user_id = ?", sha256Hex(hash),
            keepTokenHash, userId);
}

void setDisabled(Db &db, int userId, bool disabled)
{
    db.run("UPDATE users SET disabled = ? WHERE id = ?", disabled ? 1 : 0, userId);
    // Enabling leaves sessions untouched.
    if (disabled)
        endSessions(db, userId);
}

} // namespace autopool
