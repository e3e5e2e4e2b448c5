/*
 * Validates an HTTP/1.x request head line by line as bytes arrive, and tells the caller whether to
 * wait for more, go on, or refuse. It accepts only a strict request line and token-named headers
 * without control characters. It also needs exactly one Host, a consistent Content-Length and at
 * most one chunked Transfer-Encoding, and it refuses both body framings at once. The helpers work
 * on string_views without copying; no state is kept between calls, so each call rescans all bytes
 * received so far.
 */
#include "http/RequestHead.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace autopool {

namespace {
bool isTokenChar(char c)
{
    // The tchar set of RFC 9110; c != 0 is needed because strchr also finds the string's
    // terminating NUL.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool isControl(char c)
{
    // Compared as unsigned, so bytes of 0x80 and above, as in UTF-8, are not controls.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// ASCII-only case folding; other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Trims only spaces and tabs, the whitespace allowed around a header value.
std::string_view trimSpace(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool validRequestLine(std::string_view line)
{
    // Exactly two spaces: "GET /a HTTP/1.1" passes. "GET  /a HTTP/1.1" gives an empty target, and
    // a fourth word brings a third space; both are refused.
    std::size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return false;
    std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    std::string_view target = line.substr(first + 1, second - first - 1);
    if (!isToken(line.substr(0, first)) || target.empty())
        return false;
    for (char c : target)
        if (isControl(c))
            return false;
    std::string_view version = line.substr(second + 1);
    // Any other version text is refused, and the match is case-sensitive.
    return version == "HTTP/1.1" || version == "HTTP/1.0";
}

// Content-Length: digits only, short enough to mean something.
std::optional<std::uint64_t> length(std::string_view value)
{
    // At most 15 digits, so the value stays below 10^15 and n * 10 cannot overflow; a sign, a
    // space or an empty value is refused, while leading zeros are accepted.
    if (value.empty() || value.size() > 15)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}
} // namespace

RequestHead examineRequestHead(std::string_view received, std::size_t capacity)
{
    const RequestHead invalid {RequestHead::State::Invalid, 0};
    bool host = false, chunked = false, expectContinue = false;
    std::optional<std::uint64_t> contentLength;
    std::size_t pos = 0;
    for (bool first = true;; first = false) {
        std::size_t end = received.find('\n', pos);
        // Without another newline the head is unfinished: Incomplete with headBytes 0 while there
        // is room, Invalid once the bytes reach capacity.
        if (end == std::string_view::npos)
            return received.size() >= capacity ? invalid : RequestHead {};
        std::string_view line = received.substr(pos, end - pos);
        // Lines may end in CRLF or in a bare LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        if (first) {
            if (!validRequestLine(line))
                return invalid;
            continue;
        }
        if (line.empty())
            break;
        // A line folded onto the one before it: obsolete, and read differently by different readers.
        if (line.front() == ' ' || line.front() == '\t')
            return invalid;
        // A line with no colon, or with a space before the colon, has no token name and is
        // refused.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return invalid;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trimSpace(line.substr(colon + 1));
        for (char c : value)
            if (isControl(c) && c != '\t')
                return invalid;
        if (equalsNoCase(name, "Host")) {
            // A second Host line is refused even if its value is the same.
            if (host)
                return invalid;
            host = true;
        } else if (equalsNoCase(name, "Content-Length")) {
            auto n = length(value);
            // Repeated Content-Length lines are allowed only when they carry the same value.
            if (!n || (contentLength && *contentLength != *n))
                return invalid;
            contentLength = n;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // Only a single "chunked" is accepted; a list such as "gzip, chunked", or a second
            // Transfer-Encoding line, is refused.
            if (chunked || !equalsNoCase(value, "chunked"))
                return invalid;
            chunked = true;
        } else if (equalsNoCase(name, "Expect")) {
            // The last Expect line decides.
            expectContinue = equalsNoCase(value, "100-continue");
        }
    }
    // Both lengths at once is how requests are smuggled past a proxy.
    if (!host || (chunked && contentLength))
        return invalid;
    // pos now lies just past the blank line, so it is the head's byte count.
    RequestHead head {RequestHead::State::Complete, pos};
    // A small body is waited for here too; a client that expects 100 Continue
    // sends it only once answered.
    if (contentLength && !expectContinue && pos <= capacity && *contentLength <= capacity - pos &&
        received.size() < pos + *contentLength)
        head.state = RequestHead::State::Incomplete;
    return head;
}

} // namespace autopool
