/*
 * Throttles login attempts by keeping failure records in two separate maps under one mutex, one
 * keyed by account and one by address, each with its own free count and cap. secondsToWait takes
 * the larger remaining delay of the two, failed bumps both records, and succeeded erases both.
 * Records idle for more than fifteen minutes are dropped when they are looked up, or in a sweep
 * once a map reaches the record limit.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace autopool {

namespace {
// A quarter of an hour without failures clears a record.
constexpr auto kForgetAfter = std::chrono::minutes(15);
constexpr std::size_t kMaxRecords = 100000;
} // namespace

LoginThrottle::Clock::duration LoginThrottle::delay(const Kind &kind, const Record &r)
{
    if (r.failures < kind.freeFailures)
        return Clock::duration::zero();
    // Each failure past the free ones doubles the delay, up to the cap. For accounts (3 free, 30 s
    // cap): 3 failures give 1 s, 5 give 4 s, and 8 would give 32 s but are capped at 30 s. The
    // clamp at 16 keeps the shift small before the cap applies.
    int doublings = std::min(r.failures - kind.freeFailures, 16);
    return std::min<Clock::duration>(std::chrono::seconds(1LL << doublings), kind.cap);
}

void LoginThrottle::forgetOld(Kind &kind, Clock::time_point now)
{
    // The sweep runs only when a map is full, so an ordinary failure costs one map lookup.
    if (kind.records.size() < kMaxRecords)
        return;
    for (auto it = kind.records.begin(); it != kind.records.end();)
        it = now - it->second.last > kForgetAfter ? kind.records.erase(it) : std::next(it);
    // Still full: someone is inventing names faster than they age; start afresh.
    if (kind.records.size() >= kMaxRecords)
        kind.records.clear();
}

int LoginThrottle::secondsToWait(
    const std::string &address, const std::string &account, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::duration wait = Clock::duration::zero();
    for (auto [kind, key] : {std::pair {&accounts_, &account}, std::pair {&addresses_, &address}}) {
        auto it = kind->records.find(*key);
        if (it == kind->records.end())
            continue;
        if (now - it->second.last > kForgetAfter) {
            kind->records.erase(it);
            continue;
        }
        // This is negative once the delay has passed; the maximum over both kinds wins.
        wait = std::max(wait, it->second.last + delay(*kind, it->second) - now);
    }
    if (wait <= Clock::duration::zero())
        return 0;
    // Rounds up, so 0.2 s left is reported as 1 and never as 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

void LoginThrottle::failed(const std::string &address, const std::string &account, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto [kind, key] : {std::pair {&accounts_, &account}, std::pair {&addresses_, &address}}) {
        // The sweep runs before operator[], so the reference r is not erased by it; if the sweep
        // clears the map, this key starts again at one failure.
        forgetOld(*kind, now);
        Record &r = kind->records[*key];
        ++r.failures;
        r.last = now;
    }
}

void LoginThrottle::succeeded(const std::string &address, const std::string &account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_.records.erase(account);
    addresses_.records.erase(address);
}

} // namespace autopool
