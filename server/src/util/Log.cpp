/*
 * Appends a newline to each log line and writes it to stderr, retrying after interrupted or
 * partial writes. Debug lines pass only while a shared atomic flag is on. logSafe escapes outside
 * text and cuts it short.
 */
#include "util/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace autopool {

namespace {
std::atomic<bool> g_debug {false};
} // namespace

void setDebugLog(bool on)
{
    g_debug = on;
}

void logDebug(std::string_view line)
{
    if (g_debug)
        logLine(line);
}

void logLine(std::string_view line)
{
    std::string out(line);
    // The newline joins the text before writing, so a whole line goes out in one write call
    // whenever the kernel takes it all at once.
    out += '\n';
    const char *p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string logSafe(std::string_view text, std::size_t maxBytes)
{
    std::string out;
    for (char c : text.substr(0, maxBytes)) {
        auto u = static_cast<unsigned char>(c);
        // Backslash is escaped too, so input that already spells "\x0a" cannot pass for an escape;
        // a tab becomes \x09.
        if (u < 0x20 || u == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    if (text.size() > maxBytes)
        out += "...";
    return out;
}

} // namespace autopool
