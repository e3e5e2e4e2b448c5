#pragma once
// What the server counts while it runs, written out for GET /metrics in
// Prometheus' text format. One set per process; every counter only grows.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace autopool {

class Metrics {
public:
    // An action answered: its name (or "unknown"), the reply's status and
    // the time it took.
    void request(std::string_view action, int status, double seconds);
    // A transaction another one cancelled (serialization failure, deadlock).
    void conflict() { ++conflicts_; }
    // A transaction run again, after a conflict or a lost connection.
    enum class Retry { Conflict, Connection };
    void retry(Retry why) { ++(why == Retry::Conflict ? retriedConflicts_ : retriedConnections_); }
    // A broken connection replaced by a new one.
    void reconnect() { ++reconnects_; }
    // A request that found no free connection and waited for one.
    void poolWait(double seconds, bool gaveUp);
    void feedPosition(bool stored) { ++(stored ? positionsStored_ : positionsRefused_); }

    // Every counter and histogram, each with its HELP and TYPE lines.
    std::string text() const;

private:
    static constexpr double kBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    static constexpr std::size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];
    struct Histogram {
        std::uint64_t counts[kBucketCount] = {}; // each bucket alone; summed when written
        std::uint64_t total = 0;
        double sum = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Histogram> durations_;
    std::uint64_t poolWaits_ = 0, poolTimeouts_ = 0;
    double poolWaitSeconds_ = 0;
    std::atomic<std::uint64_t> conflicts_ {0}, retriedConflicts_ {0}, retriedConnections_ {0},
        reconnects_ {0}, positionsStored_ {0}, positionsRefused_ {0};
};

Metrics &metrics();

// One metric's HELP and TYPE lines.
std::string metricHeader(std::string_view name, std::string_view type, std::string_view help);

} // namespace autopool
