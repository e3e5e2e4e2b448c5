// The floor for the benchmark: cpp-httplib answering a fixed reply, no work.
// usage: autopool-bench-baseline PORT [REPLY_FILE]; the reply is the file's
// bytes, so that it can send exactly what the server sent.
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char **argv)
{
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    std::string reply = R"({"backState":true,"result":"ok"})";
    if (argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        reply = all.str();
    }
    httplib::Server server;
    server.set_tcp_nodelay(true); // same transport setting as autopool-server
    server.Post(R"(/bps/([A-Za-z]+))", [&reply](const httplib::Request &, httplib::Response &res) {
        res.set_content(reply, "application/json; charset=utf-8");
    });
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::cerr << "cannot bind\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    server.listen_after_bind();
}
