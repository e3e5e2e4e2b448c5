// Load for the workflow's actions: the demo applicant, both approvers and
// the dispatcher sign in once, then each client repeats one whole workflow
// (submit, two approvals, dispatch) in their sessions for a fixed time.
// Every application gets an hour of its own, so dispatches never clash.
// usage: autopool-bench-workflow HOST PORT SECONDS CLIENTS
// prints "RESULT actions=N seconds=S aps=A errors=E"
#include "ActionCaller.h"

#include <httplib.h>
#include <json/json.h>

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
using bench::signIn;

// Fields every workflow call sends; the approvals and the dispatch reuse it with start 0 and add
// their own.
Json::Value block(int start)
{
    Json::Value b;
    b["appUser"] = "zhangsan";
    b["appDate"] = "2025-03-01 09:00:00";
    b["appCause"] = "压力测试";
    b["appdisMentName"] = "办公室";
    b["appcarTypeName"] = "轿车";
    b["appdestinationName"] = "火车站";
    b["appstartDate"] = start;
    b["appendDate"] = start + 3600;
    b["appAccomUser"] = "";
    b["appotherDesc"] = "";
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::cerr << "usage: autopool-bench-workflow HOST PORT SECONDS CLIENTS\n";
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const int clients = std::atoi(argv[4]);
    // The dispatch rotates through these plates by the loop index.
    const char *const cars[] = {"京A12345", "京A23456", "京B34567", "京B45678"};

    // Each user signs in once and every client works in that session:
    // sign-ins sent at once for one account count as guesses.
    Session applicant, chief, director, dispatcher;
    try {
        httplib::Client c(host, port);
        applicant = signIn(c, "zhangsan", "zhangsan123");
        chief = signIn(c, "lisi", "lisi123");
        director = signIn(c, "wangwu", "wangwu123");
        dispatcher = signIn(c, "zhaoliu", "zhaoliu123");
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    // actions counts each accepted call (the submit, each approval, the dispatch), so a full
    // workflow adds 4; errors counts the call that was refused.
    std::atomic<long> actions {0}, errors {0};
    std::atomic<bool> go {false}, stop {false};
    std::atomic<int> ready {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c(host, port);
            c.set_keep_alive(true);
            c.set_read_timeout(60, 0);
            // ready and go form a barrier: timing starts only after every client has set up its
            // connection.
            ++ready;
            while (!go)
                std::this_thread::yield();
            const int applicantId = applicant.user["mpoid"].asInt();
            for (int i = 0; !stop; ++i) {
                // Slots are 3601 seconds apart and last 3600, so none overlap: t 1, i 2 starts at
                // 1,072,027,202 and ends one second before i 3 begins; threads stay apart while i
                // is under 20,000.
                const int start = 1000000000 + (t * 20000 + i) * 3601;
                Json::Value app = block(start);
                app["mpoid"] = applicantId;
                app["power"] = applicant.user["power"];
                app["appstartMileage"] = "";
                app["gpsid"] = 1;
                Json::Value reply;
                // A refused submit leaves no application to approve, so the loop starts over.
                if (!post(c, applicant.cookie, "empSubmit", app, &reply)) {
                    ++errors;
                    continue;
                }
                ++actions;
                const int id = reply["appid"].asInt();
                bool ok = true;
                // The chief approves before the director; the first refusal ends the chain and
                // skips the dispatch.
                for (const Session *s : {&chief, &director}) {
                    Json::Value d = block(0);
                    d["appid"] = id;
                    d["mpoid"] = applicantId;
                    d["power"] = s->user["power"];
                    d["readOverUserId"] = s->user["mpoid"];
                    d["readOverResult"] = "同意";
                    d["readOverDesc"] = "";
                    d["gpsid"] = 1;
                    d["readOverDate"] = 1741000000;
                    if (post(c, s->cookie, "empReadOver", d))
                        ++actions;
                    else {
                        ++errors;
                        ok = false;
                        break;
                    }
                }
                if (!ok)
                    continue;
                // Reached only when both approvals were accepted.
                Json::Value d = block(0);
                d["appId"] = id;
                d["mpoid"] = applicantId;
                d["power"] = dispatcher.user["power"];
                d["disNumber"] = cars[i % 4];
                d["disDirver"] = "陈师傅";
                d["disTel"] = "13900000000";
                d["disDesc"] = "";
                d["gpsid"] = 1;
                d["disDate"] = 1741000100;
                if (post(c, dispatcher.cookie, "savedispatchinfo", d))
                    ++actions;
                else
                    ++errors;
            }
        });
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto begin = std::chrono::steady_clock::now();
    go = true;
    // stop is read only at the top of the loop, so each client finishes the workflow it is in, and
    // took includes that tail.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &th : threads)
        th.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("RESULT actions=%ld seconds=%.2f aps=%.1f errors=%ld\n", actions.load(), took, actions / took,
        errors.load());
    // Any refused call makes the run exit with 1.
    return errors ? 1 : 0;
}
