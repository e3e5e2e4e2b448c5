/*
 * Serves the operator routes: a constant liveness answer, a readiness answer from a background
 * probe with its own database connection, and Prometheus text built from the process counters, the
 * pool's usage and two counts read from the database. Readiness never touches the pool. One
 * detached thread runs one probe at a time, and callers wait on a condition variable, for at most
 * a second, for a probe that finishes after they arrived. Metrics are served only to callers that
 * pass metricsAllowed, with the caller resolved through the trusted proxies.
 */
#include "http/OpsRoutes.h"

#include "domain/Tracking.h"
#include "http/HttpFrontend.h"
#include "util/Metrics.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace autopool {

namespace {
// One bound for several waits: how long /ready waits for a probe, the probe's second connection
// setting, and how long a scrape waits for a pooled connection.
constexpr auto kReadyWithin = std::chrono::seconds(1);

// Asks the database on a connection of its own, one probe at a time: the
// probe under way answers every request that comes meanwhile, and one that
// outlasts the second finishes by itself, holding up nobody. Never
// destroyed, as a probe may still run while the process ends.
class ReadinessProbe {
public:
    explicit ReadinessProbe(std::string target) : target_(std::move(target)) { }

    bool ready()
    {
        std::unique_lock lock(mutex_);
        // Any probe that finishes after this point counts. With finished_ at 4 and a probe
        // running, wanted is 5 and that probe's end answers this request; with none running, a new
        // probe starts, and its end brings finished_ to 5.
        const std::uint64_t wanted = finished_ + 1;
        if (!running_) {
            running_ = true;
            std::thread([this] { finish(probe()); }).detach();
        }
        // A timeout gives false; otherwise the result is answered_ as the latest probe left it.
        return done_.wait_for(lock, kReadyWithin, [&] { return finished_ >= wanted; }) && answered_;
    }

private:
    // On the probe's thread; only it touches db_.
    bool probe()
    {
        try {
            // The connection is opened on first use and kept for later probes.
            if (!db_)
                db_ = Db::open(target_, ConnectSettings {std::chrono::seconds(2), kReadyWithin});
            Transaction tx(*db_, false);
            db_->scalar("SELECT count(*) FROM meta");
            return true;
        } catch (const std::exception &) {
            // A connection that no longer reports healthy is dropped so the next probe reopens
            // one; a failed query on a healthy connection keeps it.
            if (db_ && !db_->healthy())
                db_.reset();
            return false;
        }
    }
    void finish(bool answered)
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        answered_ = answered;
        // The count only grows, which lets ready() tell a probe that ended before the call from
        // one that ended after it.
        ++finished_;
        done_.notify_all();
    }

    const std::string target_;
    std::unique_ptr<Db> db_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false, answered_ = false;
    std::uint64_t finished_ = 0;
};

// Appends the header from metricHeader and one unlabelled sample line, such as "name 3".
void gauge(std::string &out, std::string_view name, std::string_view help, std::int64_t value)
{
    out += metricHeader(name, "gauge", help);
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

// The counters, the pool's connections, and what the database holds now.
std::string metricsText(Pool &pool, const Sessions &sessions)
{
    std::string out = metrics().text();
    const Pool::Usage usage = pool.usage();
    out += metricHeader("autopool_db_connections", "gauge", "Database connections of this process.");
    out += "autopool_db_connections{state=\"open\"} " + std::to_string(usage.open) + "\n";
    out += "autopool_db_connections{state=\"idle\"} " + std::to_string(usage.idle) + "\n";
    // A limit of zero is left out rather than reported.
    if (usage.limit > 0)
        gauge(out, "autopool_db_connections_limit", "Database connections this process may open.",
            static_cast<std::int64_t>(usage.limit));
    std::int64_t alarms = 0, live = 0;
    bool up = true;
    try {
        // Waits at most a second for a connection, so a scrape during an outage reports the
        // database down instead of hanging.
        auto db = pool.acquire(kReadyWithin);
        Transaction tx(*db, false);
        alarms = openAlarmCount(*db);
        live = sessions.countLive(*db);
    } catch (const std::exception &) {
        up = false;
    }
    // The bool is written as 1 or 0.
    gauge(out, "autopool_database_up", "Whether the database answered this scrape.", up);
    // When the database did not answer, its two gauges are left out, so a missing value is never
    // read as zero.
    if (up) {
        gauge(out, "autopool_open_alarms", "Illegal-driving alarms not yet closed.", alarms);
        gauge(out, "autopool_sessions", "Sign-in sessions not yet ended.", live);
    }
    return out;
}

void plain(httplib::Response &res, int status, const std::string &text)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
}
} // namespace

bool metricsAllowed(const std::string &caller, const std::set<std::string> &allowed)
{
    if (!allowed.empty())
        return allowed.count(caller) > 0;
    return caller.rfind("127.", 0) == 0 || caller == "::1" || caller.rfind("::ffff:127.", 0) == 0;
}

void installOpsRoutes(httplib::Server &server, Pool &pool, const OpsOptions &options)
{
    server.Get("/health", [](const httplib::Request &, httplib::Response &res) { plain(res, 200, "ok\n"); });

    // Allocated once per installation and shared by pointer with the handler.
    auto *probe = new ReadinessProbe(options.target);
    server.Get("/ready", [probe](const httplib::Request &, httplib::Response &res) {
        if (probe->ready())
            plain(res, 200, "ready\n");
        else
            plain(res, 503, "database not answering\n");
    });

    // One Sessions object, built from the policy at installation, serves every scrape.
    server.Get("/metrics",
        [&pool, options, sessions = std::make_shared<Sessions>(options.sessions)](
            const httplib::Request &req, httplib::Response &res) {
            // The peer's own address, or the caller a trusted balancer names;
            // never the balancer itself, which carries everyone's requests.
            const std::string caller = callerAddress(req, options.trustedProxies);
            const bool viaProxy = options.trustedProxies.count(req.remote_addr) > 0;
            // A request from a trusted proxy for which callerAddress still yields the proxy itself
            // names no caller, and is refused even if the proxy's address is on the list.
            if ((viaProxy && caller == req.remote_addr) || !metricsAllowed(caller, options.metricsFrom)) {
                plain(res, 403, "forbidden\n");
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_content(metricsText(pool, *sessions), "text/plain; version=0.0.4; charset=utf-8");
        });
}

} // namespace autopool
