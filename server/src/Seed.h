#pragma once
#include "Database.h"

#include <string>

namespace autopool {

// Fills a freshly created schema with the organisation described by a JSON
// seed file. Throws std::runtime_error naming the first problem found.
void seedFromFile(Db& db, const std::string& path);

} // namespace autopool
