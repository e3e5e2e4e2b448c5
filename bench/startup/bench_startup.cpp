// Start-up and memory of the client against a bare Qt Widgets window: each
// started as a new process, in turn, the order rotating every round, after
// warm-up rounds. Reports the time from the start of the process to the first
// paint of its window and the resident memory then; and the memory with an
// applicant's 10,000 applications listed (served from loopback HTTP). The bare
// window also runs with one line of text, which shows how much of the client's
// lead is the font work that any window with text pays, and as a plain login
// form in Qt's own look, which shows what any login window pays before its skin.
// With a second client probe (another build's bench_startup_client), its login
// window joins the rotation and the ratio of the two clients is printed too.
// Run: build/bench_startup [rounds [other_client_probe]]
//      (QT_QPA_PLATFORM and DISPLAY as for the client)
#include "../ListReply.h"
#include "../LoadAverage.h"
#include "FakeServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kListed = 10000;
constexpr int kWarmupRounds = 2;

struct Sample {
    double ms = 0;
    double rssMb = 0;
    int libs = 0;
};

long long monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool runProbe(const std::string &exe, const std::vector<std::string> &args, Sample &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char *> argv {const_cast<char *>(exe.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    setenv("AUTOPOOL_BENCH_T0_NS", std::to_string(monotonicNs()).c_str(), 1);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    long rssKb = 0;
    if (std::sscanf(text.c_str(), "ms=%lf rss_kb=%ld libs=%d", &out.ms, &rssKb, &out.libs) != 3) {
        std::fprintf(stderr, "%s: unexpected output: %s\n", exe.c_str(), text.c_str());
        return false;
    }
    out.rssMb = double(rssKb) / 1024.0;
    return true;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void printRow(const char *what, const std::vector<double> &v, const char *unit)
{
    const Spread s = spread(v);
    std::printf("| %-44s | %9.2f %-3s | %9.2f – %-9.2f |\n", what, s.median, unit, s.min, s.max);
}

} // namespace

int main(int argc, char *argv[])
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    bench::printLoadAverage("start");
    const std::string dir = [] {
        char path[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        std::string p(path, n > 0 ? size_t(n) : 0);
        return p.substr(0, p.rfind('/'));
    }();
    const std::string client = dir + "/bench_startup_client";
    const std::string bare = dir + "/bench_startup_bare";
    const std::string other = argc > 2 ? argv[2] : "";

    FakeServer server;
    const std::string reply = bench::ListReply(kListed);
    server.setHandler([&reply](const FakeServer::Request &request) {
        FakeServer::Reply r;
        r.body = request.path == "/bps/empFindAll" ? reply : R"({"backState":true,"result":""})";
        return r;
    });
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on %s:89 (root needed)\n", server.host().c_str());
        return 1;
    }
    setenv("AUTOPOOL_TEST_HOST", server.host().c_str(), 1);

    enum Case { Bare, BareText, BareForm, Login, Listed, OtherLogin, CaseCount };
    const char *names[CaseCount] = {"bare Qt Widgets window", "bare window, one line of text",
        "bare window, plain login form", "client, login window", "client, 10,000 applications listed",
        "other client, login window"};
    const int cases = other.empty() ? OtherLogin : CaseCount;
    std::vector<Sample> samples[CaseCount];
    std::vector<double> timeRatio, textRatio, formRatio, formBareRatio, rssRatio, otherRatio;
    for (int round = 0; round < kWarmupRounds + rounds; ++round) {
        Sample got[CaseCount];
        for (int k = 0; k < cases; ++k) {
            const int c = (round + k) % cases; // rotate who goes first
            const bool ok = c == Bare ? runProbe(bare, {}, got[c])
                : c == BareText       ? runProbe(bare, {"text"}, got[c])
                : c == BareForm       ? runProbe(bare, {"form"}, got[c])
                : c == Login          ? runProbe(client, {"login"}, got[c])
                : c == Listed         ? runProbe(client, {"list"}, got[c])
                                      : runProbe(other, {"login"}, got[c]);
            if (!ok)
                return 1;
        }
        if (round < kWarmupRounds)
            continue;
        for (int c = 0; c < cases; ++c)
            samples[c].push_back(got[c]);
        timeRatio.push_back(got[Login].ms / got[Bare].ms);
        textRatio.push_back(got[Login].ms / got[BareText].ms);
        formRatio.push_back(got[Login].ms / got[BareForm].ms);
        formBareRatio.push_back(got[BareForm].ms / got[Bare].ms);
        rssRatio.push_back(got[Login].rssMb / got[Bare].rssMb);
        if (cases == CaseCount)
            otherRatio.push_back(got[Login].ms / got[OtherLogin].ms);
    }

    std::printf(
        "%d rounds after %d warm-up rounds; each round runs the %d cases in turn, rotating the order.\n",
        rounds, kWarmupRounds, cases);
    std::printf("Start-up: time from the process's start to the first paint of its window.\n\n");
    std::printf("| %-44s | %13s | %21s |\n", "measure", "median", "min – max");
    std::printf("|---|---|---|\n");
    for (int c : {int(Bare), int(BareText), int(BareForm), int(Login), int(OtherLogin)}) {
        if (c >= cases)
            continue;
        std::vector<double> v;
        for (const Sample &s : samples[c])
            v.push_back(s.ms);
        printRow((std::string(names[c]) + ": start-up").c_str(), v, "ms");
    }
    for (int c = 0; c < cases; ++c) {
        std::vector<double> v, libs;
        for (const Sample &s : samples[c]) {
            v.push_back(s.rssMb);
            libs.push_back(s.libs);
        }
        printRow((std::string(names[c]) + ": RSS").c_str(), v, "MB");
        printRow((std::string(names[c]) + ": shared libraries").c_str(), libs, "");
    }
    printRow("ratio client/bare, start-up (per round)", timeRatio, "×");
    printRow("ratio client/bare with text, start-up (per round)", textRatio, "×");
    printRow("ratio client/plain login form, start-up (per round)", formRatio, "×");
    printRow("ratio plain login form/bare, start-up (per round)", formBareRatio, "×");
    printRow("ratio client/bare, RSS at first paint", rssRatio, "×");
    if (!otherRatio.empty())
        printRow("ratio client/other client, start-up (per round)", otherRatio, "×");
    bench::printLoadAverage("end");
    return 0;
}
