// The one place that knows both engines: the interface (Database.cpp) and
// everything above it reach them through Db::open only.
#include "storage/Database.h"
#include "storage/PostgresDb.h"
#include "storage/SqliteDb.h"

namespace autopool {

std::unique_ptr<Db> Db::open(const std::string &target, const ConnectSettings &settings)
{
    if (isPostgres(target))
        return std::make_unique<PostgresDb>(target, settings);
    return std::make_unique<SqliteDb>(target);
}

} // namespace autopool
