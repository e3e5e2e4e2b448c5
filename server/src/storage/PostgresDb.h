#pragma once
// PostgreSQL through libpq: statements prepared once per connection, values
// sent as bound parameters, writers in serializable transactions so that
// several server processes on one database keep the same promises as one.
#include "storage/Database.h"

#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace autopool {

class PostgresDb : public Db {
public:
    explicit PostgresDb(const std::string &target);
    ~PostgresDb() override;

    Engine engine() const override { return Engine::PostgreSQL; }
    void execScript(const char *sql) override;
    std::int64_t lastInsertId() override;
    bool hasTable(const std::string &table) override;
    bool hasColumn(const std::string &table, const std::string &column) override;
    bool healthy() const override;
    void holdSetupLock(bool take) override;

    // Throws DbConflict or DbError for a failed result (and frees it).
    void check(pg_result *result, const char *what) const;
    pg_conn *handle() { return conn_; }

    // "?" placeholders become "$1", "$2"...; quoted text is left alone.
    static std::string numberPlaceholders(const char *sql, int &count);

protected:
    Stmt prepare(const char *sql) override;
    void begin(bool write) override;
    void commit() override;
    void rollback() override;

private:
    struct Cached {
        std::unique_ptr<Cursor> cursor;
        bool busy = false;
    };
    pg_conn *conn_ = nullptr;
    int prepared_ = 0;
    std::unordered_map<std::string, Cached> cache_;
};

} // namespace autopool
