// The car list of a "backNumber" reply, as the dispatch form reads it.
#include "FuzzInput.h"
#include "net/JsonRead.h"
#include "workflow/FormRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json::Value root;
    if (!net::json::Parse(FuzzText(data, size), root))
        return 0;
    const auto cars = formrequests::ReadCarList(net::json::Member(root, "emp"));
    for (const auto &car : cars)
        formrequests::Clash(car, 0, 2147483647, -1);
    FUZZ_CHECK(cars.size() <= static_cast<qsizetype>(net::json::Member(root, "emp").size()));
    return 0;
}
