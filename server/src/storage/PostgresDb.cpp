#include "storage/PostgresDb.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace autopool {

namespace {

// Type numbers of the built-in types a copy needs to tell apart.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

class PgCursor : public Cursor {
public:
    PgCursor(PostgresDb &db, std::string name, int params) :
        db_(db), name_(std::move(name)), values_(static_cast<std::size_t>(params)),
        isNull_(static_cast<std::size_t>(params), true)
    {
    }
    ~PgCursor() override { PQclear(result_); }
    const std::string &name() const { return name_; }

    void bind(int index, std::int64_t value) override { set(index, std::to_string(value)); }
    void bind(int index, double value) override
    {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        set(index, ec == std::errc() ? std::string(buf, end) : std::string("NaN"));
    }
    void bind(int index, std::string_view value) override { set(index, std::string(value)); }
    void bindNull(int index) override
    {
        slot(index);
        isNull_[static_cast<std::size_t>(index - 1)] = true;
    }

    bool next() override
    {
        execute();
        return ++row_ < PQntuples(result_);
    }
    int run() override
    {
        execute();
        const char *n = PQcmdTuples(result_);
        return n && *n ? std::atoi(n) : 0;
    }

    bool isNull(int col) const override { return PQgetisnull(result_, row_, col) != 0; }
    std::int64_t int64(int col) const override
    {
        std::string_view t = textView(col);
        if (t == "t")
            return 1;
        if (t == "f")
            return 0;
        std::int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    double real(int col) const override
    {
        std::string_view t = textView(col);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    std::string_view textView(int col) const override
    {
        if (PQgetisnull(result_, row_, col))
            return {};
        return std::string_view(
            PQgetvalue(result_, row_, col), static_cast<std::size_t>(PQgetlength(result_, row_, col)));
    }
    int columnCount() const override { return result_ ? PQnfields(result_) : 0; }
    std::string columnName(int col) const override
    {
        const char *n = result_ ? PQfname(result_, col) : nullptr;
        return n ? n : "";
    }
    Cell cell(int col) const override
    {
        if (isNull(col))
            return Null {};
        switch (PQftype(result_, col)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8: return int64(col);
        case kFloat4:
        case kFloat8:
        case kNumeric: return real(col);
        default: return std::string(textView(col));
        }
    }
    void reset() override
    {
        PQclear(result_);
        result_ = nullptr;
        row_ = -1;
        std::fill(isNull_.begin(), isNull_.end(), true);
    }

private:
    void slot(int index)
    {
        if (index < 1 || static_cast<std::size_t>(index) > values_.size())
            throw DbError("postgresql bind: no parameter " + std::to_string(index) + " in " + name_);
    }
    void set(int index, std::string value)
    {
        slot(index);
        values_[static_cast<std::size_t>(index - 1)] = std::move(value);
        isNull_[static_cast<std::size_t>(index - 1)] = false;
    }
    void execute()
    {
        if (result_)
            return;
        std::vector<const char *> params(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i)
            params[i] = isNull_[i] ? nullptr : values_[i].c_str();
        PGresult *r = PQexecPrepared(
            db_.handle(), name_.c_str(), static_cast<int>(params.size()), params.data(), nullptr, nullptr, 0);
        db_.check(r, "statement");
        result_ = r;
        row_ = -1;
    }

    PostgresDb &db_;
    std::string name_;
    std::vector<std::string> values_;
    std::vector<bool> isNull_;
    PGresult *result_ = nullptr;
    int row_ = -1;
};

} // namespace

PostgresDb::PostgresDb(const std::string &target)
{
    conn_ = PQconnectdb(target.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError("cannot connect to " + describeTarget(target) + ": " + msg);
    }
    if (PQsetClientEncoding(conn_, "UTF8") != 0) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError("cannot use UTF-8 with " + describeTarget(target));
    }
    // Notices (such as "relation already exists, skipping") are not news.
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
}

PostgresDb::~PostgresDb()
{
    cache_.clear();
    PQfinish(conn_);
}

void PostgresDb::holdSetupLock(bool take)
{
    // Any fixed number will do, as long as every server process uses the same.
    execScript(take ? "SELECT pg_advisory_lock(7211)" : "SELECT pg_advisory_unlock(7211)");
}

bool PostgresDb::healthy() const
{
    return PQstatus(conn_) == CONNECTION_OK;
}

void PostgresDb::check(PGresult *result, const char *what) const
{
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    std::string state = result && PQresultErrorField(result, PG_DIAG_SQLSTATE)
        ? PQresultErrorField(result, PG_DIAG_SQLSTATE)
        : "";
    std::string msg = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    PQclear(result);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
        msg.pop_back();
    // Serialization failure and deadlock: the transaction may simply run again.
    if (state == "40001" || state == "40P01")
        throw DbConflict(std::string("postgresql ") + what + ": " + msg);
    throw DbError(std::string("postgresql ") + what + ": " + msg);
}

void PostgresDb::execScript(const char *sql)
{
    PGresult *r = PQexec(conn_, sql);
    check(r, "script");
    PQclear(r);
}

std::string PostgresDb::numberPlaceholders(const char *sql, int &count)
{
    std::string out;
    count = 0;
    char quote = 0;
    for (const char *p = sql; *p; ++p) {
        if (quote) {
            if (*p == quote)
                quote = 0;
            out += *p;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
            out += *p;
        } else if (*p == '?') {
            out += '$' + std::to_string(++count);
        } else {
            out += *p;
        }
    }
    return out;
}

// Prepared once per connection and text; a nested use of a text already in
// use shares the server-side statement through a cursor of its own.
Stmt PostgresDb::prepare(const char *sql)
{
    auto &entry = cache_[sql];
    if (entry.cursor && !entry.busy) {
        entry.busy = true;
        return Stmt(entry.cursor.get(), &entry.busy);
    }
    if (!entry.cursor) {
        int params = 0;
        std::string text = numberPlaceholders(sql, params);
        std::string name = "s" + std::to_string(++prepared_);
        PGresult *r = PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
        check(r, "prepare");
        PQclear(r);
        entry.cursor = std::make_unique<PgCursor>(*this, name, params);
        entry.busy = true;
        return Stmt(entry.cursor.get(), &entry.busy);
    }
    int params = 0;
    numberPlaceholders(sql, params);
    return Stmt(std::make_unique<PgCursor>(*this, static_cast<PgCursor &>(*entry.cursor).name(), params));
}

std::int64_t PostgresDb::lastInsertId()
{
    return scalar("SELECT lastval()").value_or(0);
}

bool PostgresDb::hasTable(const std::string &table)
{
    return scalar("SELECT count(*) FROM information_schema.tables"
                  " WHERE table_schema = current_schema() AND table_name = ?",
               table)
               .value_or(0) > 0;
}

bool PostgresDb::hasColumn(const std::string &table, const std::string &column)
{
    return scalar("SELECT count(*) FROM information_schema.columns"
                  " WHERE table_schema = current_schema() AND table_name = ? AND column_name = ?",
               table, column)
               .value_or(0) > 0;
}

// Writers are serializable: two processes that read, decide and write the
// same rows cannot both commit; the loser gets DbConflict and runs again.
void PostgresDb::begin(bool write)
{
    execScript(
        write ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}
void PostgresDb::commit()
{
    execScript("COMMIT");
}
void PostgresDb::rollback()
{
    execScript("ROLLBACK");
}

} // namespace autopool
