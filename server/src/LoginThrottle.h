#pragma once
// Slows password guessing: after a few failures per account or per address
// each further attempt must wait a growing delay, capped so that nobody can
// keep a real user out for long. A success clears both counts.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace autopool {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Whole seconds the caller must still wait before an attempt is checked; 0 when it may be.
    int secondsToWait(
        const std::string &address, const std::string &account, Clock::time_point now = Clock::now());
    void failed(const std::string &address, const std::string &account, Clock::time_point now = Clock::now());
    void succeeded(const std::string &address, const std::string &account);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
    };
    struct Kind {
        int freeFailures;
        std::chrono::seconds cap;
        std::map<std::string, Record> records;
    };
    static Clock::duration delay(const Kind &kind, const Record &r);
    static void forgetOld(Kind &kind, Clock::time_point now);

    std::mutex mutex_;
    Kind accounts_ {3, std::chrono::seconds(30), {}};
    Kind addresses_ {10, std::chrono::seconds(60), {}};
};

} // namespace autopool
