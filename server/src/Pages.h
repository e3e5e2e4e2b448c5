#pragma once
// The tracking platform's two pages, opened with the platform account.
#include "Database.h"

#include <string>

namespace autopool {

std::string renderStatisticsPage(Db& db, const std::string& account, const std::string& password);
std::string renderMapPage(Db& db, const std::string& account, const std::string& password);

} // namespace autopool
