#pragma once
// Thin RAII layer over SQLite: connections, cached prepared statements,
// transactions and a small connection pool shared by the HTTP workers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace autopool {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Null {};

class Db;

// A prepared statement in use. Values are only ever bound, never pasted into SQL.
class Stmt {
public:
    // busyFlag is the cache slot's in-use flag, or null for a private statement.
    Stmt(Db& db, sqlite3_stmt* stmt, bool* busyFlag);
    Stmt(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& operator=(Stmt&&) = delete;
    ~Stmt();

    void bind(int index, int value);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, Null);
    template <class T>
    void bind(int index, const std::optional<T>& value)
    {
        if (value) bind(index, *value);
        else bind(index, Null{});
    }

    // Steps once; true while a row is available.
    bool next();
    // Runs to completion and returns the number of rows changed.
    int run();

    bool isNull(int col) const;
    int integer(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    // Valid until the next step; empty for NULL.
    std::string_view textView(int col) const;

private:
    Db* db_;
    sqlite3_stmt* stmt_;
    bool* busyFlag_;
    bool done_ = false;
};

class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs a fixed SQL script (schema, pragmas); never used with outside values.
    void execScript(const char* sql);

    template <class... Args>
    Stmt query(const char* sql, const Args&... args)
    {
        Stmt s = prepare(sql);
        int i = 0;
        (s.bind(++i, args), ...);
        return s;
    }
    template <class... Args>
    int run(const char* sql, const Args&... args)
    {
        return query(sql, args...).run();
    }
    // First column of the first row, if any.
    template <class... Args>
    std::optional<std::int64_t> scalar(const char* sql, const Args&... args)
    {
        Stmt s = query(sql, args...);
        if (!s.next() || s.isNull(0)) return std::nullopt;
        return s.int64(0);
    }

    std::int64_t lastInsertId() const;
    [[noreturn]] void fail(const char* what) const;
    sqlite3* handle() { return db_; }

private:
    friend class Stmt;
    Stmt prepare(const char* sql);

    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> cache_;
};

// One transaction; rolls back unless committed.
class Transaction {
public:
    Transaction(Db& db, bool write);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Db& db_;
    bool open_ = true;
};

class Pool {
public:
    explicit Pool(std::string path) : path_(std::move(path)) {}

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<Db> db) : pool_(&pool), db_(std::move(db)) {}
        Lease(Lease&&) = default;
        ~Lease()
        {
            if (db_) pool_->giveBack(std::move(db_));
        }
        Db& operator*() { return *db_; }
        Db* operator->() { return db_.get(); }

    private:
        Pool* pool_;
        std::unique_ptr<Db> db_;
    };

    Lease acquire();
    const std::string& path() const { return path_; }

private:
    void giveBack(std::unique_ptr<Db> db);
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Db>> idle_;
};

} // namespace autopool
