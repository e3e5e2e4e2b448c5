#pragma once
// Storage behind one interface with two engines: an embedded SQLite file
// (the default) or a PostgreSQL database shared by several server
// processes. Statements are written once, with "?" placeholders, in SQL
// both engines accept; values are only ever bound, never pasted into SQL.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace autopool {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another transaction got there first (a serialization failure or a
// deadlock); running the whole transaction again is the remedy.
class DbConflict : public DbError {
public:
    using DbError::DbError;
};

// The database cannot be reached, or did not answer in time: the request
// may be sent again a little later.
class DbUnavailable : public DbError {
public:
    using DbError::DbError;
};

// The connection broke before the transaction committed: nothing of it
// was kept, and it may run again on a new connection.
class DbConnectionLost : public DbUnavailable {
public:
    using DbUnavailable::DbUnavailable;
};

// How a server process connects to PostgreSQL; the address itself may say
// otherwise for the connect time-out.
struct ConnectSettings {
    std::chrono::seconds connectTimeout {10};
    std::chrono::milliseconds statementTimeout {0}; // 0: none
};

// A lock a write transaction takes before its snapshot and holds to its end,
// so that writers that would cancel each other wait their turn instead, and
// each then sees what the one before it committed.
struct TxLock {
    int space; // what kind of thing is locked
    int key; // which one
    bool exclusive;
};

// The turns a write transaction takes beside concurrent ones on PostgreSQL
// (SQLite runs one writer at a time). It stays serializable all the same:
// the locks spare it being cancelled, they keep no promise by themselves.
struct WriteGuard {
    std::vector<TxLock> locks;
};

struct Null { };

enum class Engine { SQLite, PostgreSQL };

// A cell as it came from the database, for copying whole tables.
using Cell = std::variant<Null, std::int64_t, double, std::string>;

// One prepared statement of an engine, with its bound values and current row.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, double value) = 0;
    virtual void bind(int index, std::string_view value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool next() = 0;
    virtual int run() = 0;
    virtual bool isNull(int col) const = 0;
    virtual std::int64_t int64(int col) const = 0;
    virtual double real(int col) const = 0;
    virtual std::string_view textView(int col) const = 0;
    virtual int columnCount() const = 0;
    virtual std::string columnName(int col) const = 0;
    virtual Cell cell(int col) const = 0;
    // Makes a cached cursor ready for its next use.
    virtual void reset() = 0;
};

// A prepared statement in use.
class Stmt {
public:
    // A cached cursor is reset and handed back on destruction; an owned one is freed.
    Stmt(Cursor *cursor, bool *busyFlag) : cursor_(cursor), busyFlag_(busyFlag) { }
    explicit Stmt(std::unique_ptr<Cursor> owned) : cursor_(owned.release()), busyFlag_(nullptr) { }
    Stmt(Stmt &&other) noexcept : cursor_(other.cursor_), busyFlag_(other.busyFlag_)
    {
        other.cursor_ = nullptr;
    }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    Stmt &operator=(Stmt &&) = delete;
    ~Stmt();

    void bind(int index, int value) { cursor_->bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, std::int64_t value) { cursor_->bind(index, value); }
    void bind(int index, double value) { cursor_->bind(index, value); }
    void bind(int index, std::string_view value) { cursor_->bind(index, value); }
    void bind(int index, const std::string &value) { bind(index, std::string_view(value)); }
    void bind(int index, const char *value) { bind(index, std::string_view(value)); }
    void bind(int index, Null) { cursor_->bindNull(index); }
    void bind(int index, const Cell &value);
    template <class T> void bind(int index, const std::optional<T> &value)
    {
        if (value)
            bind(index, *value);
        else
            bind(index, Null {});
    }

    // Steps once; true while a row is available.
    bool next() { return cursor_->next(); }
    // Runs to completion and returns the number of rows changed.
    int run() { return cursor_->run(); }
    // Makes the statement ready to be bound and stepped again.
    void reset() { cursor_->reset(); }

    bool isNull(int col) const { return cursor_->isNull(col); }
    int integer(int col) const { return static_cast<int>(cursor_->int64(col)); }
    std::int64_t int64(int col) const { return cursor_->int64(col); }
    double real(int col) const { return cursor_->real(col); }
    std::string text(int col) const { return std::string(cursor_->textView(col)); }
    // Valid until the next step; empty for NULL.
    std::string_view textView(int col) const { return cursor_->textView(col); }
    int columnCount() const { return cursor_->columnCount(); }
    std::string columnName(int col) const { return cursor_->columnName(col); }
    Cell cell(int col) const { return cursor_->cell(col); }

private:
    Cursor *cursor_;
    bool *busyFlag_;
};

class Db {
public:
    // A file path opens (or creates) an SQLite database; "postgresql://..."
    // or "postgres://..." connects to PostgreSQL. Made in DbFactory.cpp.
    static std::unique_ptr<Db> open(const std::string &target, const ConnectSettings &settings = {});
    static bool isPostgres(const std::string &target);

    virtual ~Db() = default;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    virtual Engine engine() const = 0;
    // Runs a fixed SQL script (schema); never used with outside values.
    virtual void execScript(const char *sql) = 0;
    virtual std::int64_t lastInsertId() = 0;
    virtual bool hasTable(const std::string &table) = 0;
    virtual bool hasColumn(const std::string &table, const std::string &column) = 0;
    // False once the connection is lost and could not be made again; the pool then drops it.
    virtual bool healthy() const { return true; }
    // A write-ahead log past maxBytes is written back into the database and
    // emptied, waiting for readers of older snapshots to finish; outside any
    // transaction. Only for a heavy writer: readers never stop the log
    // growing otherwise. Nothing to do where the engine manages its own.
    virtual void limitLog(std::int64_t /*maxBytes*/) { }
    // Creating or upgrading the schema is one process's job at a time.
    // Taken outside any transaction; SQLite's write lock already does it.
    virtual void holdSetupLock(bool /*take*/) { }

    template <class... Args> Stmt query(const char *sql, const Args &...args)
    {
        Stmt s = prepare(sql);
        int i = 0;
        (s.bind(++i, args), ...);
        return s;
    }
    template <class... Args> int run(const char *sql, const Args &...args)
    {
        return query(sql, args...).run();
    }
    // First column of the first row, if any.
    template <class... Args> std::optional<std::int64_t> scalar(const char *sql, const Args &...args)
    {
        Stmt s = query(sql, args...);
        if (!s.next() || s.isNull(0))
            return std::nullopt;
        return s.int64(0);
    }
    // A statement built at run time from our own fixed names (copying tables).
    Stmt statement(const std::string &sql) { return prepare(sql.c_str()); }

protected:
    Db() = default;
    friend class Transaction;
    virtual Stmt prepare(const char *sql) = 0;
    virtual void begin(bool write, const WriteGuard &guard) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// One transaction; rolls back unless committed. Writers are serialized
// (SQLite) or serializable (PostgreSQL): either may end in DbConflict,
// which retry() answers by running the whole transaction again.
class Transaction {
public:
    Transaction(Db &db, bool write, const WriteGuard &guard = {});
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Db &db_;
    bool open_ = true;
};

// Counts and logs (at debug level) a transaction about to run again.
void noteRetry(std::string_view what, const DbError &why, bool conflict);

// Runs work (which opens its own transaction) until it ends without a
// conflict, waiting a random while that grows with each attempt, and once
// more on a new connection when the connection broke before it committed.
// Writers that contend for the same things take TxLocks and wait instead,
// so a conflict is rare; the last one is rethrown after a good while.
// what names the work in the log (an action's name).
template <class F> auto retry(std::string_view what, F &&work) -> decltype(work())
{
    constexpr auto kGiveUpAfter = std::chrono::seconds(20);
    thread_local std::minstd_rand jitter {std::random_device {}()};
    const auto start = std::chrono::steady_clock::now();
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const DbConflict &e) {
            if (std::chrono::steady_clock::now() - start > kGiveUpAfter)
                throw;
            noteRetry(what, e, true);
            unsigned ceiling = 1u << std::min(attempt, 7); // up to 128 ms
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % ceiling));
        } catch (const DbConnectionLost &e) {
            if (reconnected)
                throw;
            reconnected = true;
            noteRetry(what, e, false);
        }
    }
}

// PostgreSQL connections of one process; an SQLite file gets one per
// worker that needs it, as many as there are.
struct PoolSettings {
    std::size_t size = 16;
    // A request waits this long for a free connection, then is refused (503).
    std::chrono::milliseconds wait {5000};
    ConnectSettings connect {std::chrono::seconds(5), std::chrono::seconds(30)};
};

class Pool {
public:
    explicit Pool(std::string target, PoolSettings settings = {});

    class Lease {
    public:
        Lease(Pool &pool, std::unique_ptr<Db> db) : pool_(&pool), db_(std::move(db)) { }
        Lease(Lease &&) = default;
        ~Lease()
        {
            if (db_)
                pool_->giveBack(std::move(db_));
        }
        Db &operator*() { return *db_; }
        Db *operator->() { return db_.get(); }

    private:
        Pool *pool_;
        std::unique_ptr<Db> db_;
    };

    // Throws DbUnavailable when no connection is free within the wait
    // limit, or none can be made.
    Lease acquire() { return acquire(settings_.wait); }
    Lease acquire(std::chrono::milliseconds wait);
    const std::string &target() const { return target_; }

    struct Usage {
        std::size_t open = 0, idle = 0, limit = 0;
    };
    Usage usage();

private:
    void giveBack(std::unique_ptr<Db> db);
    std::string target_;
    PoolSettings settings_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Db>> idle_;
    std::size_t open_ = 0; // connections made and not yet dropped
    std::size_t limit_ = 0; // 0: no limit
};

// The target as it may be shown or logged: a password in a connection
// string is replaced by "***".
std::string describeTarget(const std::string &target);

} // namespace autopool
