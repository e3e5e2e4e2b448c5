// The "getESB" vehicle list of the binding page.
#include "FuzzInput.h"
#include "net/JsonRead.h"
#include "rules/DrivingRule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json::Value root;
    if (!net::json::Parse(FuzzText(data, size), root))
        return 0;
    if (const auto vehicles = rules::ReadVehicles(root))
        FUZZ_CHECK(root.isArray() && vehicles->size() <= root.size());
    return 0;
}
