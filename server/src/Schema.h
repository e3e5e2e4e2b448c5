#pragma once
#include "Database.h"

namespace autopool {

// True when the database already holds our tables.
bool schemaExists(Db& db);
// Creates every table and index; the caller runs it inside a transaction.
void createSchema(Db& db);

} // namespace autopool
