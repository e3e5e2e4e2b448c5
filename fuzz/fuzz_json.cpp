// The JSON reader and the member readers: nothing thrown, nothing read out
// of bounds, however deep, long or malformed the text.
#include "FuzzInput.h"
#include "net/JsonRead.h"

namespace {

void Walk(const Json::Value &v, int depth)
{
    FUZZ_CHECK(depth <= net::json::kMaxDepth);
    (void)net::json::Int(v);
    (void)net::json::Text(v);
    (void)net::json::Truth(v);
    (void)net::json::HasMembers(v);
    (void)net::json::Int(v, "backState");
    (void)net::json::Text(v, "result");
    if (v.isArray()) {
        for (unsigned i = 0; i <= v.size(); ++i)
            Walk(net::json::Element(v, i), depth + 1);
    } else if (v.isObject()) {
        for (const std::string &name : v.getMemberNames())
            Walk(net::json::Member(v, name.c_str()), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json::Value root;
    if (net::json::Parse(FuzzText(data, size), root))
        Walk(root, 0);
    else
        FUZZ_CHECK(root.isNull());
    return 0;
}
