#include "JsonRead.h"

#include <json/reader.h>

#include <climits>
#include <cmath>

namespace net::json {

bool Parse(const std::string &text, Json::Value &root)
{
    Json::Reader reader(Json::Features::all());
    root = Json::Value();
    return reader.parse(text, root, false);
}

const Json::Value &Member(const Json::Value &v, const char *name)
{
    static const Json::Value null;
    if (!v.isObject())
        return null;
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
        return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : 0;
    }
    case Json::uintValue: {
        const auto n = v.asLargestUInt();
        return n <= static_cast<Json::LargestUInt>(INT_MAX) ? static_cast<int>(n) : 0;
    }
    case Json::realValue: {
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
