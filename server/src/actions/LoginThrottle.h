#pragma once
// Slows password guessing: after a few failures per account or per address
// each further attempt must wait a growing delay, capped so that nobody can
// keep a real user out for long. A success clears both counts. The counts
// live in the database, so every server process on it counts alike.
#include "storage/Database.h"

#include <cstdint>
#include <string>

namespace autopool {

class LoginThrottle {
public:
    // Whole seconds the caller must still wait before an attempt is checked; 0 when it may be.
    int secondsToWait(Db &db, const std::string &address, const std::string &account, std::int64_t nowMs);
    void failed(Db &db, const std::string &address, const std::string &account, std::int64_t nowMs);
    void succeeded(Db &db, const std::string &address, const std::string &account);

    static std::int64_t nowMs();
};

} // namespace autopool
