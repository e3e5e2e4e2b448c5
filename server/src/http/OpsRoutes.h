#pragma once
// Routes for those who run the server rather than use it: liveness and
// readiness for a load balancer, counters for Prometheus. No session, no
// organisation's data.
#include "actions/Sessions.h"
#include "storage/Database.h"

#include <httplib.h>

#include <set>
#include <string>

namespace autopool {

struct OpsOptions {
    // Callers GET /metrics answers; empty: loopback addresses only.
    std::set<std::string> metricsFrom;
    // As for the actions: a caller behind these is the one they name.
    std::set<std::string> trustedProxies;
    SessionPolicy sessions;
    // Where /ready looks: the database the pool connects to.
    std::string target;
};

// GET /health: the process answers. GET /ready: the database answered a
// query within a second. GET /metrics: counters in Prometheus' text format.
void installOpsRoutes(httplib::Server &server, Pool &pool, const OpsOptions &options);

// True when /metrics answers this caller.
bool metricsAllowed(const std::string &caller, const std::set<std::string> &allowed);

} // namespace autopool
