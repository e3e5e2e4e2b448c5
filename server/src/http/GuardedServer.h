#pragma once
// cpp-httplib's server, hardened against slow and hostile clients: a request
// is read up to its head (and a small body) by one waiting thread, so that
// connections that send slowly or sit idle hold no worker; a whole request
// must arrive within a deadline; heads the library would read loosely are
// refused with 400; connections per address are capped; and the listening
// socket never shares its port with another process. It overrides the
// library's private process_and_close_socket and uses its protected members,
// as they are in the one version server/CMakeLists.txt checks for.
// With a certificate it speaks TLS (OpenSSL) on the same terms: the
// handshake is done in the waiting room, within the request's deadline.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct ssl_ctx_st;

namespace autopool {

// A certificate and its key for TLS, loaded once; one may serve several ports.
class TlsContext {
public:
    // Throws std::runtime_error naming the file that could not be used.
    TlsContext(const std::string &certificateChainFile, const std::string &keyFile);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;
    ssl_ctx_st *get() const { return ctx_; }

private:
    ssl_ctx_st *ctx_ = nullptr;
};

struct ConnectionLimits {
    // Time for one request's line, headers and body to arrive.
    std::chrono::milliseconds requestDeadline {20000};
    std::size_t maxConnectionsPerAddress = 64;
    std::size_t maxWorkers = 1024;
    // Connections waiting for a request or for the rest of one; past this
    // many the one waiting longest is closed. 0: two fifths of the process's
    // limit of open files.
    std::size_t maxWaiting = 0;
    // Load balancers in front of the server: not capped, as they carry everyone's connections.
    std::set<std::string> trustedProxies;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;

    // Every connection from now on speaks TLS; call before listening.
    void useTls(std::shared_ptr<TlsContext> tls) { tls_ = std::move(tls); }

    // listen_after_bind with a backlog for bursts of connections.
    bool listenAfterBind();

    // Ends the current connection once this request's reply is written; for
    // handlers that leave a body unread.
    static void closeAfterReply();

    struct Connection;
    class WaitingRoom;

private:
    bool process_and_close_socket(socket_t sock) override;
    // Answers the requests whose bytes are in, on a worker, then hands the
    // connection back to the waiting room or closes it.
    void serve(std::shared_ptr<Connection> connection);
    void answerBadRequest(Connection &connection);
    void dispatch(std::shared_ptr<Connection> connection);
    bool admit(const std::string &address);
    void release(const std::string &address);

    ConnectionLimits limits_;
    std::mutex mutex_;
    struct Held {
        std::size_t count = 0;
        bool warned = false;
    };
    std::map<std::string, Held> perAddress_;
    std::unique_ptr<WaitingRoom> room_;
    std::atomic<httplib::TaskQueue *> pool_ {nullptr};
    std::shared_ptr<TlsContext> tls_;
};

} // namespace autopool
