/*
 * Small standalone text and time helpers: strict UTF-8 validation, code-point counting,
 * control-character detection, whitespace trimming, splitting and joining on separators, local
 * date-time formatting, and the current Unix time in seconds. None of them keeps state, and the
 * string-returning formatLocalTime wraps the buffer-based one.
 */
#include "Text.h"

#include <chrono>
#include <ctime>

namespace autopool {

bool isValidUtf8(std::string_view s)
{
    // Each pass reads one encoded character. The lead byte sets how many continuation bytes follow
    // and supplies the top bits of the code point.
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
        // The last continuation byte sits at i + extra, so it must be below size. A sequence cut
        // off at the end of the string is rejected.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E2 82 AC the value builds as 0x2, then
            // 0x82, then 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // The minimum table is indexed by extra. A two-byte form below 0x80, such as C0 80 for
        // zero, is overlong and refused.
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::size_t utf8Length(std::string_view s)
{
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so valid UTF-8 gives its
    // number of code points. Three Chinese characters of three bytes each give 3.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool hasControlChars(std::string_view s)
{
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Tab, CR and LF are below 0x20, so they count as control characters too. Bytes 0x80 and
        // above never do.
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

std::string trim(std::string_view s)
{
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    // An empty input, or one of nothing but spaces, tabs, CR and LF, gives an empty string.
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        // When no separator remains, pos is npos and pos - start reaches past the end, so substr
        // takes the rest. Splitting "a__b" on '_' gives "a", "" and "b"; an empty input gives one
        // empty part.
        out.emplace_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

namespace {
void twoDigits(char* p, int v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
} // namespace

std::string_view formatLocalTime(std::int64_t seconds, char (&out)[32])
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    const long year = tm.tm_year + 1900L;
    // strftime's own text outside four-digit years.
    if (year < 1000 || year > 9999) {
        // The view's length is what strftime returns, which is 0 when the text does not fit the
        // buffer.
        return {out, std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm)};
    }
    // The year goes out as its hundreds and its last two digits. The fixed positions give the
    // 19-character form YYYY-MM-DD HH:MM:SS with no terminating zero, so only the returned length
    // marks the end.
    twoDigits(out, static_cast<int>(year / 100));
    twoDigits(out + 2, static_cast<int>(year % 100));
    out[4] = '-';
    twoDigits(out + 5, tm.tm_mon + 1);
    out[7] = '-';
    twoDigits(out + 8, tm.tm_mday);
    out[10] = ' ';
    twoDigits(out + 11, tm.tm_hour);
    out[13] = ':';
    twoDigits(out + 14, tm.tm_min);
    out[16] = ':';
    twoDigits(out + 17, tm.tm_sec);
    return {out, 19};
}

std::string formatLocalTime(std::int64_t seconds)
{
    char text[32];
    // The view points into text, so it is copied into a std::string before text goes out of scope.
    return std::string(formatLocalTime(seconds, text));
}

std::string millisText(std::int64_t seconds) { return std::to_string(seconds * 1000); }

std::int64_t nowSeconds()
{
    // Whole seconds since the system clock's epoch, truncated by duration_cast.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace autopool
