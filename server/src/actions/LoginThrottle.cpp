#include "actions/LoginThrottle.h"

#include <algorithm>
#include <chrono>

namespace autopool {

namespace {
// A quarter of an hour without failures clears a record.
constexpr std::int64_t kForgetAfterMs = 15 * 60 * 1000;

struct Kind {
    const char *name;
    int freeFailures;
    std::int64_t capMs;
};
constexpr Kind kAccount {"account", 3, 30'000};
constexpr Kind kAddress {"address", 10, 60'000};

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

int LoginThrottle::secondsToWait(
    Db &db, const std::string &address, const std::string &account, std::int64_t now)
{
    std::int64_t wait = 0;
    Transaction tx(db, false);
    for (auto [kind, key] : {std::pair {&kAccount, &account}, std::pair {&kAddress, &address}}) {
        auto s = db.query(
            "SELECT failures, last_ms FROM login_failures WHERE kind = ? AND key = ?", kind->name, *key);
        if (!s.next())
            continue;
        std::int64_t failures = s.int64(0), last = s.int64(1);
        if (now - last > kForgetAfterMs)
            continue;
        wait = std::max(wait, last + delayMs(*kind, failures) - now);
    }
    tx.commit();
    return wait <= 0 ? 0 : static_cast<int>((wait + 999) / 1000);
}

void LoginThrottle::failed(Db &db, const std::string &address, const std::string &account, std::int64_t now)
{
    Transaction tx(db, true);
    db.run("DELETE FROM login_failures WHERE last_ms < ?", now - kForgetAfterMs);
    for (auto [kind, key] : {std::pair {&kAccount, &account}, std::pair {&kAddress, &address}})
        db.run("INSERT INTO login_failures(kind, key, failures, last_ms) VALUES(?, ?, 1, ?)"
               " ON CONFLICT(kind, key) DO UPDATE SET failures = login_failures.failures + 1,"
               " last_ms = excluded.last_ms",
            kind->name, *key, now);
    tx.commit();
}

void LoginThrottle::succeeded(Db &db, const std::string &address, const std::string &account)
{
    Transaction tx(db, true);
    db.run("DELETE FROM login_failures WHERE (kind = ? AND key = ?) OR (kind = ? AND key = ?)", kAccount.name,
        account, kAddress.name, address);
    tx.commit();
}

} // namespace autopool
