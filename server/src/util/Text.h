#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace autopool {

bool isValidUtf8(std::string_view s);
// Number of code points; assumes valid UTF-8.
std::size_t utf8Length(std::string_view s);
bool hasControlChars(std::string_view s);
std::string trim(std::string_view s);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string> &parts, std::string_view sep);
// The value of the cookie named name in a Cookie header; empty when absent.
std::string cookieValue(std::string_view header, std::string_view name);
// "%Y-%m-%d %H:%M:%S" in the server's local time.
std::string formatLocalTime(std::int64_t seconds);
// The same written into out, without strftime: listings write thousands.
std::string_view formatLocalTime(std::int64_t seconds, char (&out)[32]);
// Seconds as the decimal text of milliseconds, the form replies carry.
std::string millisText(std::int64_t seconds);
std::int64_t nowSeconds();

} // namespace autopool
