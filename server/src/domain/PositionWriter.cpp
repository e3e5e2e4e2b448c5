/*
 * Stores position fixes from many callers through one background thread and, when keepDays is
 * positive, prunes old positions on that same thread. store() puts a fix on the shared waiting_
 * queue under mutex_, wakes the thread and blocks on the fix's promise. run() takes up to maxBatch
 * fixes at a time and hands them to write(), which answers every promise. Between batches, run()
 * calls prune() for one bounded step. The pruning state (pruneAfterId_, pruning_, nextPrune_) is
 * only touched by the writer thread.
 */
#include "domain/PositionWriter.h"

#include "util/Log.h"
#include "util/Text.h"

namespace autopool {

namespace {
using Clock = std::chrono::steady_clock;
// A round of pruning every few minutes, in steps this small, so that no
// step holds up the feed for long.
constexpr auto kPruneEvery = std::chrono::minutes(10);
constexpr int kPruneStep = 500;
} // namespace

PositionWriter::PositionWriter(Pool &pool, PositionWriterOptions options) : pool_(pool), options_(options)
{
    // The thread is started in the body, after every member is initialised, because run() reads
    // the queue and the options as soon as it starts.
    thread_ = std::thread([this] { run(); });
}

PositionWriter::~PositionWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the mutex so run() cannot miss it between testing its wait
        // condition and going to sleep. run() only leaves once the queue is empty, so fixes
        // already queued are still written before join() returns.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::optional<FeedResult> PositionWriter::store(const PositionReport &report, std::int64_t receivedAtMs)
{
    std::future<FeedResult> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A full queue or a writer that is shutting down refuses the fix at once, without queuing
        // it, and the caller gets nullopt.
        if (stopping_ || waiting_.size() >= options_.maxWaiting)
            return std::nullopt;
        waiting_.push_back(Item {report, receivedAtMs, {}});
        result = waiting_.back().done.get_future();
    }
    wake_.notify_one();
    // Blocks until the writer thread sets this fix's promise, and rethrows any exception stored in
    // it.
    return result.get();
}

void PositionWriter::run()
{
    std::optional<Pool::Lease> lease;
    for (;;) {
        std::deque<Item> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto ready = [&] { return stopping_ || !waiting_.empty(); };
            // Without pruning, the thread sleeps until there is work or a stop. While a prune
            // round is running, the deadline is now, so the wait returns at once and another step
            // runs. Otherwise the thread also wakes when the next round is due.
            if (options_.keepDays <= 0)
                wake_.wait(lock, ready);
            else
                wake_.wait_until(lock, pruning_ ? Clock::now() : nextPrune_, ready);
            if (stopping_ && waiting_.empty())
                break;
            // At most maxBatch fixes per transaction; the rest wait for the next pass of the loop.
            while (!waiting_.empty() && batch.size() < options_.maxBatch) {
                batch.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
        }
        try {
            // The lease is kept from one pass to the next and is only acquired when none is held.
            if (!lease)
                lease.emplace(pool_.acquire());
            if (!batch.empty())
                write(**lease, batch);
            // One step between batches: a flood does not stop pruning, nor pruning the flood.
            if (options_.keepDays > 0 && (pruning_ || Clock::now() >= nextPrune_))
                pruning_ = prune(**lease);
            (*lease)->limitLog(options_.logLimitBytes);
        } catch (const std::exception &e) {
            logLine(std::string("position writer: ") + e.what());
            // write() clears the batch after answering it, so only unanswered items are left here
            // and no promise is set twice.
            for (auto &item : batch)
                item.done.set_exception(std::current_exception());
            lease.reset(); // a lost connection is not given again
            pruning_ = false;
            // After a failure, the next prune round waits a full interval.
            nextPrune_ = Clock::now() + kPruneEvery;
        }
    }
}

void PositionWriter::write(Db &db, std::deque<Item> &batch)
{
    std::vector<FeedResult> results;
    try {
        retry("storing positions", [&] {
            // Each attempt starts from an empty list, so a repeated attempt keeps no results from
            // one that was rolled back.
            results.clear();
            Transaction tx(db, true);
            for (const auto &item : batch)
                results.push_back(
                    acceptPositionIn(db, item.report, item.receivedAtMs, options_.minFixIntervalMs));
            tx.commit();
        });
    } catch (const DbConflict &) {
        // A conflict fails the whole batch through run()'s handler, which also drops the
        // connection.
        throw;
    } catch (const DbError &) {
        // One fix the database refuses must not keep out the others: each alone.
        for (auto &item : batch) {
            try {
                item.done.set_value(retry("storing positions", [&] {
                    return acceptPosition(db, item.report, item.receivedAtMs, options_.minFixIntervalMs);
                }));
            } catch (const std::exception &) {
                item.done.set_exception(std::current_exception());
            }
        }
        batch.clear();
        return;
    }
    // Results line up with the batch by index, because both were filled in the same order.
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].done.set_value(results[i]);
    batch.clear();
}

bool PositionWriter::prune(Db &db)
{
    // A new round starts scanning from the first id.
    if (!pruning_)
        pruneAfterId_ = 0;
    // For example, keepDays 400 sets the cut-off 34,560,000 seconds before now.
    const std::int64_t before = nowSeconds() - std::int64_t(options_.keepDays) * 86400;
    PruneStep step = retry("pruning positions", [&] {
        Transaction tx(db, true);
        PruneStep s = prunePositions(db, before, pruneAfterId_, kPruneStep);
        tx.commit();
        return s;
    });
    pruneAfterId_ = step.lastId;
    // Only a finished round schedules the next one; otherwise returning true keeps pruning_ set,
    // so run() steps again without waiting.
    if (step.done)
        nextPrune_ = Clock::now() + kPruneEvery;
    return !step.done;
}

} // namespace autopool
