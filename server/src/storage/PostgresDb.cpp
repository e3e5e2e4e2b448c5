#include "storage/PostgresDb.h"

#include "util/Log.h"
#include "util/Metrics.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace autopool {

namespace {

// Type numbers of the built-in types a copy needs to tell apart.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

class PgCursor : public Cursor {
public:
    PgCursor(PostgresDb &db, std::string name, std::string text, int params) :
        db_(db), name_(std::move(name)), text_(std::move(text)), values_(static_cast<std::size_t>(params)),
        isNull_(static_cast<std::size_t>(params), true)
    {
    }
    ~PgCursor() override { PQclear(result_); }
    const std::string &name() const { return name_; }
    const std::string &text() const { return text_; }
    int params() const { return static_cast<int>(values_.size()); }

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
        db_.prepareOnce(name_, text_);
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
    std::string name_, text_;
    std::vector<std::string> values_;
    std::vector<bool> isNull_;
    PGresult *result_ = nullptr;
    int row_ = -1;
};

void trimEnd(std::string &msg)
{
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
        msg.pop_back();
}

} // namespace

PostgresDb::PostgresDb(std::string target, ConnectSettings settings) :
    target_(std::move(target)), settings_(settings)
{
    connect();
}

PostgresDb::~PostgresDb()
{
    cache_.clear();
    PQfinish(conn_);
}

void PostgresDb::connect()
{
    // The address comes last: what it says itself wins over these.
    const std::string name = "autopool-server " + std::to_string(getpid());
    const std::string timeout = std::to_string(settings_.connectTimeout.count());
    const char *keys[] = {"fallback_application_name", "connect_timeout", "dbname", nullptr};
    const char *values[] = {name.c_str(), timeout.c_str(), target_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        trimEnd(msg);
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbUnavailable("cannot connect to " + describeTarget(target_) + ": " + msg);
    }
    if (PQsetClientEncoding(conn_, "UTF8") != 0) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError("cannot use UTF-8 with " + describeTarget(target_));
    }
    // Notices (such as "relation already exists, skipping") are not news.
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
    if (settings_.statementTimeout.count() > 0)
        query("SELECT set_config('statement_timeout', ?, false)",
            std::to_string(settings_.statementTimeout.count()))
            .next();
}

void PostgresDb::reconnect()
{
    PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
    locked_ = false; // a session's locks end with it
    broken_ = true; // until a new connection is made
    connect();
    broken_ = false;
    metrics().reconnect();
    logDebug("database connection made again to " + describeTarget(target_));
}

void PostgresDb::holdSetupLock(bool take)
{
    // Any fixed number will do, as long as every server process uses the same.
    execScript(take ? "SELECT pg_advisory_lock(7211)" : "SELECT pg_advisory_unlock(7211)");
}

bool PostgresDb::healthy() const
{
    return conn_ && !broken_ && PQstatus(conn_) == CONNECTION_OK;
}

void PostgresDb::check(PGresult *result, const char *what)
{
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    std::string state = result && PQresultErrorField(result, PG_DIAG_SQLSTATE)
        ? PQresultErrorField(result, PG_DIAG_SQLSTATE)
        : "";
    std::string msg = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    PQclear(result);
    trimEnd(msg);
    msg = std::string("postgresql ") + what + ": " + msg;
    // The connection is gone: the database shut down or restarted, or the
    // network cut it, and the transaction went with it.
    if (PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01" ||
        state == "57P02" || state == "57P03") {
        broken_ = true;
        throw DbConnectionLost(msg);
    }
    // Serialization failure and deadlock: the transaction may simply run again.
    if (state == "40001" || state == "40P01")
        throw DbConflict(msg);
    // The statement time-out (or a cancel): the database is too busy now.
    if (state == "57014")
        throw DbUnavailable(msg);
    throw DbError(msg);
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

// One cursor per text, its statement prepared on a connection at its first
// use there; a nested use of a text already in use shares the statement
// through a cursor of its own.
Stmt PostgresDb::prepare(const char *sql)
{
    auto &entry = cache_[sql];
    if (!entry.cursor) {
        int params = 0;
        std::string text = numberPlaceholders(sql, params);
        entry.cursor =
            std::make_unique<PgCursor>(*this, "s" + std::to_string(++named_), std::move(text), params);
    }
    if (!entry.busy) {
        entry.busy = true;
        return Stmt(entry.cursor.get(), &entry.busy);
    }
    auto &shared = static_cast<PgCursor &>(*entry.cursor);
    return Stmt(std::make_unique<PgCursor>(*this, shared.name(), shared.text(), shared.params()));
}

void PostgresDb::prepareOnce(const std::string &name, const std::string &text)
{
    if (prepared_.count(name))
        return;
    PGresult *r = PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
    check(r, "prepare");
    PQclear(r);
    prepared_.insert(name);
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

// A connection that went stale while it was pooled fails on its first
// statement; nothing has run on it yet, so a new one takes over at once.
void PostgresDb::begin(bool write, const WriteGuard &guard)
{
    for (int attempt = 0;; ++attempt) {
        try {
            if (!healthy())
                reconnect();
            startTransaction(write, guard);
            return;
        } catch (const DbConnectionLost &e) {
            logDebug(std::string("database connection lost: ") + e.what());
            if (attempt > 0)
                throw;
        }
    }
}

// Writers are serializable: two processes that read, decide and write the
// same rows cannot both commit; the loser gets DbConflict and runs again.
// A writer's locks come first, outside the transaction (they are the
// session's), so that its snapshot is taken once it holds them.
void PostgresDb::startTransaction(bool write, const WriteGuard &guard)
{
    writing_ = write;
    xid_.clear();
    try {
        for (const TxLock &lock : guard.locks) {
            // Held from here on, should the statement fail after taking it.
            locked_ = true;
            query(lock.exclusive ? "SELECT pg_advisory_lock(?, ?)" : "SELECT pg_advisory_lock_shared(?, ?)",
                lock.space, lock.key)
                .next();
        }
        if (!write) {
            execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            return;
        }
        // Its id tells, should the connection break during COMMIT, whether it committed.
        PGresult *r = PQexec(conn_, "BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT txid_current()");
        check(r, "begin");
        xid_ = PQgetvalue(r, 0, 0);
        PQclear(r);
    } catch (const DbConnectionLost &) {
        throw;
    } catch (...) {
        if (locked_)
            execScript("ROLLBACK; SELECT pg_advisory_unlock_all()");
        locked_ = false;
        throw;
    }
}

void PostgresDb::commit()
{
    try {
        execScript(locked_ ? "COMMIT; SELECT pg_advisory_unlock_all()" : "COMMIT");
        locked_ = false;
    } catch (const DbConnectionLost &) {
        // A reader lost nothing it read. Whether a writer committed, the
        // database tells on a new connection.
        if (writing_)
            confirmCommit();
    }
}

void PostgresDb::rollback()
{
    // A lost connection took its transaction and locks with it.
    if (broken_)
        return;
    execScript(locked_ ? "ROLLBACK; SELECT pg_advisory_unlock_all()" : "ROLLBACK");
    locked_ = false;
}

// While the database restarts it cannot be asked, so it is asked again for
// a while; "in progress" means the old session is still ending it.
void PostgresDb::confirmCommit()
{
    const std::string xid = xid_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool asked = false;
        std::string status;
        try {
            reconnect();
            auto s = query("SELECT txid_status(?)", xid);
            asked = s.next();
            status = asked ? s.text(0) : "";
        } catch (const DbUnavailable &) {
        }
        if (status == "committed")
            return;
        if (status == "aborted")
            throw DbConnectionLost("the connection broke during COMMIT, and the transaction did not commit");
        if ((asked && status != "in progress") || std::chrono::steady_clock::now() > until)
            throw DbError("the connection broke during COMMIT; whether the transaction committed is unknown");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace autopool
