/*
 * Wraps the jsoncpp reader so that parsing and reading values never throw. Parse first scans the
 * raw text with NestingWithin to refuse anything nested beyond kMaxDepth, then runs the reader
 * with all features enabled inside a catch-all, and resets root to null on any failure. Member and
 * Element return a reference to a function-local static null when the container has the wrong type
 * or lacks the key or index. That lets Int, Text and Truth be chained on their result without
 * checks.
 */
#include "JsonRead.h"

#include <json/reader.h>

#include <climits>
#include <cmath>

namespace net::json {

namespace {

// Deepest nesting of arrays and objects, skipping strings and comments as
// the reader does; stops counting once past the limit.
bool NestingWithin(const std::string &text, int limit)
{
    int depth = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // Skips to the closing quote; a backslash skips the next byte too, so an escaped quote
            // does not end the string.
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            // Lands on the line break, which the loop's ++i then steps past; with no break the
            // rest of the text is comment.
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            // Lands i on the '*' of the closing pair; this ++i and the loop's ++i step past both
            // bytes.
            i = text.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            ++i;
        } else if (c == '[' || c == '{') {
            // Example: with limit 128, the 129th unclosed open bracket returns false at once,
            // without reading further.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

bool Parse(const std::string &text, Json::Value &root)
{
    // Cleared first so a caller never sees a value from an earlier parse, even when the depth
    // check refuses the text.
    root = Json::Value();
    // The reader recurses per level and throws past its own limit; refuse
    // deep text before it gets there.
    if (!NestingWithin(text, kMaxDepth))
        return false;
    try {
        Json::Reader reader(Json::Features::all());
        // The third argument false drops comments instead of attaching them to values.
        if (reader.parse(text, root, false))
            return true;
    } catch (...) {
        // Nothing from outside text may escape a parse.
    }
    // A reader that failed or threw may have left a partial tree behind.
    root = Json::Value();
    return false;
}

const Json::Value &Member(const Json::Value &v, const char *name)
{
    static const Json::Value null;
    if (!v.isObject())
        return null;
    // Looks the key up without adding it; a missing key gives the static null.
    const Json::Value *found = v.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : null;
}

const Json::Value &Element(const Json::Value &v, unsigned index)
{
    static const Json::Value null;
    if (!v.isArray() || index >= v.size())
        return null;
    return v[index];
}

int Int(const Json::Value &v)
{
    switch (v.type()) {
    case Json::intValue: {
        const auto n = v.asLargestInt();
        // Out-of-range values give 0, not a clamped value: -3000000000 reads as 0.
        return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : 0;
    }
    case Json::uintValue: {
        const auto n = v.asLargestUInt();
        return n <= static_cast<Json::LargestUInt>(INT_MAX) ? static_cast<int>(n) : 0;
    }
    case Json::realValue: {
        // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2; NaN and infinities fail
        // isfinite and give 0.
        const double d = std::trunc(v.asDouble());
        return std::isfinite(d) && d >= INT_MIN && d <= INT_MAX ? static_cast<int>(d) : 0;
    }
    case Json::booleanValue: return v.asBool() ? 1 : 0;
    default: return 0;
    }
}

std::string Text(const Json::Value &v)
{
    if (!v.isString())
        return {};
    const char *b = nullptr;
    const char *e = nullptr;
    v.getString(&b, &e);
    // A null start pointer reads as empty text.
    return b ? std::string(b, e) : std::string();
}

bool Truth(const Json::Value &v)
{
    switch (v.type()) {
    case Json::nullValue: return false;
    case Json::intValue: return v.asLargestInt() != 0;
    case Json::uintValue: return v.asLargestUInt() != 0;
    case Json::realValue: return v.asDouble() != 0.0;
    case Json::booleanValue: return v.asBool();
    // Only the length counts: the strings "0" and "false" are true.
    case Json::stringValue: return !Text(v).empty();
    case Json::arrayValue:
    case Json::objectValue: return v.size() > 0;
    }
    return false;
}

bool HasMembers(const Json::Value &v)
{
    return (v.isObject() || v.isArray()) && v.size() > 0;
}

} // namespace net::json
