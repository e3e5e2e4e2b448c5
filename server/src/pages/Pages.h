#pragma once
// The tracking platform's two pages, opened with the platform account.
#include "storage/Database.h"

#include <string>

namespace autopool {

std::string renderStatisticsPage(Db &db, const std::string &account, const std::string &password);
// Alarm charts of the last 30 days for the statistics page.
std::string alarmStatistics(Db &db, int orgId);

} // namespace autopool
