// The page address builder: whatever the account holds, the query keeps its
// members, one "uName", one "uPass" per password piece and the "uType".
#include "FuzzInput.h"
#include "web/WebPageUrl.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string account = FuzzText(data, size);
    for (const HtmlKind kind : {HtmlKind::Statistics, HtmlKind::Map}) {
        const std::string url = web::PageUrl(kind, "127.0.0.1", account);
        const size_t query = url.find('?');
        FUZZ_CHECK(query != std::string::npos);
        FUZZ_CHECK(url.find_first_of("# \r\n", query) == std::string::npos);
        const auto members = std::count(url.begin() + query, url.end(), '&');
        FUZZ_CHECK(members == std::count(account.begin(), account.end(), '_') + 1);
        FUZZ_CHECK(std::count(url.begin() + query, url.end(), '=') == members + 1);
    }
    return 0;
}
