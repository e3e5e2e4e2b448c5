/*
 * Decides where test databases live. When the environment variable AUTOPOOL_TEST_POSTGRES names a
 * file whose first line is a cluster base URL, each fresh database is created on that PostgreSQL
 * cluster and later dropped, both through the cluster's "postgres" database. Otherwise databases
 * are SQLite files inside a folder the caller gives, and dropping one does nothing.
 */
#include "TestDatabase.h"

#include "storage/Database.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

// Reads the file again on every call. Returns empty when the variable is unset or empty, and
// throws when the file cannot be read or its first line is empty.
std::string postgresBase()
{
    const char *file = std::getenv("AUTOPOOL_TEST_POSTGRES");
    if (!file || !*file)
        return {};
    std::ifstream in(file);
    std::string url;
    if (!std::getline(in, url) || url.empty())
        throw std::runtime_error(std::string("no PostgreSQL test cluster: cannot read ") + file);
    return url;
}

bool onPostgres()
{
    return !postgresBase().empty();
}

namespace {
// Connects to the cluster's "postgres" database, from which CREATE and DROP DATABASE can run on
// the test databases.
std::unique_ptr<autopool::Db> admin(const std::string &base)
{
    return autopool::Db::open(base + "/postgres");
}
} // namespace

std::string freshDatabase(const std::string &dir, const std::string &name)
{
    const std::string base = postgresBase();
    if (base.empty())
        return dir + "/" + name + ".db";
    // The process id and this counter keep names apart between concurrent test processes and
    // between calls. For example, pid 4242, second call, name "my-test" gives "t4242_2_my_test".
    static std::atomic<int> counter {0};
    // Names are ours (letters, digits, '_'): safe to place in the statement.
    std::string db = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_";
    for (char c : name)
        db += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    admin(base)->execScript(("CREATE DATABASE " + db + " TEMPLATE template0").c_str());
    return base + "/" + db;
}

void dropDatabase(const std::string &target)
{
    const std::string base = postgresBase();
    // Drops only targets under the cluster base; SQLite paths and foreign URLs are left alone.
    if (base.empty() || target.rfind(base + "/", 0) != 0)
        return;
    const std::string db = target.substr(base.size() + 1);
    admin(base)->execScript(("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)").c_str());
}

std::string tempFolder(const std::string &prefix)
{
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder; empty on failure.
    return mkdtemp(path.data()) ? path : std::string();
}

} // namespace testing_support
