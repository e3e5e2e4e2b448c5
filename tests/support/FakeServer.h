#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted HTTP server on a loopback address, on its own threads, so that
// it answers even while the UI thread waits. It records every request byte
// for byte.
class FakeServer {
public:
    struct Request {
        std::string method;
        std::string path; // with the query
        std::string head; // request line and header lines, as received
        std::string body;
        std::map<std::string, std::string> headers; // names in lower case
        std::vector<std::string> headerLines; // in order, without CRLF
    };
    struct Reply {
        int status = 200;
        std::string body;
        int delayMs = 0;
        bool stall = false; // accept, read, then never answer
        std::string extraHeaders; // lines ending in "\r\n"
        bool closeAfter = false; // with keep-alive: close once sent, unannounced
    };
    using Handler = std::function<Reply(const Request &)>;

    // host defaults to $AUTOPOOL_TEST_HOST, else 127.0.0.2.
    explicit FakeServer(std::string host = defaultHost(), int port = 89);
    ~FakeServer();

    bool start();
    void stop();

    // Replies in order; once used up the default reply (200, empty) or the
    // handler answers.
    void enqueue(Reply reply);
    void enqueue(const std::string &body)
    {
        Reply r;
        r.body = body;
        enqueue(std::move(r));
    }
    void setHandler(Handler handler);
    // Keeps each connection open for further requests, as HTTP/1.1 servers
    // do, instead of closing it after one reply.
    void setKeepAlive(bool on) { m_keepAlive = on; }
    // Connections accepted since start or reset.
    int connectionCount() const { return m_connections; }

    std::vector<Request> requests() const;
    size_t requestCount() const;
    Request lastRequest() const;
    // Requests for one action path ("/bps/NAME").
    std::vector<Request> requestsFor(const std::string &action) const;
    void clearRequests();
    // Forgets requests, queued replies and the handler.
    void reset();

    const std::string &host() const { return m_host; }
    int port() const { return m_port; }

    static std::string defaultHost();

private:
    void acceptLoop();
    void serve(int fd);
    // One request on fd; false when the connection is to be closed.
    bool serveOne(int fd, std::string &buf);

    std::string m_host;
    int m_port;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping {false};
    std::atomic<bool> m_keepAlive {false};
    std::atomic<int> m_connections {0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_workers;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::vector<Request> m_requests;
    std::vector<Reply> m_queue;
    Handler m_handler;
};
