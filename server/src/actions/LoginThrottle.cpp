/*
 * Keeps the throttle's counts in a login_failures table keyed by kind ("account" or "address") and
 * key. admitIn runs inside a write transaction. It drops stale rows, makes sure both rows exist,
 * and computes the longest wait still owed. Then it either returns that wait or counts a failure
 * in both rows. begin and attempt commit only when the attempt is admitted, and succeededIn
 * deletes both rows.
 */
#include "actions/LoginThrottle.h"

#include <algorithm>
#include <chrono>

namespace autopool {

namespace {
// A quarter of an hour without failures clears a record.
constexpr std::int64_t kForgetAfterMs = 15 * 60 * 1000;

// freeFailures is how many failures cost no delay; capMs is the longest delay in milliseconds.
struct Kind {
    const char *name;
    int freeFailures;
    std::int64_t capMs;
};
constexpr Kind kAccount {"account", 3, 30'000};
constexpr Kind kAddress {"address", 10, 60'000};

// The delay doubles per failure beyond the free ones. Example for an account: 3 failures give 1000
// ms, 4 give 2000, and 8 would give 32000, capped to 30000. Clamping the doublings at 16 keeps the
// shift within 64 bits.
std::int64_t delayMs(const Kind &kind, std::int64_t failures)
{
    if (failures < kind.freeFailures)
        return 0;
    int doublings = static_cast<int>(std::min<std::int64_t>(failures - kind.freeFailures, 16));
    return std::min<std::int64_t>(1000LL << doublings, kind.capMs);
}
} // namespace

std::int64_t LoginThrottle::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int LoginThrottle::admitIn(Db &db, const std::string &address, const std::string &account, std::int64_t now)
{
    // A record whose last failure is over 15 minutes old is deleted, so its count starts again
    // from zero.
    db.run("DELETE FROM login_failures WHERE last_ms < ?", now - kForgetAfterMs);
    // The rows are made first, so that there is a row to lock: on
    // PostgreSQL a second attempt waits here for the first to commit.
    const char *select = db.engine() == Engine::PostgreSQL
        ? "SELECT failures, last_ms FROM login_failures WHERE kind = ? AND key = ? FOR UPDATE"
        : "SELECT failures, last_ms FROM login_failures WHERE kind = ? AND key = ?";
    std::int64_t wait = 0;
    const std::pair<const Kind *, const std::string *> keys[] = {
        {&kAccount, &account}, {&kAddress, &address}};
    // The wait owed is the last failure time plus that count's delay, minus now; the larger of the
    // two kinds' waits wins.
    for (auto [kind, key] : keys) {
        db.run("INSERT INTO login_failures(kind, key, failures, last_ms) VALUES(?, ?, 0, ?)"
               " ON CONFLICT(kind, key) DO NOTHING",
            kind->name, *key, now);
        auto s = db.query(select, kind->name, *key);
        if (s.next())
            wait = std::max(wait, s.int64(1) + delayMs(*kind, s.int64(0)) - now);
    }
    if (wait > 0)
        return static_cast<int>((wait + 999) / 1000);
    // Both counts grow before the password is checked, so a correct password also counts until a
    // success clears it.
    for (auto [kind, key] : keys)
        db.run("UPDATE login_failures SET failures = failures + 1, last_ms = ? WHERE kind = ? AND key = ?",
            now, kind->name, *key);
    return 0;
}

int LoginThrottle::begin(Db &db, const std::string &address, const std::string &account, std::int64_t now)
{
    Transaction tx(db, true);
    int wait = admitIn(db, address, account, now);
    // A refused attempt is not counted: the transaction rolls back.
    if (wait == 0)
        tx.commit();
    return wait;
}

void LoginThrottle::succeededIn(Db &db, const std::string &address, const std::string &account)
{
    // One statement clears both kinds' rows for this account and address.
    db.run("DELETE FROM login_failures WHERE (kind = ? AND key = ?) OR (kind = ? AND key = ?)", kAccount.name,
        account, kAddress.name, address);
}

void LoginThrottle::succeeded(Db &db, const std::string &address, const std::string &account)
{
    Transaction tx(db, true);
    succeededIn(db, address, account);
    tx.commit();
}

LoginThrottle::Outcome LoginThrottle::attempt(Db &db, const std::string &address, const std::string &account,
    std::int64_t now, const std::function<bool()> &check)
{
    Transaction tx(db, true);
    Outcome outcome;
    outcome.waitSeconds = admitIn(db, address, account, now);
    // Returning before commit leaves the transaction to roll back, so a refused attempt is not
    // counted.
    if (outcome.waitSeconds > 0)
        return outcome;
    // check runs with the failure already counted in this transaction; a pass deletes both rows
    // before the single commit.
    outcome.passed = check();
    if (outcome.passed)
        succeededIn(db, address, account);
    tx.commit();
    return outcome;
}

} // namespace autopool
