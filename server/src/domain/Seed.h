#pragma once
#include "storage/Database.h"

#include <string>

namespace autopool {

// Fills a freshly created schema with the organisation described by a JSON
// seed file. Throws std::runtime_error naming the first problem found.
void seedFromFile(Db &db, const std::string &path);

// Fills a freshly created schema with organisation 1 and nothing in it but
// the administrator "admin" (power -1), whose password is the one given.
void seedEmptyOrganisation(Db &db, const std::string &adminPassword);

} // namespace autopool
