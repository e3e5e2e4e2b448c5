#pragma once
// Binds the service to cpp-httplib: action and page routes, size limit,
// refusals for anything the routes do not take.
#include "actions/Service.h"

#include <httplib.h>

#include <set>
#include <string>

namespace autopool {

struct FrontendOptions {
    bool verbose = false;
    std::size_t maxBodyBytes = 1 << 20;
    // Requests from these addresses come through a load balancer, which names
    // the caller as the last entry of X-Forwarded-For.
    std::set<std::string> trustedProxies;
};

// The caller's address: the peer, or what a trusted proxy says the peer was.
std::string callerAddress(const httplib::Request &req, const std::set<std::string> &trustedProxies);

void installRoutes(httplib::Server &server, Service &service, const FrontendOptions &options);

inline constexpr const char *kStatisticsPath = "/webstatic/jsp/login/loginx.jsp";
inline constexpr const char *kMapPath = "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp";

} // namespace autopool
