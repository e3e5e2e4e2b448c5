#pragma once
// Copying a whole database while a server may be using it.
#include <string>
#include <utility>
#include <vector>

namespace autopool {

// Copies the database at from into to with SQLite's online backup, while the
// server may be writing to it. The copy appears whole or not at all, readable
// by its owner only. Throws std::runtime_error on failure.
void backupDatabase(const std::string &from, const std::string &to);

// Copies an organisation's whole database into a new one, from SQLite into
// PostgreSQL or back (a file path or a "postgresql://" address each). The
// target must not hold our tables yet; an SQLite target file must not exist.
// Every table's rows are counted on both sides before the copy is committed,
// so it appears whole or not at all. Returns each table with its row count;
// throws std::runtime_error on failure.
std::vector<std::pair<std::string, long long>> copyDatabase(const std::string &from, const std::string &to);

} // namespace autopool
