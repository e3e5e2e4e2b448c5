// The driving-rule replies: "FindRule", "backfencedata", "findlableESB",
// and the holiday periods a rule carries.
#include "FuzzInput.h"
#include "net/JsonRead.h"
#include "rules/DrivingRule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = FuzzText(data, size);
    (void)rules::LeadingInt(text);
    Json::Value root;
    // Only text that parses goes on to the readers; LeadingInt has already seen the raw text
    // either way.
    if (!net::json::Parse(text, root))
        return 0;
    if (const auto list = rules::ReadRules(root)) {
        // A list from ReadRules must come from an array root and hold no more rules than that
        // array has elements.
        FUZZ_CHECK(root.isArray() && list->size() <= root.size());
        for (const DrivingRule &rule : *list)
            (void)rules::JoinHolidays(rules::SplitHolidays(rule.holidays));
    }
    (void)rules::ReadFences(net::json::Member(root, "result"));
    // Parking lots are held to the same bound.
    if (const auto lots = rules::ReadParkingLots(root))
        FUZZ_CHECK(lots->size() <= root.size());
    return 0;
}
