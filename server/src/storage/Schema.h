#pragma once
#include "storage/Database.h"

#include <string>
#include <vector>

namespace autopool {

// True when the database already holds our tables.
bool schemaExists(Db &db);
// Creates every table and index; the caller runs it inside a transaction.
void createSchema(Db &db);
// Brings a database of an earlier version up to date; harmless when it is.
// Refuses a database written by a newer server.
void upgradeSchema(Db &db);
int schemaVersion(Db &db);
int currentSchemaVersion();
// Our table definitions in the engine's own words (integer and real types).
std::string portableDdl(Engine engine, const char *ddl);
// Every table, each after those it refers to.
const std::vector<std::string> &tablesInOrder();
// Moves PostgreSQL's id counters past rows inserted with their own ids.
void syncIdentities(Db &db);

} // namespace autopool
