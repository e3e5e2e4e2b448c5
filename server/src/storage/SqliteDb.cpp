#include "storage/SqliteDb.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace autopool {

namespace {

class SqliteCursor : public Cursor {
public:
    SqliteCursor(SqliteDb &db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) { }
    ~SqliteCursor() override { sqlite3_finalize(stmt_); }

    void bind(int index, std::int64_t value) override
    {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
            db_.fail("bind");
    }
    void bind(int index, double value) override
    {
        if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK)
            db_.fail("bind");
    }
    void bind(int index, std::string_view value) override
    {
        if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            db_.fail("bind");
    }
    void bindNull(int index) override
    {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
            db_.fail("bind");
    }

    bool next() override
    {
        if (done_)
            return false;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        done_ = true;
        if (rc != SQLITE_DONE)
            db_.fail("step");
        return false;
    }
    int run() override
    {
        while (next()) {
        }
        return sqlite3_changes(db_.handle());
    }

    bool isNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t int64(int col) const override { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const override { return sqlite3_column_double(stmt_, col); }
    std::string_view textView(int col) const override
    {
        const unsigned char *p = sqlite3_column_text(stmt_, col);
        if (!p)
            return {};
        return std::string_view(
            reinterpret_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    int columnCount() const override { return sqlite3_column_count(stmt_); }
    std::string columnName(int col) const override
    {
        const char *name = sqlite3_column_name(stmt_, col);
        return name ? name : "";
    }
    Cell cell(int col) const override
    {
        switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL: return Null {};
        case SQLITE_INTEGER: return int64(col);
        case SQLITE_FLOAT: return real(col);
        default: return std::string(textView(col));
        }
    }
    void reset() override
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        done_ = false;
    }

private:
    SqliteDb &db_;
    sqlite3_stmt *stmt_;
    bool done_ = false;
};

} // namespace

namespace {
// SQLite's allocation statistics take one process-wide lock on every
// allocation, which worker threads then queue on; nothing here reads them.
// Must come before SQLite initializes itself, so before the first open.
const bool kStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
} // namespace

SqliteDb::SqliteDb(const std::string &path)
{
    (void)kStatisticsOff;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    // After a checkpoint that empties it, the log file is cut back to 8 MB.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
               " PRAGMA journal_size_limit=8388608;");
}

SqliteDb::~SqliteDb()
{
    cache_.clear();
    sqlite3_close(db_);
}

void SqliteDb::execScript(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

// Statements are cached per connection by their SQL text; a statement
// already in use (a nested query of the same text) gets a private copy.
Stmt SqliteDb::prepare(const char *sql)
{
    auto found = cache_.find(std::string_view(sql));
    if (found == cache_.end())
        found = cache_.emplace(sql, Cached {}).first;
    auto &entry = found->second;
    if (entry.cursor && !entry.busy) {
        entry.busy = true;
        return Stmt(entry.cursor.get(), &entry.busy);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    auto cursor = std::make_unique<SqliteCursor>(*this, stmt);
    if (!entry.cursor) {
        entry.cursor = std::move(cursor);
        entry.busy = true;
        return Stmt(entry.cursor.get(), &entry.busy);
    }
    return Stmt(std::move(cursor));
}

std::int64_t SqliteDb::lastInsertId()
{
    return sqlite3_last_insert_rowid(db_);
}

bool SqliteDb::hasTable(const std::string &table)
{
    return scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", table).value_or(0) >
        0;
}

bool SqliteDb::hasColumn(const std::string &table, const std::string &column)
{
    return scalar("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?", table, column).value_or(0) > 0;
}

void SqliteDb::limitLog(std::int64_t maxBytes)
{
    const char *file = sqlite3_db_filename(db_, "main");
    struct stat log { };
    if (!file || !*file || ::stat((std::string(file) + "-wal").c_str(), &log) != 0 || log.st_size <= maxBytes)
        return;
    // Busy (readers that outlast the busy timeout): tried again after the next writes.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

void SqliteDb::fail(const char *what) const
{
    throw DbError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

// A writer takes the write lock at once, so writers never deadlock, and
// one at a time needs no lock of its own. Prepared once per connection like
// any statement: every request runs them.
void SqliteDb::begin(bool write, const WriteGuard &)
{
    prepare(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
}
void SqliteDb::commit()
{
    prepare("COMMIT").run();
}
void SqliteDb::rollback()
{
    prepare("ROLLBACK").run();
}

} // namespace autopool
