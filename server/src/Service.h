#pragma once
// The server's behaviour without the socket: one call per action or page.
#include "Database.h"

#include <string>

namespace autopool {

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

class Service {
public:
    explicit Service(Pool& pool) : pool_(pool) {}

    HttpReply action(const std::string& name, const std::string& body);
    HttpReply statisticsPage(const std::string& account, const std::string& password);

private:
    Pool& pool_;
};

// Refusal reply for a request that never reached an action.
HttpReply refusalReply(int status, const std::string& message);

} // namespace autopool
