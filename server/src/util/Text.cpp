#include "util/Text.h"

#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>

namespace autopool {

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::size_t utf8Length(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

bool hasControlChars(std::string_view s)
{
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::string trim(std::string_view s)
{
    const char *ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        out.emplace_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    return out;
}

std::string join(const std::vector<std::string> &parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        out += parts[i];
    }
    return out;
}

namespace {
void twoDigits(char *p, int v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
} // namespace

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (Howard Hinnant's civil calendar algorithms).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day;
};
Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// How far the wall clock localtime_r shows for t is from t, with the leap
// second it may show counted in; nothing when it shows none or a leap second.
std::optional<std::int64_t> wallOffset(std::int64_t t)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm {};
    if (!localtime_r(&tt, &tm) || tm.tm_sec > 59)
        return std::nullopt;
    const std::int64_t wall = daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400 +
        tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return wall - t;
}

// localtime_r takes a process-wide lock and searches the zone's changes on
// every call; a listing asks it for thousands of dates from a few hundred
// days. Per thread, each UTC day remembers the one offset localtime_r
// applies from its first to its last second, or that it applies more than
// one. No zone changes its offset twice within a day (the closest changes
// in the time-zone database are days apart), so equal ends mean the whole
// day. The server's zone is set once at start; a thread that saw another
// zone must not format dates for this one.
struct DayOffset {
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    std::int64_t offset = 0;
    bool uniform = false;
};

std::optional<std::int64_t> dayOffset(std::int64_t t)
{
    constexpr std::size_t kDays = 2048; // a power of two: about five and a half years
    thread_local std::array<DayOffset, kDays> days;
    const std::int64_t day = floorDiv(t, 86400);
    DayOffset &slot = days[static_cast<std::size_t>(day) & (kDays - 1)];
    if (slot.day != day) {
        const auto first = wallOffset(day * 86400), last = wallOffset(day * 86400 + 86399);
        slot.day = day;
        slot.uniform = first && last && *first == *last;
        slot.offset = first.value_or(0);
    }
    if (!slot.uniform)
        return std::nullopt;
    return slot.offset;
}

std::string_view formatWithLocaltime(std::int64_t seconds, char (&out)[32])
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm))
        return {};
    return {out, std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm)};
}
} // namespace

std::string_view formatLocalTime(std::int64_t seconds, char (&out)[32])
{
    // Far outside the years anyone books cars in, the arithmetic below could
    // overflow, and strftime writes other than four-digit years its own way.
    constexpr std::int64_t kFrom = -30610224000, kTo = 253402300799; // 1000-01-01, 9999-12-31 UTC
    const auto offset = seconds >= kFrom && seconds <= kTo ? dayOffset(seconds) : std::nullopt;
    if (!offset)
        return formatWithLocaltime(seconds, out);
    const std::int64_t wall = seconds + *offset;
    const std::int64_t days = floorDiv(wall, 86400);
    const int secs = static_cast<int>(wall - days * 86400);
    const Civil c = civilFromDays(days);
    if (c.year < 1000 || c.year > 9999)
        return formatWithLocaltime(seconds, out);
    twoDigits(out, static_cast<int>(c.year / 100));
    twoDigits(out + 2, static_cast<int>(c.year % 100));
    out[4] = '-';
    twoDigits(out + 5, c.month);
    out[7] = '-';
    twoDigits(out + 8, c.day);
    out[10] = ' ';
    twoDigits(out + 11, secs / 3600);
    out[13] = ':';
    twoDigits(out + 14, secs / 60 % 60);
    out[16] = ':';
    twoDigits(out + 17, secs % 60);
    return {out, 19};
}

std::string formatLocalTime(std::int64_t seconds)
{
    char text[32];
    return std::string(formatLocalTime(seconds, text));
}

std::string millisText(std::int64_t seconds)
{
    return std::to_string(seconds * 1000);
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string cookieValue(std::string_view header, std::string_view name)
{
    const std::string prefix = std::string(name) + "=";
    for (const auto &part : split(header, ';')) {
        std::string item = trim(part);
        if (item.rfind(prefix, 0) == 0)
            return item.substr(prefix.size());
    }
    return {};
}

} // namespace autopool
