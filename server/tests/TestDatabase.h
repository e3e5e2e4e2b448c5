#pragma once
// The database a server test runs on: a fresh SQLite file, or, when the
// suite runs against PostgreSQL (AUTOPOOL_TEST_POSTGRES names the file that
// holds the test cluster's address), a fresh database on that cluster.
#include <string>

namespace testing_support {

bool onPostgres();
// The test cluster's address without a database name; empty on SQLite.
std::string postgresBase();
// A new folder of the test's own under /tmp (the suite runs in parallel, on
// both engines); empty when none could be made.
std::string tempFolder(const std::string &prefix);
// A new, empty database: a file in dir, or a database named after the test.
std::string freshDatabase(const std::string &dir, const std::string &name = "autopool");
// Removes a database freshDatabase made on the cluster; files go with their folder.
void dropDatabase(const std::string &target);

} // namespace testing_support
