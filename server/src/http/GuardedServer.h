#pragma once
// cpp-httplib's server, hardened against slow and hostile clients: a whole
// request must arrive within a deadline, connections per address are capped,
// the worker pool grows for many idle connections, and the listening socket
// never shares its port with another process. It overrides the library's
// private process_and_close_socket and uses its protected members, as they
// are in the one version server/CMakeLists.txt checks for.
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace autopool {

struct ConnectionLimits {
    // Time for one request's line, headers and body to arrive.
    std::chrono::milliseconds requestDeadline {20000};
    std::size_t maxConnectionsPerAddress = 64;
    std::size_t maxWorkers = 1024;
    // Load balancers in front of the server: not capped, as they carry everyone's connections.
    std::set<std::string> trustedProxies;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});

    // listen_after_bind with a backlog for bursts of connections.
    bool listenAfterBind();

    // Ends the current connection once this request's reply is written; for
    // handlers that leave a body unread.
    static void closeAfterReply();

    struct Connection;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForRequest(socket_t sock, const Connection &connection) const;
    bool admit(const std::string &address);
    void release(const std::string &address);

    ConnectionLimits limits_;
    std::mutex mutex_;
    struct Held {
        std::size_t count = 0;
        bool warned = false;
    };
    std::map<std::string, Held> perAddress_;
};

} // namespace autopool
