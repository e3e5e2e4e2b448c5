/*
 * Keeps the process-wide counters and writes them out in Prometheus text format. Request counts,
 * per-action duration histograms and pool-wait figures change under the mutex; the other counters
 * are atomics bumped without it. text() takes the same lock and emits each metric as HELP and TYPE
 * lines through metricHeader, then its samples, turning the per-bucket counts into the running
 * totals the format expects.
 */
#include "util/Metrics.h"

#include <charconv>

namespace autopool {

namespace {
// Shortest text that reads back as the same double; if to_chars reports an error, such as a full
// buffer, the sample reads NaN.
std::string number(double value)
{
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

void counter(std::string &out, std::string_view name, std::string_view help, std::uint64_t value)
{
    out += metricHeader(name, "counter", help);
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
}
} // namespace

std::string metricHeader(std::string_view name, std::string_view type, std::string_view help)
{
    std::string out;
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    return out;
}

Metrics &metrics()
{
    // Never destroyed: threads left running while the process ends still count.
    static Metrics *instance = new Metrics;
    return *instance;
}

void Metrics::request(std::string_view action, int status, double seconds)
{
    std::lock_guard lock(mutex_);
    // The key is the (action, status) pair, so each pair becomes its own labelled series, e.g.
    // ("login", 200) and ("login", 400) count apart.
    ++requests_[{std::string(action), status}];
    Histogram &h = durations_[std::string(action)];
    // An observation lands only in the first bucket whose bound it does not exceed, e.g. 0.03 s
    // goes to 0.05. Above 10 s it lands in no bucket and counts only in total.
    for (std::size_t i = 0; i < kBucketCount; ++i)
        if (seconds <= kBuckets[i]) {
            ++h.counts[i];
            break;
        }
    ++h.total;
    h.sum += seconds;
}

void Metrics::poolWait(double seconds, bool gaveUp)
{
    std::lock_guard lock(mutex_);
    ++poolWaits_;
    poolWaitSeconds_ += seconds;
    // gaveUp adds 1 when true and 0 otherwise, so timeouts are also counted among the waits.
    poolTimeouts_ += gaveUp;
}

std::string Metrics::text() const
{
    std::string out;
    std::lock_guard lock(mutex_);
    out += metricHeader("autopool_requests_total", "counter", "Actions answered, by action and HTTP status.");
    for (const auto &[key, count] : requests_)
        out += "autopool_requests_total{action=\"" + key.first + "\",status=\"" + std::to_string(key.second) +
            "\"} " + std::to_string(count) + "\n";
    out += metricHeader("autopool_request_duration_seconds", "histogram", "Time to answer an action.");
    for (const auto &[action, h] : durations_) {
        const std::string labels = "{action=\"" + action + "\",le=\"";
        // below runs across the buckets so each le line counts everything at or under its bound:
        // per-bucket counts 2, 0, 3 are written as 2, 2, 5.
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < kBucketCount; ++i) {
            below += h.counts[i];
            out += "autopool_request_duration_seconds_bucket" + labels + number(kBuckets[i]) + "\"} " +
                std::to_string(below) + "\n";
        }
        // +Inf reports total, which also includes observations above the last bound that no bucket
        // holds.
        out +=
            "autopool_request_duration_seconds_bucket" + labels + "+Inf\"} " + std::to_string(h.total) + "\n";
        out += "autopool_request_duration_seconds_sum{action=\"" + action + "\"} " + number(h.sum) + "\n";
        out += "autopool_request_duration_seconds_count{action=\"" + action + "\"} " +
            std::to_string(h.total) + "\n";
    }
    // Atomic counters are read while the lock is still held, so one scrape pairs them with the
    // locked figures of the same moment only loosely, since their updates do not take the lock.
    counter(out, "autopool_db_conflicts_total",
        "Transactions cancelled by a concurrent one (serialization failure or deadlock).", conflicts_);
    out += metricHeader("autopool_db_retries_total", "counter", "Transactions run again, by reason.");
    out += "autopool_db_retries_total{reason=\"conflict\"} " + std::to_string(retriedConflicts_) + "\n";
    out += "autopool_db_retries_total{reason=\"connection\"} " + std::to_string(retriedConnections_) + "\n";
    counter(out, "autopool_db_reconnects_total", "Broken database connections replaced.", reconnects_);
    counter(out, "autopool_db_pool_waits_total", "Requests that waited for a free database connection.",
        poolWaits_);
    out += metricHeader(
        "autopool_db_pool_wait_seconds_total", "counter", "Time spent waiting for a connection.");
    out += "autopool_db_pool_wait_seconds_total " + number(poolWaitSeconds_) + "\n";
    counter(out, "autopool_db_pool_timeouts_total", "Requests that found no free connection in time.",
        poolTimeouts_);
    out += metricHeader(
        "autopool_feed_positions_total", "counter", "Positions from the feed, stored or refused.");
    out += "autopool_feed_positions_total{result=\"stored\"} " + std::to_string(positionsStored_) + "\n";
    out += "autopool_feed_positions_total{result=\"refused\"} " + std::to_string(positionsRefused_) + "\n";
    return out;
}

} // namespace autopool
