// What those who run the server see of it: health and readiness for a load
// balancer, and counters for Prometheus, only for the callers allowed them.
#include "ServerHarness.h"

#include <ctime>
#include <set>
#include <sstream>

using namespace testing_support;

namespace {

// OpsTest adds nothing to FeedServerTest. The tests below use that fixture's members, such as
// feedPort_ for the position feed.
class OpsTest : public FeedServerTest { };

} // namespace

TEST_F(OpsTest, HealthAndReadinessNeedNoSessionAndShowNoData)
{
    // Each route is paired with its exact body, trailing newline included, so any extra text in
    // the answer fails the comparison.
    const std::pair<const char *, const char *> routes[] = {{"/health", "ok\n"}, {"/ready", "ready\n"}};
    for (const auto &[path, text] : routes) {
        // Both routes share one loop body, so the trace names the path that failed.
        SCOPED_TRACE(path);
        auto res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, text);
        // No test here logs in before these calls, and the answers must not start a session
        // either.
        EXPECT_FALSE(res->has_header("Set-Cookie"));
    }
}

TEST_F(OpsTest, MetricsCountWhatTheServerDid)
{
    // The samples below expect exactly one login request and one live session; this call is the
    // only source of both.
    Json::Value caller = login(kApplicant, kApplicantPassword);
    Json::Value mine;
    mine["mpoid"] = caller["mpoid"];
    mine["gpsid"] = kOrg;
    ASSERT_TRUE(post("empFindAll", mine).ok());
    // An action the server does not know is counted under action="unknown" with its 404, not under
    // its own name.
    EXPECT_EQ(postRaw("noSuchAction", "{}").status, 404);
    httplib::Client feed("127.0.0.1", feedPort_);
    // This fix is well formed and carries the current time, so it counts as stored. The next one
    // has a non-numeric lat and no timestamp, so it counts as refused. That gives one count under
    // each result label.
    const std::string fix =
        "/?id=car-b45678&lat=39.9&lon=116.4&timestamp=" + std::to_string(std::time(nullptr));
    auto stored = feed.Get(fix.c_str());
    auto refused = feed.Get("/?id=car-b45678&lat=north&lon=116.4");
    ASSERT_TRUE(stored && refused);
    EXPECT_EQ(stored->status, 200);
    EXPECT_EQ(refused->status, 400);

    auto res = get("/metrics");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // rows ends each column with '|', so cutting at the first '|' leaves the bare count. For
    // example, "0|\n" gives "0", which is matched against the open-alarms gauge.
    const std::string alarms = rows("SELECT count(*) FROM alarms WHERE ended_at IS NULL");
    const std::string samples[] = {
        "autopool_requests_total{action=\"login\",status=\"200\"} 1",
        "autopool_requests_total{action=\"empFindAll\",status=\"200\"} 1",
        "autopool_requests_total{action=\"unknown\",status=\"404\"} 1",
        "autopool_request_duration_seconds_bucket{action=\"empFindAll\",le=\"+Inf\"} 1",
        "autopool_request_duration_seconds_count{action=\"empFindAll\"} 1",
        "autopool_feed_positions_total{result=\"stored\"} 1",
        "autopool_feed_positions_total{result=\"refused\"} 1",
        "autopool_db_conflicts_total 0",
        "autopool_database_up 1",
        "autopool_sessions 1",
        "autopool_open_alarms " + alarms.substr(0, alarms.find('|')),
    };
    // Lines are kept whole in a set. A sample matches only an identical line, with the same labels
    // in the same order and the same value.
    std::set<std::string> lines;
    std::istringstream in(res->body);
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
        // Comments, or a name, its labels and a number.
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0)
            continue;
        // rfind at position 0 returns 0 only for a prefix, so every other line must start with the
        // metric prefix. A blank line in the middle of the body would fail here too.
        EXPECT_EQ(line.rfind("autopool_", 0), 0u) << line;
        EXPECT_NE(line.find(' '), std::string::npos) << line;
    }
    for (const std::string &sample : samples)
        EXPECT_EQ(lines.count(sample), 1u) << sample << "\nin:\n" << res->body;
    // The duration metric must be declared a histogram, which is what gives the _bucket and _count
    // samples checked above.
    EXPECT_EQ(lines.count("# TYPE autopool_request_duration_seconds histogram"), 1u);
}

TEST_F(OpsTest, MetricsAnswerOnlyTheCallersAllowedThem)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string forwardedFor; // empty: no header
        int status;
    };
    // Reading the cases together: with no options only loopback may read metrics. Naming a caller
    // shuts out everyone else, loopback included. Behind a trusted proxy the forwarded address is
    // the caller, so the proxy alone is refused.
    const Case cases[] = {
        {"loopback by default", {}, "", 200},
        {"a caller named", {"--metrics-from", "127.0.0.1"}, "", 200},
        {"a caller not named", {"--metrics-from", "192.0.2.7"}, "", 403},
        {"an outside caller behind the balancer", {"--trusted-proxy", "127.0.0.1"}, "203.0.113.5", 403},
        {"the balancer itself", {"--trusted-proxy", "127.0.0.1"}, "", 403},
        {"a caller named behind the balancer",
            {"--trusted-proxy", "127.0.0.1", "--metrics-from", "203.0.113.5"}, "203.0.113.5", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server restarts for each case so one case's options never carry into the next. The
        // client is built afterwards and takes its port from the new server.
        restartServer(c.options);
        httplib::Client client("127.0.0.1", server_->port());
        httplib::Headers headers;
        // An empty forwardedFor means no header is sent at all, not an empty header.
        if (!c.forwardedFor.empty())
            headers.emplace("X-Forwarded-For", c.forwardedFor);
        auto res = client.Get("/metrics", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A refused answer must carry no metric names, and an allowed one must carry them.
        EXPECT_EQ(res->body.find("autopool_") != std::string::npos, c.status == 200) << res->body;
        // Health and readiness answer anyone: a balancer asks them.
        auto health = client.Get("/health", headers);
        ASSERT_TRUE(health);
        // Health answers 200 in every case, including those where metrics are refused.
        EXPECT_EQ(health->status, 200);
    }
}
