#pragma once
// The one writer of the position feed: fixes from every connection are
// stored by one thread in small batches, one transaction each, so that a
// flood costs a few commits rather than one per fix, and writers never queue
// on one another. A fix's caller is answered once its batch is committed.
// Between batches the same thread prunes the history in small steps and
// keeps SQLite's write-ahead log small.
#include "domain/Tracking.h"
#include "storage/Database.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace autopool {

struct PositionWriterOptions {
    std::int64_t minFixIntervalMs = kMinFixIntervalMs;
    // Positions received longer ago than this are pruned; 0 keeps them all.
    int keepDays = 400;
    std::size_t maxBatch = 64;
    // Fixes waiting for the writer; more are turned away at once.
    std::size_t maxWaiting = 4096;
    // Past this the log is emptied (SQLite).
    std::int64_t logLimitBytes = 8 << 20;
};

class PositionWriter {
public:
    PositionWriter(Pool &pool, PositionWriterOptions options);
    ~PositionWriter();
    PositionWriter(const PositionWriter &) = delete;
    PositionWriter &operator=(const PositionWriter &) = delete;

    // Stores the fix and waits until it is committed. Nothing when too many
    // fixes are waiting; rethrows a database error that kept it out.
    std::optional<FeedResult> store(const PositionReport &report, std::int64_t receivedAtMs);

private:
    struct Item {
        PositionReport report;
        std::int64_t receivedAtMs;
        std::promise<FeedResult> done;
    };
    void run();
    void write(Db &db, std::deque<Item> &batch);
    // One step of pruning when one is due; true while more remain.
    bool prune(Db &db);

    Pool &pool_;
    const PositionWriterOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> waiting_;
    bool stopping_ = false;
    // Pruning: the next step's start, and when the next round begins.
    std::int64_t pruneAfterId_ = 0;
    bool pruning_ = false;
    std::chrono::steady_clock::time_point nextPrune_ {};
    std::thread thread_;
};

} // namespace autopool
