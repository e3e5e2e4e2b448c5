// How long an approval-chain change takes while callers keep submitting on
// two server processes of one database, against the same change with
// nobody else writing (its reference), alternated round by round; the
// first round is a warm-up. The chain goes from three steps to two and back.
// usage: autopool-bench-chain HOST1 PORT1 HOST2 PORT2 ROUNDS CLIENTS
// prints "ROUND n idle_ms=I loaded_ms=L" per counted round and
// "RESULT idle_ms=... loaded_ms=... submits=N errors=E", medians (min-max)
#include "ActionCaller.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::post;
using bench::Session;

struct Target {
    std::string host;
    int port;
};

Session signIn(const Target &t, const char *name, const char *password)
{
    httplib::Client c(t.host, t.port);
    return bench::signIn(c, name, password);
}

std::string spread(std::vector<double> v)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f (%.1f-%.1f)", median, v.front(), v.back());
    return buf;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 7) {
        std::cerr << "usage: autopool-bench-chain HOST1 PORT1 HOST2 PORT2 ROUNDS CLIENTS\n";
        return 2;
    }
    const Target targets[] = {{argv[1], std::atoi(argv[2])}, {argv[3], std::atoi(argv[4])}};
    const int rounds = std::atoi(argv[5]);
    const int clients = std::atoi(argv[6]);

    Session applicant, admin;
    try {
        applicant = signIn(targets[0], "zhangsan", "zhangsan123");
        admin = signIn(targets[0], "admin", "admin123");
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::atomic<long> submits {0}, errors {0};

    // One chain change, alternately dropping the chief's step and taking it
    // back, on alternate processes; its time in milliseconds.
    int changes = 0;
    auto change = [&] {
        Json::Value body;
        body["contents"] = changes % 2 ? "2_3_4" : "3_4";
        body["gpsid"] = 1;
        const Target &t = targets[changes++ % 2];
        httplib::Client c(t.host, t.port);
        c.set_read_timeout(120, 0);
        const auto start = std::chrono::steady_clock::now();
        if (!post(c, admin.cookie, "flowsupdate", body))
            ++errors;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    auto underLoad = [&] {
        std::atomic<bool> stop {false};
        std::atomic<long> sent {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                const Target &t = targets[i % 2];
                httplib::Client c(t.host, t.port);
                c.set_keep_alive(true);
                c.set_read_timeout(120, 0);
                Json::Value app;
                app["appUser"] = "zhangsan";
                app["appDate"] = "2025-03-01 09:00:00";
                app["appCause"] = "改流程时提交";
                app["appdisMentName"] = "办公室";
                app["appcarTypeName"] = "轿车";
                app["appdestinationName"] = "火车站";
                app["appstartDate"] = 1741000000;
                app["appendDate"] = 1741003600;
                app["appAccomUser"] = "";
                app["appotherDesc"] = "";
                app["mpoid"] = applicant.user["mpoid"];
                app["power"] = applicant.user["power"];
                app["appstartMileage"] = "";
                app["gpsid"] = 1;
                while (!stop) {
                    if (post(c, applicant.cookie, "empSubmit", app))
                        ++submits;
                    else
                        ++errors;
                    ++sent;
                }
            });
        // The submits are under way on both processes before the change starts.
        while (sent < clients * 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double took = change();
        stop = true;
        for (auto &t : threads)
            t.join();
        return took;
    };

    std::vector<double> idle, loaded;
    for (int round = 0; round <= rounds; ++round) {
        double i = 0, l = 0;
        // The order turns each round.
        if (round % 2) {
            l = underLoad();
            i = change();
        } else {
            i = change();
            l = underLoad();
        }
        if (round == 0)
            continue;
        idle.push_back(i);
        loaded.push_back(l);
        std::printf("ROUND %d idle_ms=%.1f loaded_ms=%.1f\n", round, i, l);
        std::fflush(stdout);
    }
    std::printf("RESULT idle_ms=%s loaded_ms=%s submits=%ld errors=%ld\n", spread(idle).c_str(),
        spread(loaded).c_str(), submits.load(), errors.load());
    return errors ? 1 : 0;
}
