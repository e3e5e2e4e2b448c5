#include "http/GuardedServer.h"

#include "http/RequestHead.h"
#include "util/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // beforeShutdown stops whatever still hands in work.
    ElasticPool(std::size_t maxThreads, std::function<void()> beforeShutdown) :
        max_(maxThreads), beforeShutdown_(std::move(beforeShutdown))
    {
    }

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
        beforeShutdown_();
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
    std::function<void()> beforeShutdown_;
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

// What a plain HTTP client gets from a TLS port, in the clear, before the close.
void refusePlainHttp(socket_t sock)
{
    static constexpr char kReply[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"
                                     "Content-Type: text/plain\r\nContent-Length: 38\r\n\r\n"
                                     "This port speaks HTTPS, not plain HTTP\n";
    // The rest of its request is read first: closing on unread bytes would
    // reset the connection, and the reply could be lost with it.
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(sock, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    if (::send(sock, kReply, sizeof kReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // The client is gone or its window is full: it is closed either way.
    }
}

} // namespace

TlsContext::TlsContext(const std::string &certificateChainFile, const std::string &keyFile)
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        throw std::runtime_error("cannot set up TLS");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::string failed;
    if (SSL_CTX_use_certificate_chain_file(ctx_, certificateChainFile.c_str()) != 1)
        failed = "cannot use the TLS certificate " + certificateChainFile;
    else if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        failed = "cannot use the TLS key " + keyFile;
    else if (SSL_CTX_check_private_key(ctx_) != 1)
        failed = "the TLS key " + keyFile + " does not belong to the certificate " + certificateChainFile;
    if (!failed.empty()) {
        char reason[256] = {};
        ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
        ERR_clear_error();
        SSL_CTX_free(ctx_);
        throw std::runtime_error(failed + " (" + reason + ")");
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(ctx_);
}

// One client connection, wherever it is: in the waiting room or on a worker.
// Bytes received and not yet read: the request reader takes header lines a
// byte at a time, so the socket is read in blocks, and a block may hold the
// start of the next request. And the two ends' addresses, asked of the
// system once rather than per request. Closing it frees its address's place.
struct GuardedServer::Connection {
    Connection(GuardedServer &owner, socket_t sock) : owner(owner), sock(sock) { }
    ~Connection()
    {
        if (ssl) {
            if (!handshaking)
                SSL_shutdown(ssl); // one try at close_notify; the socket never waits for it
            SSL_free(ssl);
            ERR_clear_error();
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        if (counted)
            owner.release(peerIp);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool empty() const { return begin == end; }
    void compact()
    {
        if (begin > 0 && begin < end)
            std::memmove(data, data + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    RequestHead examine() const
    {
        return examineRequestHead(std::string_view(data + begin, end - begin), sizeof data - begin);
    }
    // Reads what the socket holds without waiting; false once the client is gone.
    bool receive()
    {
        compact();
        if (ssl)
            return receiveTls();
        while (end < sizeof data) {
            ssize_t n = ::recv(sock, data + end, sizeof data - end, MSG_DONTWAIT);
            if (n > 0) {
                end += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
    bool receiveTls()
    {
        while (end < sizeof data) {
            const int n = SSL_read(ssl, data + end, static_cast<int>(sizeof data - end));
            if (n > 0) {
                end += static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(ssl, n);
            ERR_clear_error();
            return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        }
        return true;
    }

    enum class Handshake { Done, Pending, Failed, PlainHttp };
    // Goes on with the TLS handshake as far as the bytes in allow.
    Handshake handshake()
    {
        const int rc = SSL_accept(ssl);
        if (rc == 1) {
            handshaking = false;
            return Handshake::Done;
        }
        const int error = SSL_get_error(ssl, rc);
        wantWrite = error == SSL_ERROR_WANT_WRITE;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return Handshake::Pending;
        const bool plain = error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_HTTP_REQUEST;
        ERR_clear_error();
        return plain ? Handshake::PlainHttp : Handshake::Failed;
    }

    GuardedServer &owner;
    const socket_t sock;
    SSL *ssl = nullptr; // null: plain HTTP
    bool handshaking = false;
    bool wantWrite = false; // the handshake waits to write, not to read
    bool watchingOut = false; // the room waits for the socket to take bytes
    char data[16 * 1024];
    std::size_t begin = 0, end = 0;
    std::string peerIp, localIp;
    int peerPort = 0, localPort = 0;
    bool counted = false; // holds one of its address's places
    std::size_t requestsLeft = 0;
    // Until when the room waits: for the first byte of the next request
    // (keep-alive), then for the whole of it.
    Clock::time_point deadline;
    bool started = false;
};

// Connections waiting for a request, or for the rest of one, watched by one
// thread; a connection goes to a worker once its head (and small body) is in.
class GuardedServer::WaitingRoom {
public:
    using Ready = std::function<void(std::shared_ptr<Connection>)>;

    WaitingRoom(std::size_t capacity, std::chrono::milliseconds requestDeadline, Ready ready) :
        capacity_(capacity), requestDeadline_(requestDeadline), ready_(std::move(ready))
    {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.fd = wake_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
        thread_ = std::thread([this] { run(); });
    }
    ~WaitingRoom()
    {
        stop();
        ::close(epoll_);
        ::close(wake_);
    }

    // Closes the connection instead once the room has stopped.
    void add(std::shared_ptr<Connection> connection)
    {
        connection->compact();
        std::shared_ptr<Connection> dropped;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        if (waiting_.size() >= capacity_ && !byAge_.empty()) {
            // Full: the one that has waited longest makes room.
            if (!warned_)
                logLine("too many connections waiting (" + std::to_string(capacity_) +
                    "), closing those that wait longest");
            warned_ = true;
            dropped = remove(byAge_.begin()->second);
        } else if (waiting_.size() < capacity_ / 2) {
            warned_ = false;
        }
        const int fd = connection->sock;
        connection->watchingOut = connection->handshaking && connection->wantWrite;
        epoll_event ev {};
        ev.events = (connection->watchingOut ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0)
            return;
        const std::uint64_t order = next_++;
        byAge_.emplace(order, fd);
        waiting_[fd] = Entry {std::move(connection), order};
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // The thread still sees stopping_ within its poll interval.
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Entry {
        std::shared_ptr<Connection> connection;
        std::uint64_t order;
    };

    std::shared_ptr<Connection> remove(int fd)
    {
        auto it = waiting_.find(fd);
        if (it == waiting_.end())
            return nullptr;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        byAge_.erase(it->second.order);
        auto connection = std::move(it->second.connection);
        waiting_.erase(it);
        return connection;
    }

    void run()
    {
        epoll_event events[64];
        auto nextSweep = Clock::now();
        for (;;) {
            int n = epoll_wait(epoll_, events, 64, 100);
            std::vector<std::shared_ptr<Connection>> ready, dropped;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) {
                    // Idle connections close now; a request partly in still
                    // has until its deadline to arrive and be answered.
                    std::vector<int> idle;
                    for (const auto &[fd, entry] : waiting_)
                        if (!entry.connection->started)
                            idle.push_back(fd);
                    for (int fd : idle)
                        dropped.push_back(remove(fd));
                    if (waiting_.empty())
                        break;
                }
                const auto now = Clock::now();
                for (int i = 0; i < n; ++i) {
                    const int fd = events[i].data.fd;
                    if (fd == wake_)
                        continue;
                    auto it = waiting_.find(fd);
                    if (it == waiting_.end())
                        continue;
                    Connection &c = *it->second.connection;
                    if (c.handshaking) {
                        const auto step = c.handshake();
                        if (step == Connection::Handshake::PlainHttp)
                            refusePlainHttp(fd);
                        if (step == Connection::Handshake::PlainHttp ||
                            step == Connection::Handshake::Failed) {
                            dropped.push_back(remove(fd));
                            continue;
                        }
                        const bool out = step == Connection::Handshake::Pending && c.wantWrite;
                        if (out != c.watchingOut) {
                            c.watchingOut = out;
                            epoll_event ev {};
                            ev.events = (out ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
                            ev.data.fd = fd;
                            epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
                        }
                        if (step == Connection::Handshake::Pending)
                            continue;
                    }
                    if (!c.receive()) {
                        dropped.push_back(remove(fd));
                        continue;
                    }
                    if (!c.started && !c.empty()) {
                        c.started = true;
                        c.deadline = now + requestDeadline_;
                    }
                    if (c.examine().state != RequestHead::State::Incomplete)
                        ready.push_back(remove(fd));
                }
                if (now >= nextSweep) {
                    nextSweep = now + std::chrono::milliseconds(100);
                    std::vector<int> late;
                    for (const auto &[fd, entry] : waiting_)
                        if (entry.connection->deadline <= now)
                            late.push_back(fd);
                    for (int fd : late)
                        dropped.push_back(remove(fd));
                }
            }
            for (auto &c : ready)
                ready_(std::move(c));
        }
        std::map<int, Entry> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto &[fd, entry] : waiting_)
                epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            left.swap(waiting_);
            byAge_.clear();
        }
    }

    const std::size_t capacity_;
    const std::chrono::milliseconds requestDeadline_;
    Ready ready_;
    int epoll_ = -1, wake_ = -1;
    std::mutex mutex_;
    std::map<int, Entry> waiting_; // by socket
    std::map<std::uint64_t, int> byAge_; // oldest first
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    bool warned_ = false;
    std::thread thread_;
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

    bool is_readable() const override
    {
        return !conn_.empty() || (conn_.ssl && SSL_pending(conn_.ssl) > 0) || waitFor(POLLIN, readWindow());
    }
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
        if (conn_.ssl)
            return tls(false, const_cast<char *>(ptr), size);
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
        if (conn_.ssl)
            return tls(true, ptr, size);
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
    // One TLS read or write, waiting for the socket within the usual limits.
    ssize_t tls(bool reading, char *ptr, size_t size)
    {
        const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
        for (;;) {
            const int n = reading ? SSL_read(conn_.ssl, ptr, chunk) : SSL_write(conn_.ssl, ptr, chunk);
            if (n > 0)
                return n;
            const int error = SSL_get_error(conn_.ssl, n);
            ERR_clear_error();
            bool ready = false;
            if (error == SSL_ERROR_WANT_READ)
                ready = waitFor(POLLIN, reading ? readWindow() : writeTimeout_);
            else if (error == SSL_ERROR_WANT_WRITE)
                ready = waitFor(POLLOUT, writeTimeout_);
            else if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (!ready)
                return -1;
        }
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

// Two fifths of the open files the process may have: the feed's server
// takes as many, and the rest is for workers' connections and the database.
std::size_t defaultWaiting()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 4096;
    return std::max<std::size_t>(64, static_cast<std::size_t>(limit.rlim_cur) * 2 / 5);
}
} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits)
{
    if (limits_.maxWaiting == 0)
        limits_.maxWaiting = defaultWaiting();
    // The pool is made when the server starts listening, and with it the
    // room; the pool stops the room before it waits for its workers.
    new_task_queue = [this] {
        room_ = std::make_unique<WaitingRoom>(limits_.maxWaiting, limits_.requestDeadline,
            [this](std::shared_ptr<Connection> c) { dispatch(std::move(c)); });
        auto *pool = new ElasticPool(limits_.maxWorkers, [this] { room_->stop(); });
        pool_ = pool;
        return pool;
    };
    // Without SO_REUSEPORT a second server on the same address and port fails
    // to bind instead of silently sharing the connections.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

GuardedServer::~GuardedServer()
{
    if (room_)
        room_->stop();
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

void GuardedServer::dispatch(std::shared_ptr<Connection> connection)
{
    if (httplib::TaskQueue *pool = pool_.load())
        pool->enqueue([this, connection]() mutable { serve(std::move(connection)); });
}

// A new connection, on a worker. Most clients send the request with the
// connection: it is answered here when it is in whole, else it waits in the room.
bool GuardedServer::process_and_close_socket(socket_t sock)
{
    auto connection = std::make_shared<Connection>(*this, sock);
    if (!addressOf(sock, true, connection->peerIp, connection->peerPort))
        return false;
    addressOf(sock, false, connection->localIp, connection->localPort);
    if (!limits_.trustedProxies.count(connection->peerIp)) {
        if (!admit(connection->peerIp))
            return false;
        connection->counted = true;
    }
    connection->requestsLeft = keep_alive_max_count_;
    const auto now = Clock::now();
    connection->deadline = now + std::chrono::seconds(keep_alive_timeout_sec_);
    if (tls_) {
        // The handshake goes on in the room, within the request's deadline.
        const int flags = fcntl(sock, F_GETFL);
        if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
            return false;
        connection->ssl = SSL_new(tls_->get());
        if (!connection->ssl || SSL_set_fd(connection->ssl, sock) != 1)
            return false;
        connection->handshaking = true;
        connection->started = true;
        connection->deadline = now + limits_.requestDeadline;
        switch (connection->handshake()) {
        case Connection::Handshake::PlainHttp: refusePlainHttp(sock); return false;
        case Connection::Handshake::Failed: return false;
        case Connection::Handshake::Pending: room_->add(std::move(connection)); return true;
        case Connection::Handshake::Done: break;
        }
    }
    if (!connection->receive())
        return false;
    if (!connection->empty()) {
        connection->started = true;
        connection->deadline = now + limits_.requestDeadline;
    }
    if (connection->examine().state == RequestHead::State::Incomplete)
        room_->add(std::move(connection));
    else
        serve(std::move(connection));
    return true;
}

void GuardedServer::serve(std::shared_ptr<Connection> connection)
{
    Connection &c = *connection;
    auto readTimeout = toMs(read_timeout_sec_, read_timeout_usec_);
    auto writeTimeout = toMs(write_timeout_sec_, write_timeout_usec_);
    auto setup = [&c](httplib::Request &req) {
        req.remote_addr = c.peerIp;
        req.remote_port = c.peerPort;
        req.local_addr = c.localIp;
        req.local_port = c.localPort;
    };
    for (;;) {
        if (c.examine().state == RequestHead::State::Invalid) {
            answerBadRequest(c);
            return;
        }
        DeadlineStream stream(c.sock, c, c.deadline, readTimeout, writeTimeout);
        bool closed = false;
        t_closeAfterReply = false;
        bool ok = process_request(stream, c.requestsLeft <= 1, closed, setup);
        if (!ok || closed || t_closeAfterReply || --c.requestsLeft == 0)
            return;
        // The next request: on this worker if it came with this one, else in the room.
        c.compact();
        // TLS may hold bytes already taken off the socket, which the room would not see.
        if (c.ssl && !c.receive())
            return;
        c.started = !c.empty();
        const auto now = Clock::now();
        c.deadline = now +
            (c.started ? limits_.requestDeadline
                       : std::chrono::milliseconds(std::chrono::seconds(keep_alive_timeout_sec_)));
        if (c.examine().state == RequestHead::State::Incomplete) {
            room_->add(std::move(connection));
            return;
        }
    }
}

// Lets the library answer 400 as it does for a request line it cannot read,
// so that the reply takes the server's usual form, and closes the connection.
void GuardedServer::answerBadRequest(Connection &c)
{
    static constexpr char kUnreadable[] = "?\r\n\r\n";
    std::memcpy(c.data, kUnreadable, sizeof kUnreadable - 1);
    c.begin = 0;
    c.end = sizeof kUnreadable - 1;
    DeadlineStream stream(c.sock, c, Clock::now() + limits_.requestDeadline, toMs(read_timeout_sec_, 0),
        toMs(write_timeout_sec_, write_timeout_usec_));
    bool closed = false;
    process_request(stream, true, closed, [&c](httplib::Request &req) {
        req.remote_addr = c.peerIp;
        req.remote_port = c.peerPort;
    });
}

} // namespace autopool
