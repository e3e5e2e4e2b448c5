#pragma once
// The machine's load average, printed at a benchmark's start and end: a
// result read without it cannot be told from a busy machine's.
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(file >> one >> five >> fifteen))
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

inline void printLoadAverage(const char *when)
{
    std::printf("load average (1, 5, 15 min) at the %s: %s\n", when, loadAverage().c_str());
    std::fflush(stdout);
}

} // namespace bench
