/*
 * Wraps SQLite for the server: Db owns one connection, opened without SQLite's own mutex and with
 * WAL, foreign keys and a 5 s busy timeout, and caches one prepared statement per SQL text. Stmt
 * is the handle query() returns; destroying it resets a cached statement and frees its slot, or
 * finalizes a private one, so statements must end before their Db. Transaction brackets work in
 * BEGIN and COMMIT and rolls back on scope exit, and Pool lends connections out and takes them
 * back when a Lease ends.
 */
#include "Database.h"

#include <sqlite3.h>

namespace autopool {

Stmt::Stmt(Db& db, sqlite3_stmt* stmt, bool* busyFlag) : db_(&db), stmt_(stmt), busyFlag_(busyFlag) {}

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), busyFlag_(other.busyFlag_), done_(other.done_)
{
    // Only stmt_ is cleared: a moved-from Stmt then does nothing on destruction, so the slot is
    // freed once.
    other.stmt_ = nullptr;
}

Stmt::~Stmt()
{
    if (!stmt_) return;
    if (busyFlag_) {
        // Reset and unbind before clearing the flag, so the next prepare of this SQL gets a
        // statement at its start with no stale values.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *busyFlag_ = false;
    } else {
        // A private copy made for a nested use of busy SQL; it is not in the cache, so it is
        // finalized.
        sqlite3_finalize(stmt_);
    }
}

void Stmt::bind(int index, int value)
{
    if (sqlite3_bind_int(stmt_, index, value) != SQLITE_OK) db_->fail("bind");
}
void Stmt::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_->fail("bind");
}
void Stmt::bind(int index, double value)
{
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_->fail("bind");
}
void Stmt::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view's source may go away before
    // stepping; the length is passed because a view need not end in NUL.
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        db_->fail("bind");
}
void Stmt::bind(int index, Null)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_->fail("bind");
}

bool Stmt::next()
{
    // done_ keeps a finished or failed statement from being stepped again; it is set before fail
    // throws, so a later next() just returns false.
    if (done_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) db_->fail("step");
    return false;
}

int Stmt::run()
{
    while (next()) {
    }
    // sqlite3_changes reports the rows changed by the connection's most recent insert, update or
    // delete.
    return sqlite3_changes(db_->handle());
}

bool Stmt::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Stmt::integer(int col) const { return sqlite3_column_int(stmt_, col); }
std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string_view Stmt::textView(int col) const
{
    // NULL gives a null pointer, read as empty; the length comes from sqlite3_column_bytes after
    // the text call, so embedded NULs are kept.
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}
std::string Stmt::text(int col) const
{
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Db::Db(const std::string& path)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // Even on failure SQLite may return a handle holding the message, which is then closed; a null
    // handle means allocation failed.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database " + path + ": " + msg);
    }
    // Waits up to 5000 ms for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Db::~Db()
{
    // Cached statements are finalized first, since SQLite will not close a connection with
    // unfinalized statements.
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    sqlite3_close(db_);
}

void Db::execScript(const char* sql)
{
    char* err = nullptr;
    // err is allocated by SQLite and must be released with sqlite3_free.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

// Statements are cached per connection by their SQL text; a statement
// already in use (a nested query of the same text) gets a private copy.
Stmt Db::prepare(const char* sql)
{
    // operator[] inserts an empty slot the first time a SQL text is seen; the key is a copy of the
    // text.
    auto& entry = cache_[sql];
    if (entry.stmt && !entry.busy) {
        entry.busy = true;
        return Stmt(*this, entry.stmt, &entry.busy);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail("prepare");
    // Example: while a query's rows are still being read, running the same SQL again gets a
    // private statement with a null flag.
    if (!entry.stmt) {
        entry.stmt = stmt;
        entry.busy = true;
        return Stmt(*this, stmt, &entry.busy);
    }
    return Stmt(*this, stmt, nullptr);
}

std::int64_t Db::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

void Db::fail(const char* what) const
{
    throw DbError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

Transaction::Transaction(Db& db, bool write) : db_(db)
{
    // BEGIN IMMEDIATE takes the write lock up front, so a writer waits at the start under the busy
    // timeout rather than failing later when it tries to upgrade.
    db_.execScript(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (!open_) return;
    try {
        // Errors are swallowed because a destructor must not throw.
        db_.execScript("ROLLBACK");
    } catch (...) {
        // The connection rolls back on its own if the statement failed mid-way.
    }
}

void Transaction::commit()
{
    db_.execScript("COMMIT");
    // open_ clears only after COMMIT succeeds; if COMMIT throws, the destructor still tries
    // ROLLBACK.
    open_ = false;
}

Pool::Lease Pool::acquire()
{
    {
        // The lock covers only the idle list; a new connection is opened outside it, so a slow
        // open holds no other thread back, and with nothing idle every acquire opens another
        // connection.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, std::make_unique<Db>(path_));
}

void Pool::giveBack(std::unique_ptr<Db> db)
{
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
}

} // namespace autopool
