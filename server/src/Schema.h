#pragma once
#include "Database.h"

namespace autopool {

// True when the database already holds our tables.
bool schemaExists(Db& db);
// Creates every table and index; the caller runs it inside a transaction.
void createSchema(Db& db);
// Brings a database of an earlier version up to date; harmless when it is.
void upgradeSchema(Db& db);

} // namespace autopool
