#pragma once
// PostgreSQL through libpq: statements prepared once per connection, values
// sent as bound parameters, writers in serializable transactions so that
// several server processes on one database keep the same promises as one.
// A connection that broke (the database restarted, the network cut it) is
// made again before the next transaction.
#include "storage/Database.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

struct pg_conn;
struct pg_result;

namespace autopool {

class PostgresDb : public Db {
public:
    // Throws DbUnavailable when it cannot connect.
    PostgresDb(std::string target, ConnectSettings settings);
    ~PostgresDb() override;

    Engine engine() const override { return Engine::PostgreSQL; }
    void execScript(const char *sql) override;
    std::int64_t lastInsertId() override;
    bool hasTable(const std::string &table) override;
    bool hasColumn(const std::string &table, const std::string &column) override;
    bool healthy() const override;
    void holdSetupLock(bool take) override;

    // Throws DbConflict, DbConnectionLost or DbError for a failed result (and frees it).
    void check(pg_result *result, const char *what);
    pg_conn *handle() { return conn_; }
    // Prepares a statement on this connection unless it already is.
    void prepareOnce(const std::string &name, const std::string &text);

    // "?" placeholders become "$1", "$2"...; quoted text is left alone.
    static std::string numberPlaceholders(const char *sql, int &count);

protected:
    Stmt prepare(const char *sql) override;
    void begin(bool write, const WriteGuard &guard) override;
    void commit() override;
    void rollback() override;

private:
    void connect();
    void reconnect();
    void startTransaction(bool write, const WriteGuard &guard);
    void confirmCommit();

    struct Cached {
        std::unique_ptr<Cursor> cursor;
        bool busy = false;
    };
    const std::string target_;
    const ConnectSettings settings_;
    pg_conn *conn_ = nullptr;
    bool broken_ = false; // lost: made again before the next transaction
    int named_ = 0;
    std::unordered_map<std::string, Cached> cache_;
    // Statements prepared on the current connection; a new one has none.
    std::unordered_set<std::string> prepared_;
    // The open transaction: a writer's id, to learn after a lost COMMIT
    // whether it committed; whether it holds locks to give back.
    bool writing_ = false;
    std::string xid_;
    bool locked_ = false;
};

} // namespace autopool
