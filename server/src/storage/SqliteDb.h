#pragma once
// The embedded engine: one SQLite file, written by one transaction at a time.
#include "storage/Database.h"

#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace autopool {

class SqliteDb : public Db {
public:
    explicit SqliteDb(const std::string &path);
    ~SqliteDb() override;

    Engine engine() const override { return Engine::SQLite; }
    void execScript(const char *sql) override;
    std::int64_t lastInsertId() override;
    bool hasTable(const std::string &table) override;
    bool hasColumn(const std::string &table, const std::string &column) override;
    void limitLog(std::int64_t maxBytes) override;

    [[noreturn]] void fail(const char *what) const;
    sqlite3 *handle() { return db_; }

protected:
    Stmt prepare(const char *sql) override;
    void begin(bool write, const WriteGuard &guard) override;
    void commit() override;
    void rollback() override;

private:
    struct Cached {
        std::unique_ptr<Cursor> cursor;
        bool busy = false;
    };
    sqlite3 *db_ = nullptr;
    // Declared after db_: the statements are finalized before the connection closes.
    // Looked up by the statement's text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
};

} // namespace autopool
