#include "storage/Database.h"

#include "util/Log.h"
#include "util/Metrics.h"

namespace autopool {

Stmt::~Stmt()
{
    if (!cursor_)
        return;
    if (busyFlag_) {
        cursor_->reset();
        *busyFlag_ = false;
    } else {
        delete cursor_;
    }
}

void Stmt::bind(int index, const Cell &value)
{
    std::visit([&](const auto &v) { bind(index, v); }, value);
}

bool Db::isPostgres(const std::string &target)
{
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

Transaction::Transaction(Db &db, bool write, const WriteGuard &guard) : db_(db)
{
    db_.begin(write, guard);
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        db_.rollback();
    } catch (...) {
        // A connection that failed mid-statement rolls back on its own.
    }
}

void Transaction::commit()
{
    // A COMMIT that failed may leave the transaction open (SQLite when
    // busy): the destructor then rolls it back.
    db_.commit();
    open_ = false;
}

void noteRetry(std::string_view what, const DbError &why, bool conflict)
{
    if (conflict)
        metrics().conflict();
    metrics().retry(conflict ? Metrics::Retry::Conflict : Metrics::Retry::Connection);
    logDebug(std::string("running ") + std::string(what) + " again: " + why.what());
}

Pool::Pool(std::string target, PoolSettings settings) : target_(std::move(target)), settings_(settings)
{
    // A database server takes a bounded number of connections, shared by
    // every process on it; an SQLite file takes as many as there are workers.
    if (Db::isPostgres(target_))
        limit_ = std::max<std::size_t>(settings_.size, 1);
}

Pool::Lease Pool::acquire(std::chrono::milliseconds wait)
{
    {
        std::unique_lock lock(mutex_);
        auto free = [this] { return !idle_.empty() || limit_ == 0 || open_ < limit_; };
        if (!free()) {
            const auto start = std::chrono::steady_clock::now();
            const bool got = freed_.wait_for(lock, wait, free);
            metrics().poolWait(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), !got);
            if (!got)
                throw DbUnavailable(
                    "no database connection became free within " + std::to_string(wait.count()) + " ms");
        }
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(db));
        }
        ++open_;
    }
    try {
        return Lease(*this, Db::open(target_, settings_.connect));
    } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

Pool::Usage Pool::usage()
{
    std::lock_guard lock(mutex_);
    return Usage {open_, idle_.size(), limit_};
}

void Pool::giveBack(std::unique_ptr<Db> db)
{
    std::lock_guard lock(mutex_);
    if (db->healthy())
        idle_.push_back(std::move(db));
    else
        --open_;
    freed_.notify_one();
}

std::string describeTarget(const std::string &target)
{
    if (!Db::isPostgres(target))
        return target;
    std::string out = target;
    // postgresql://user:password@host/... : hide what lies between ':' and '@'.
    std::size_t authority = out.find("://") + 3;
    std::size_t at = out.find('@', authority);
    std::size_t slash = out.find('/', authority);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        std::size_t colon = out.find(':', authority);
        if (colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=... in the query part.
    for (std::size_t p = out.find("password=", authority); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&')
            continue;
        std::size_t start = p + 9;
        std::size_t end = out.find('&', start);
        out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
    }
    return out;
}

} // namespace autopool
