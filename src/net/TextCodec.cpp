/*
 * Byte-level text helpers: two pass-through conversions, two URL escapers with different sets of
 * kept bytes, GBK and UTF-8 conversion through iconv, and a strict UTF-8 check. convert is the
 * shared iconv loop for both GBK directions. It works through a fixed 1024-byte buffer and
 * substitutes a caller-given marker for each sequence iconv rejects. It returns empty when iconv
 * cannot open the pair of encodings.
 */
#include "TextCodec.h"

#include <iconv.h>

#include <cerrno>

namespace net {

// Returns its input unchanged; no conversion happens here.
std::string AnsiToUtf8(const std::string &text)
{
    return text;
}

// Returns its input unchanged as well.
std::string Utf8ToAnsi(const std::string &text)
{
    return text;
}

// Escapes only bytes 0x80 and above and the space; every other ASCII byte, '&', '=' and '%'
// included, passes through. Example: "a b" becomes "a%20b".
std::string UrlEncode(const std::string &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Keeps only letters, digits and - . _ ~; every other byte becomes %XX in upper-case hex. Example:
// "a/b c" becomes "a%2Fb%20c".
std::string PercentEncode(const std::string &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

namespace {

std::string convert(const char *to, const char *from, const std::string &in, const char *bad)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        // Whatever iconv wrote before stopping is kept, on success and on error alike.
        out.append(buf, dst - buf);
        if (rc == static_cast<size_t>(-1)) {
            // The buffer filled up; after saving it, the loop resumes where iconv stopped.
            if (errno == E2BIG)
                continue;
            // Unmappable or broken input: substitute and skip one character.
            out += bad;
            size_t skip = 1;
            // For UTF-8 input the lead byte gives the sequence length, so one bad character yields
            // one marker; for GBK input one byte is skipped.
            if (std::string(from) == "UTF-8") {
                const unsigned char lead = static_cast<unsigned char>(*src);
                skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            }
            // Clamped so a truncated sequence at the end cannot step past the input.
            skip = skip > left ? left : skip;
            src += skip;
            left -= skip;
        }
    }
    char *dst = buf;
    size_t room = sizeof buf;
    // Null input asks iconv to write any closing shift sequence the target needs.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8ToGbk(const std::string &utf8)
{
    return convert("GBK", "UTF-8", utf8, "?");
}

std::string GbkToUtf8(const std::string &gbk)
{
    return convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD");
}

bool IsValidUtf8(const std::string &bytes)
{
    // Well-formed sequences only: no overlong forms, no surrogates, nothing
    // above U+10FFFF (the table of the Unicode standard, section 3.9).
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        // Example: ED A0 80 is rejected because A0 lies above the 9F limit set for ED.
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            // Covers stray continuation bytes 80 to BF, C0, C1, and F5 and above.
            return false;
        }
        // Checked before reading, so a sequence cut off at the end reads no byte past it.
        if (n - i < len)
            return false;
        const unsigned char second = bytes[i + 1];
        if (second < lo || second > hi)
            return false;
        for (size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

} // namespace net
