#pragma once
// Binds the service to cpp-httplib: action and page routes, size limit,
// refusals for anything the routes do not take.
#include "Service.h"

#include <httplib.h>

namespace autopool {

struct FrontendOptions {
    bool verbose = false;
    std::size_t maxBodyBytes = 1 << 20;
};

void installRoutes(httplib::Server& server, Service& service, const FrontendOptions& options);

inline constexpr const char* kStatisticsPath = "/webstatic/jsp/login/loginx.jsp";
inline constexpr const char* kMapPath = "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp";

} // namespace autopool
