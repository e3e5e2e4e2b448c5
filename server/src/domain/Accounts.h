#pragma once
// What changes a person's access: their password and whether they may sign
// in. Each change that takes access away ends the person's sessions.
#include "storage/Database.h"

#include <string>

namespace autopool {

// A disabled user's sign-in is refused with this.
inline constexpr const char *kDisabledText = "该账号已停用，请联系管理员";

// Ends every session of the user except the one stored under keepTokenHash
// (the caller's own, when people change their own password).
void endSessions(Db &db, int userId, const std::string &keepTokenHash = {});

// Refuses a password that may not be set, saying why.
void checkNewPassword(const std::string &password);

// Stores the password hash (made by hashPassword, slow on purpose: make it
// before the write transaction) and ends the user's sessions but keepTokenHash.
void storePasswordHash(Db &db, int userId, const std::string &hash, const std::string &keepTokenHash = {});

// Disables or enables sign-in; disabling ends every session of the user.
void setDisabled(Db &db, int userId, bool disabled);

} // namespace autopool
