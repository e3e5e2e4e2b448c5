#pragma once

#include <json/value.h>

#include <string>

// Readers that never throw: a member of the wrong type reads as 0, false or
// empty text, where the JSON library itself would raise an error.
namespace net::json {

// Deepest nesting of arrays and objects a reply may have; real replies
// stay below ten.
inline constexpr int kMaxDepth = 128;

// Parses with comments allowed; false when the text is not JSON, is nested
// deeper than kMaxDepth or cannot be read for any other reason. Never throws.
bool Parse(const std::string &text, Json::Value &root);

// The named member of an object; null for anything that is not an object.
const Json::Value &Member(const Json::Value &v, const char *name);
// Element i of an array; null otherwise.
const Json::Value &Element(const Json::Value &v, unsigned index);

// Integer rule: numbers as 32-bit (fractions truncated), true 1, false 0;
// null, text, containers and out-of-range numbers give 0.
int Int(const Json::Value &v);
// Text of a string value; empty for everything else.
std::string Text(const Json::Value &v);
// Truth rule: true, non-zero numbers and non-empty strings, arrays and
// objects are true.
bool Truth(const Json::Value &v);
// An object or array with at least one member.
bool HasMembers(const Json::Value &v);

inline int Int(const Json::Value &v, const char *name)
{
    return Int(Member(v, name));
}
inline std::string Text(const Json::Value &v, const char *name)
{
    return Text(Member(v, name));
}
inline bool Truth(const Json::Value &v, const char *name)
{
    return Truth(Member(v, name));
}

} // namespace net::json
