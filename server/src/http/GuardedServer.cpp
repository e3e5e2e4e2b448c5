#include "http/GuardedServer.h"

#include "util/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// What follows leans on the library's own workings (see GuardedServer.h):
// the header built with must be the version server/CMakeLists.txt checked.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == AUTOPOOL_HTTPLIB_CHECKED_VERSION,
    "httplib.h is not the cpp-httplib version GuardedServer was checked against; see server/CMakeLists.txt");

namespace autopool {

namespace {
using Clock = std::chrono::steady_clock;

thread_local bool t_closeAfterReply = false;

// Threads are started as connections need them and end after a while idle,
// so that idle keep-alive connections cannot take every worker.
class ElasticPool : public httplib::TaskQueue {
public:
    explicit ElasticPool(std::size_t maxThreads) : max_(maxThreads) { }

    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && threads_ < max_) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
        wake_.notify_one();
    }

    void shutdown() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        done_.wait(lock, [this] { return threads_ == 0; });
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            bool woke = wake_.wait_for(
                lock, std::chrono::seconds(30), [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty() && (stopping_ || (!woke && threads_ > kKeepIdle)))
                break;
            if (jobs_.empty())
                continue;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        if (--threads_ == 0)
            done_.notify_all();
    }

    static constexpr std::size_t kKeepIdle = 8;
    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0, idle_ = 0;
    bool stopping_ = false;
};

bool addressOf(socket_t sock, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len)
                  : getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0)
        return false;
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    } else {
        return false;
    }
    ip = buf;
    return true;
}

} // namespace

// What one connection's requests share. Bytes received and not yet read:
// the request reader takes header lines a byte at a time, so the socket is
// read in blocks, and a block may hold the start of the next request. And the
// two ends' addresses, asked of the system once rather than per request.
struct GuardedServer::Connection {
    char data[16 * 1024];
    std::size_t begin = 0, end = 0;
    bool empty() const { return begin == end; }
    std::string peerIp, localIp;
    int peerPort = 0, localPort = 0;
};

namespace {
// A socket stream whose reads all end at the request's deadline, however
// slowly the bytes trickle in.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, GuardedServer::Connection &connection, Clock::time_point deadline,
        std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout) :
        sock_(sock),
        conn_(connection), deadline_(deadline), readTimeout_(readTimeout), writeTimeout_(writeTimeout)
    {
    }

    bool is_readable() const override { return !conn_.empty() || waitFor(POLLIN, readWindow()); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeout_); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (conn_.empty()) {
            // Large reads (a body) go straight to the caller's buffer.
            if (size >= sizeof conn_.data)
                return receive(ptr, size);
            ssize_t n = receive(conn_.data, sizeof conn_.data);
            if (n <= 0)
                return n;
            conn_.begin = 0;
            conn_.end = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, conn_.end - conn_.begin);
        std::memcpy(ptr, conn_.data + conn_.begin, n);
        conn_.begin += n;
        return static_cast<ssize_t>(n);
    }
    // Bytes that can go or come at once do so without a poll first; only a
    // full or empty socket is waited for, within the usual limits.
    ssize_t write(const char *ptr, size_t size) override
    {
        ssize_t n = transfer(::send, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!is_writable())
                return -1;
            n = transfer(::send, ptr, size, MSG_NOSIGNAL);
        }
        return n;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = conn_.peerIp;
        port = conn_.peerPort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = conn_.localIp;
        port = conn_.localPort;
    }
    socket_t socket() const override { return sock_; }

private:
    ssize_t receive(char *ptr, size_t size)
    {
        ssize_t n = transfer(::recv, ptr, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!is_readable())
                return -1;
            n = transfer(::recv, ptr, size, 0);
        }
        return n;
    }
    template <typename Call, typename Data> ssize_t transfer(Call call, Data *ptr, size_t size, int flags)
    {
        ssize_t n;
        do
            n = call(sock_, ptr, size, flags);
        while (n < 0 && errno == EINTR);
        return n;
    }
    std::chrono::milliseconds readWindow() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() < 0)
            left = std::chrono::milliseconds(0);
        return std::min(left, readTimeout_);
    }
    bool waitFor(short events, std::chrono::milliseconds timeout) const
    {
        pollfd p {sock_, events, 0};
        int rc;
        do
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        while (rc < 0 && errno == EINTR);
        return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }

    socket_t sock_;
    GuardedServer::Connection &conn_;
    Clock::time_point deadline_;
    std::chrono::milliseconds readTimeout_, writeTimeout_;
};

std::chrono::milliseconds toMs(time_t sec, time_t usec)
{
    return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}
} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits)
{
    new_task_queue = [max = limits_.maxWorkers] { return new ElasticPool(max); };
    // Without SO_REUSEPORT a second server on the same address and port fails
    // to bind instead of silently sharing the connections.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

bool GuardedServer::listenAfterBind()
{
    // The library listens with a backlog of 5: a burst of connections would
    // wait for SYN retries, seconds each.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
    return listen_after_bind();
}

void GuardedServer::closeAfterReply()
{
    t_closeAfterReply = true;
}

bool GuardedServer::admit(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Held &held = perAddress_[address];
    if (held.count >= limits_.maxConnectionsPerAddress) {
        if (!held.warned)
            logLine("connection limit reached for " + address + ", refusing more");
        held.warned = true;
        return false;
    }
    ++held.count;
    return true;
}

void GuardedServer::release(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = perAddress_.find(address);
    if (it == perAddress_.end())
        return;
    it->second.warned = false;
    if (--it->second.count == 0)
        perAddress_.erase(it);
}

// Waits for the next request's first byte, at most the keep-alive time, and
// gives up as soon as the server stops.
bool GuardedServer::waitForRequest(socket_t sock, const Connection &connection) const
{
    if (!connection.empty())
        return true;
    auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
        pollfd p {sock, POLLIN, 0};
        int rc = ::poll(&p, 1, 100);
        if (rc < 0 && errno != EINTR)
            return false;
        if (rc > 0)
            return (p.revents & POLLIN) != 0;
        if (Clock::now() >= until)
            return false;
    }
    return false;
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    auto connection = std::make_unique<Connection>();
    bool known = addressOf(sock, true, connection->peerIp, connection->peerPort);
    addressOf(sock, false, connection->localIp, connection->localPort);
    const std::string ip = connection->peerIp;
    const bool proxy = known && limits_.trustedProxies.count(ip) > 0;
    bool admitted = known && (proxy || admit(ip));
    bool ok = false;
    if (admitted) {
        auto readTimeout = toMs(read_timeout_sec_, read_timeout_usec_);
        auto writeTimeout = toMs(write_timeout_sec_, write_timeout_usec_);
        for (std::size_t left = keep_alive_max_count_; left > 0 && waitForRequest(sock, *connection);
             --left) {
            DeadlineStream stream(
                sock, *connection, Clock::now() + limits_.requestDeadline, readTimeout, writeTimeout);
            bool closed = false;
            t_closeAfterReply = false;
            ok = process_request(stream, left == 1, closed, [&](httplib::Request &req) {
                req.remote_addr = connection->peerIp;
                req.remote_port = connection->peerPort;
                req.local_addr = connection->localIp;
                req.local_port = connection->localPort;
            });
            if (!ok || closed || t_closeAfterReply)
                break;
        }
        if (!proxy)
            release(ip);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace autopool
