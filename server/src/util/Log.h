#pragma once
// Server log on stderr. Each call writes its line with one write, so lines
// from concurrent requests never interleave.
#include <string>
#include <string_view>

namespace autopool {

void logLine(std::string_view line);
// Lines for following the server's work in detail (--verbose): written only
// once switched on.
void setDebugLog(bool on);
void logDebug(std::string_view line);
// Outside text made safe for one log line: control characters escaped, cut to maxBytes.
std::string logSafe(std::string_view text, std::size_t maxBytes = 64);

} // namespace autopool
