#pragma once
// Slows password guessing: after a few failures per account or per address
// each further attempt must wait a growing delay, capped so that nobody can
// keep a real user out for long. An attempt is counted as a failure before
// its password is checked, in the same write transaction that checks the
// delay, so that guesses sent at once are checked one per delay; a success
// then clears both counts. The counts live in the database, so every server
// process on it counts alike.
#include "storage/Database.h"

#include <cstdint>
#include <functional>
#include <string>

namespace autopool {

class LoginThrottle {
public:
    // Whole seconds the caller must still wait, or 0 after recording the
    // attempt as a failure: the caller then checks the password. Runs its own
    // write transaction (to be retried on a conflict).
    int begin(Db &db, const std::string &address, const std::string &account, std::int64_t nowMs);
    // Clears both counts, inside the caller's write transaction.
    void succeededIn(Db &db, const std::string &address, const std::string &account);
    // The same in a write transaction of its own (to be retried on a conflict).
    void succeeded(Db &db, const std::string &address, const std::string &account);

    // For a check quick enough to run inside the transaction (a stored
    // platform password): delay, check and record in one transaction.
    struct Outcome {
        int waitSeconds = 0;
        bool passed = false;
    };
    Outcome attempt(Db &db, const std::string &address, const std::string &account, std::int64_t nowMs,
        const std::function<bool()> &check);

    static std::int64_t nowMs();

private:
    int admitIn(Db &db, const std::string &address, const std::string &account, std::int64_t nowMs);
};

} // namespace autopool
