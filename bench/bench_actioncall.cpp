// One action call on loopback through the client's transport, against plain
// libcurl reusing one connection for the same request. Batches of calls,
// alternated, the order swapped every round, after warm-ups.
// Run: build/bench/bench_actioncall [rounds]
#include "FakeServer.h"
#include "LoadAverage.h"
#include "net/HttpPost.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each timed batch runs this many calls, and usPerCall divides the batch's time by it.
constexpr int kCalls = 200;
// The first two rounds run both sides but are dropped at the continue below, so the results hold
// only the rounds after them.
constexpr int kWarmups = 2;

// This is the libcurl write callback. It appends size × count bytes to the std::string given as
// CURLOPT_WRITEDATA and returns that full count, because a smaller return makes libcurl fail the
// transfer.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// Gives the mean microseconds per call over one batch, timed on the steady clock. For example, 200
// calls taking 10 ms give 50 µs.
double usPerCall(const std::function<void()> &call)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
        kCalls;
}

// Takes v by value, so the sort leaves the caller's vector alone. For an even count the median is
// the mean of the two middle values, e.g. {1, 2, 3, 4} gives 2.5. The vector must not be empty,
// and at least three rounds ensure that.
void print(const char *what, std::vector<double> v, const char *unit)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    std::printf("| %-44s | %8.2f %s | %8.2f – %-8.2f |\n", what, median, unit, v.front(), v.back());
}

} // namespace

int main(int argc, char *argv[])
{
    // A rounds argument below 3, or one atoi cannot read (which gives 0), becomes 3. With no
    // argument there are 11 rounds.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    bench::printLoadAverage("start");
    net::InitTransport();
    FakeServer server;
    // Keep-alive lets both sides reuse a connection. The accepted-connection count printed at the
    // end shows whether they did.
    server.setKeepAlive(true);
    server.setHandler([](const FakeServer::Request &) {
        FakeServer::Reply r;
        r.body = R"({"backState":true,"result":"ok"})";
        return r;
    });
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on %s:89 (root needed)\n", server.host().c_str());
        return 1;
    }
    const std::string url = "http://" + server.host() + ":89/bps/isempflows";
    const std::string body = "{\n   \"gpsid\" : 12\n}\n";

    // One easy handle serves every plain call, so libcurl can keep its connection open from one
    // call to the next.
    CURL *ref = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "User-Agent: QTRX");
    headers = curl_slist_append(headers, "Content-Type: text/html");
    // A header with an empty value removes libcurl's default Accept header.
    headers = curl_slist_append(headers, "Accept:");
    const auto plainCurl = [&] {
        std::string reply;
        curl_easy_setopt(ref, CURLOPT_URL, url.c_str());
        curl_easy_setopt(ref, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(ref, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(ref, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(ref, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(ref, CURLOPT_WRITEDATA, &reply);
        // A failed or empty reply aborts the run rather than let a broken call be timed.
        if (curl_easy_perform(ref) != CURLE_OK || reply.empty())
            std::abort();
    };
    const auto transport = [&] {
        if (net::HttpPost(url, body, net::kActionConnectTimeout, net::kActionHeaders).empty())
            std::abort();
    };

    std::vector<double> ours, plain, ratio;
    for (int i = 0; i < kWarmups + rounds; ++i) {
        double a, b;
        // Odd rounds time the transport first and even rounds time libcurl first, so neither side
        // always runs second.
        if (i % 2) {
            a = usPerCall(transport);
            b = usPerCall(plainCurl);
        } else {
            b = usPerCall(plainCurl);
            a = usPerCall(transport);
        }
        if (i < kWarmups)
            continue;
        ours.push_back(a);
        plain.push_back(b);
        // Each ratio pairs two batches taken back to back in one round.
        ratio.push_back(a / b);
    }
    std::printf(
        "%d rounds of %d calls each after %d warm-up rounds, alternated, the order swapped every round.\n\n",
        rounds, kCalls, kWarmups);
    std::printf("| %-44s | %11s | %21s |\n|---|---|---|\n", "measure", "median", "min – max");
    print("client transport, one call", ours, "µs");
    print("libcurl reusing one connection, one call", plain, "µs");
    print("ratio transport / libcurl (per round)", ratio, "× ");
    // The call total is 2 × (warm-ups + rounds) × kCalls, which is 5,200 with the defaults.
    std::printf("\nconnections the fake server accepted: %d for %d calls\n", server.connectionCount(),
        2 * (kWarmups + rounds) * kCalls);
    curl_slist_free_all(headers);
    curl_easy_cleanup(ref);
    bench::printLoadAverage("end");
    return 0;
}
