/*
 * Copies a whole database in two ways. backupDatabase runs SQLite's online backup into a
 * ".partial" file made under an owner-only umask, then renames it onto the target once complete.
 * copyDatabase opens both ends through Db::open and reads the source in one transaction. It
 * creates the schema in the target in one write transaction and copies each table of tablesInOrder
 * through eachRow and copyTable. It compares row counts on both sides and commits only if they
 * match. A file target is likewise built under ".partial", deleted with its -wal and -shm files on
 * any failure, and renamed at the end.
 */
#include "storage/DatabaseCopy.h"

#include "storage/Database.h"
#include "storage/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace autopool {

void backupDatabase(const std::string &from, const std::string &to)
{
    // Both ends must be SQLite files, because the backup API only reads and writes SQLite
    // databases.
    if (Db::isPostgres(from) || Db::isPostgres(to))
        throw std::runtime_error("--backup copies SQLite files; back up a PostgreSQL database with pg_dump,"
                                 " or copy it into a file with --copy-db");
    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    const std::string partial = to + ".partial";
    // fail reports the error of whichever handle is open, the target first, then closes both and
    // deletes the partial file. sqlite3_close ignores a null handle, so fail works even before
    // either database is open.
    auto fail = [&](const std::string &what) {
        std::string msg = what;
        if (dst)
            msg += std::string(": ") + sqlite3_errmsg(dst);
        else if (src)
            msg += std::string(": ") + sqlite3_errmsg(src);
        sqlite3_close(dst);
        sqlite3_close(src);
        std::remove(partial.c_str());
        throw std::runtime_error(msg);
    };
    // Never creates an empty database where the real one is missing.
    if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open database " + from);
    sqlite3_busy_timeout(src, 5000);
    // A partial file left by an earlier failed run is removed, so the backup starts from a new
    // empty file.
    std::remove(partial.c_str());
    // The copy holds password hashes and platform passwords.
    mode_t old = umask(077);
    int rc = sqlite3_open_v2(partial.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    umask(old);
    if (rc != SQLITE_OK)
        fail("cannot create " + partial);
    sqlite3_backup *backup = sqlite3_backup_init(dst, "main", src, "main");
    if (!backup)
        fail("cannot start the backup");
    // One step copies every page under one read lock: a single consistent
    // snapshot. A writer holding the lock only makes us wait and retry.
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_DONE)
            break;
        // An error other than busy or locked stops at once. Busy and locked are retried with a 100
        // ms sleep between steps; the step after the hundredth sleep gives up, about ten seconds
        // of waiting.
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 100) {
            sqlite3_backup_finish(backup);
            fail("backup failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (sqlite3_backup_finish(backup) != SQLITE_OK)
        fail("backup failed");
    // dst is closed and nulled before the rename, so the file is complete on disk and a later
    // fail() cannot close it a second time.
    if (sqlite3_close(dst) != SQLITE_OK)
        fail("cannot close " + partial);
    dst = nullptr;
    sqlite3_close(src);
    src = nullptr;
    if (std::rename(partial.c_str(), to.c_str()) != 0)
        fail("cannot rename " + partial + " to " + to);
}

namespace {
bool plainName(const std::string &name)
{
    // Only lowercase letters, digits and underscores pass, and an empty name fails. A name that
    // passes can go into SQL text unquoted.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

long long rowCount(Db &db, const std::string &table)
{
    auto s = db.statement("SELECT count(*) FROM " + table);
    // Returns -1 when the count query yields no row.
    return s.next() ? s.int64(0) : -1;
}

// Hands every row of a table to use(), in a fixed order. PostgreSQL sends a
// query's whole result at once, so there the rows come in batches through a
// cursor of the copy's transaction: a table of any size fits in memory.
template <class Use> void eachRow(Db &src, const std::string &table, Use use)
{
    // Both engines return rows sorted by the first two columns, so the query needs tables with at
    // least two columns.
    const std::string query = "SELECT * FROM " + table + " ORDER BY 1, 2";
    if (src.engine() != Engine::PostgreSQL) {
        auto rows = src.statement(query);
        while (rows.next())
            use(rows);
        return;
    }
    constexpr int kBatch = 500;
    src.execScript(("DECLARE copy_rows NO SCROLL CURSOR FOR " + query).c_str());
    // got starts at kBatch so the loop runs once, and a short fetch ends it. For example, 1200
    // rows take fetches of 500, 500 and 200; exactly 1000 rows need a third fetch that returns
    // none.
    for (int got = kBatch; got == kBatch;) {
        auto rows = src.statement("FETCH " + std::to_string(kBatch) + " FROM copy_rows");
        for (got = 0; rows.next(); ++got)
            use(rows);
    }
    src.execScript("CLOSE copy_rows");
}

// Copies the rows of one table, column by column as the source names them.
void copyTable(Db &src, Db &dst, const std::string &table)
{
    std::vector<std::string> columns;
    bool first = true;
    std::string insert;
    eachRow(src, table, [&](Stmt &rows) {
        // The column list and INSERT text come from the first row, so an empty table runs no
        // INSERT and no column checks.
        if (first) {
            first = false;
            for (int i = 0; i < rows.columnCount(); ++i) {
                std::string name = rows.columnName(i);
                if (!plainName(name))
                    throw std::runtime_error("unexpected column " + table + "." + name);
                if (!dst.hasColumn(table, name))
                    throw std::runtime_error("the target has no column " + table + "." + name);
                columns.push_back(name);
            }
            std::string names, marks;
            for (const auto &c : columns) {
                names += (names.empty() ? "" : ", ") + c;
                marks += marks.empty() ? "?" : ", ?";
            }
            // The target already holds its own schema version.
            insert = "INSERT INTO " + table + "(" + names + ") VALUES(" + marks + ")" +
                (table == "meta" ? " ON CONFLICT(key) DO NOTHING" : "");
        }
        auto out = dst.statement(insert);
        for (int i = 0; i < static_cast<int>(columns.size()); ++i)
            out.bind(i + 1, rows.cell(i));
        out.run();
    });
}
} // namespace

std::vector<std::pair<std::string, long long>> copyDatabase(const std::string &from, const std::string &to)
{
    namespace fs = std::filesystem;
    const bool fileTarget = !Db::isPostgres(to);
    if (!Db::isPostgres(from) && !fs::exists(from))
        throw std::runtime_error("no database at " + from);
    if (fileTarget && fs::exists(to))
        throw std::runtime_error(to + " already exists; copy into a new file");
    // A file target is written under another name and renamed once whole.
    const std::string target = fileTarget ? to + ".partial" : to;
    if (fileTarget) {
        // Leftover partial, WAL and shared-memory files from a failed run are removed first.
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(target + suffix);
    }
    std::vector<std::pair<std::string, long long>> counts;
    try {
        auto src = Db::open(from);
        if (!schemaExists(*src))
            throw std::runtime_error(describeTarget(from) + " holds no Autopool database");
        // A source at an older schema version is copied into the current schema that createSchema
        // builds.
        if (schemaVersion(*src) > currentSchemaVersion())
            throw std::runtime_error(describeTarget(from) + " was written by a newer server");
        mode_t old = umask(077); // the copy holds password hashes
        auto dst = Db::open(target);
        umask(old);
        dst->holdSetupLock(true);
        {
            Transaction read(*src, false);
            Transaction write(*dst, true);
            if (schemaExists(*dst))
                throw std::runtime_error(describeTarget(to) + " already holds an Autopool database");
            createSchema(*dst);
            for (const auto &table : tablesInOrder()) {
                // Tables the source lacks are skipped.
                if (!src->hasTable(table))
                    continue;
                copyTable(*src, *dst, table);
                // Both counts are taken inside the open transactions, so a mismatch aborts before
                // commit and the target keeps nothing.
                long long had = rowCount(*src, table), got = rowCount(*dst, table);
                if (had != got)
                    throw std::runtime_error("table " + table + ": " + std::to_string(had) +
                        " rows in the source, " + std::to_string(got) + " in the copy");
                counts.emplace_back(table, got);
            }
            syncIdentities(*dst);
            write.commit();
        }
        dst->holdSetupLock(false);
    } catch (...) {
        // Any failure removes the partial file set before the exception goes on.
        if (fileTarget) {
            for (const char *suffix : {"", "-wal", "-shm"})
                fs::remove(target + suffix);
        }
        throw;
    }
    // dst was declared inside the try block, so its connection is closed before the finished file
    // is renamed.
    if (fileTarget && std::rename(target.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot rename " + target + " to " + to);
    return counts;
}

} // namespace autopool
