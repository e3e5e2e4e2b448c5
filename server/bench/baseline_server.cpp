// The floor for the benchmark: cpp-httplib answering a fixed reply, no work.
#include <httplib.h>

#include <iostream>

int main(int argc, char** argv)
{
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    httplib::Server server;
    server.set_tcp_nodelay(true); // same transport setting as autopool-server
    server.Post(R"(/bps/([A-Za-z]+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"backState":true,"result":"ok"})", "application/json; charset=utf-8");
    });
    if (port == 0) port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
    if (port <= 0) {
        std::cerr << "cannot bind\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    server.listen_after_bind();
}
