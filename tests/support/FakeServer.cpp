/*
 * Runs a scripted HTTP/1.1 server on POSIX sockets. start binds and listens, then an accept thread
 * hands each connection to a worker thread of its own, which parses requests, records them and
 * writes replies. Each request is appended to m_requests under m_mutex. The reply comes from the
 * queue first, else from the handler, else it is a default Reply. m_stopping and m_stopCv end the
 * accept loop and cut delays and stalls short, and stop joins the accept thread before the
 * workers.
 */
#include "FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

std::string FakeServer::defaultHost()
{
    const char *env = std::getenv("AUTOPOOL_TEST_HOST");
    // An unset or empty variable falls back to the built-in loopback host.
    return env && *env ? env : "127.0.0.2";
}

FakeServer::FakeServer(std::string host, int port) : m_host(std::move(host)), m_port(port)
{
}

FakeServer::~FakeServer()
{
    // Joins every thread before the members they use are destroyed; stop returns at once when
    // start never succeeded.
    stop();
}

bool FakeServer::start()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    // A host that is not a numeric IPv4 address fails inet_pton. Any failure closes the socket and
    // sets m_listenFd back to -1, so a later stop does nothing.
    if (::inet_pton(AF_INET, m_host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // Cleared before the thread starts, so a server that was stopped and then started again
    // accepts anew.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void FakeServer::stop()
{
    if (m_listenFd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a worker waiting on m_stopCv cannot miss the change between
        // checking its predicate and sleeping.
        m_stopping = true;
    }
    m_stopCv.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    // Workers are joined only after the accept thread has ended, so m_workers can no longer grow.
    // Swapping under the lock lets join run without m_mutex, which the workers still need in order
    // to finish.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto &t : workers)
        t.join();
}

void FakeServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p {m_listenFd, POLLIN, 0};
        // Timeouts and poll errors simply loop again, so m_stopping is checked about every 100 ms.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the worker starts; reset sets it back to zero.
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool readMore(int fd, std::string &buf)
{
    pollfd p {fd, POLLIN, 0};
    // Waits up to 5 seconds; a timeout, an error or a closed peer all return false, which ends the
    // request.
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any other code gets a generic reason phrase; the number still goes into the status line.
    default: return "Status";
    }
}

} // namespace

void FakeServer::serve(int fd)
{
    std::string buf;
    // Serves requests one after another on a single connection, and without keep-alive stops after
    // the first. buf carries bytes read past one request into the next.
    while (serveOne(fd, buf) && m_keepAlive && !m_stopping) {
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool FakeServer::serveOne(int fd, std::string &buf)
{
    size_t headEnd;
    // Reads until the blank line that ends the head; if the peer goes quiet or closes first,
    // nothing is recorded.
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(fd, buf))
            return false;
    Request req;
    req.head = buf.substr(0, headEnd + 4);
    size_t lineStart = 0;
    bool first = true;
    // Walks the CRLF-separated lines up to headEnd; the first is the request line, split at its
    // first two spaces into method and path.
    while (lineStart < headEnd) {
        size_t lineEnd = buf.find("\r\n", lineStart);
        const std::string line = buf.substr(lineStart, lineEnd - lineStart);
        if (first) {
            const size_t sp1 = line.find(' ');
            const size_t sp2 = line.find(' ', sp1 + 1);
            req.method = line.substr(0, sp1);
            req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
            first = false;
        } else {
            req.headerLines.push_back(line);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                // Names are lower-cased and leading spaces are stripped from values; a repeated
                // header keeps its last value in headers but all its lines in headerLines.
                req.headers[lower(line.substr(0, colon))] = line.substr(v);
            }
        }
        lineStart = lineEnd + 2;
    }
    // Without Content-Length the body counts as empty, and strtoul gives 0 for a value that is not
    // a number.
    const size_t length = req.headers.count("content-length")
        ? std::strtoul(req.headers["content-length"].c_str(), nullptr, 10)
        : 0;
    req.body = buf.substr(headEnd + 4);
    // If the peer stops sending early, the request is still recorded with the part of the body
    // that arrived.
    while (req.body.size() < length) {
        std::string more;
        if (!readMore(fd, more))
            break;
        req.body += more;
    }
    // What follows the body belongs to the next request on this connection.
    buf = req.body.size() > length ? req.body.substr(length) : std::string();
    // Example: with length 10 and 25 bytes after the head, buf keeps 15 bytes for the next request
    // and the body is cut to 10.
    req.body.resize(std::min(req.body.size(), length));

    Reply reply;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(req);
        // A queued reply is taken before the handler is consulted, so enqueue overrides a handler
        // for the next requests.
        if (!m_queue.empty()) {
            reply = m_queue.front();
            m_queue.erase(m_queue.begin());
        } else {
            // The handler is copied and called outside the lock, so other workers can record
            // requests while it runs.
            handler = m_handler;
        }
    }
    if (handler)
        reply = handler(req);

    {
        std::unique_lock lock(m_mutex);
        // A stall waits until stop. A delay waits up to delayMs but ends early on stop. Both wait
        // on m_stopCv, so stop wakes them.
        if (reply.stall)
            m_stopCv.wait(lock, [this] { return m_stopping.load(); });
        else if (reply.delayMs > 0)
            m_stopCv.wait_for(
                lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping.load(); });
    }
    if (!reply.stall) {
        // Content-Length always equals the body size, and Connection: close is announced only
        // without keep-alive. extraHeaders must end each of its lines in CRLF, since only the
        // final blank line is added.
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
            std::to_string(reply.body.size()) + (m_keepAlive ? "\r\n" : "\r\nConnection: close\r\n") +
            reply.extraHeaders + "\r\n" + reply.body;
        size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; a failed send just stops
            // writing.
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    // A stalled reply was never sent, and closeAfter closes without announcing it, so both end the
    // connection.
    return !reply.stall && !reply.closeAfter;
}

void FakeServer::enqueue(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void FakeServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<FakeServer::Request> FakeServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while workers keep appending.
    return m_requests;
}

size_t FakeServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

FakeServer::Request FakeServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    // With nothing recorded, a default Request with empty fields is returned.
    return m_requests.empty() ? Request {} : m_requests.back();
}

std::vector<FakeServer::Request> FakeServer::requestsFor(const std::string &action) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Request> out;
    // Compares the whole path, so a request whose path carries a query does not match.
    for (const auto &r : m_requests)
        if (r.path == "/bps/" + action)
            out.push_back(r);
    return out;
}

void FakeServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeServer::reset()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_queue.clear();
    m_handler = nullptr;
    // Also turns keep-alive off, so open connections close after their next reply; running threads
    // are not stopped.
    m_keepAlive = false;
    m_connections = 0;
}
