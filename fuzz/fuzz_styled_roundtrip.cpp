// What the styled writer writes parses back to an equal value.
#include "FuzzInput.h"
#include "net/JsonRead.h"
#include "net/StyledJson.h"

#include <cmath>

namespace {

// Infinity has no JSON form; such values are not round-trip material.
bool Finite(const Json::Value &v)
{
    if (v.isDouble() && !v.isIntegral())
        return std::isfinite(v.asDouble());
    if (v.isArray() || v.isObject())
        for (const Json::Value &m : v)
            if (!Finite(m))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json::Value value;
    if (!net::json::Parse(FuzzText(data, size), value) || !Finite(value))
        return 0;
    const std::string written = net::WriteStyled(value);
    Json::Value again;
    FUZZ_CHECK(net::json::Parse(written, again));
    FUZZ_CHECK(again == value);
    FUZZ_CHECK(net::WriteStyled(again) == written);
    return 0;
}
