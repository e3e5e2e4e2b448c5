#pragma once
// HTML helpers for the pages: escaping, the page frame, the sign-in check
// and a bar chart drawn as inline SVG.
#include "storage/Database.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace autopool {

std::string escapeHtml(std::string_view text);
std::string htmlPage(const std::string &title, const std::string &body);
// The organisation of the platform account, if the password matches.
std::optional<int> platformOrg(Db &db, const std::string &account, const std::string &password);
std::string wrongAccountPage();
std::string orgName(Db &db, int orgId);

struct Bar {
    std::string label;
    long long value;
};
std::string barChart(const std::string &title, const std::vector<Bar> &bars, const char *colour);

} // namespace autopool
