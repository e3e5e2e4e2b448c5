#pragma once
// Listing replies kept between requests. Every signed-in client asks for
// its lists again on a timer, and nearly always nothing has changed in
// between. A kept reply is given only while no connection has seen the
// database change since the reply was written: the engine tells each
// connection whether anything was committed since it last asked, which also
// covers writers outside this process. Engines that cannot tell are not cached.
#include "Database.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace autopool {

class ListingCache {
public:
    // budgetBytes 0 keeps nothing.
    explicit ListingCache(std::size_t budgetBytes);
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;

    // Taken before the read transaction's first statement, so that whatever
    // that transaction reads is at least as new as the ticket.
    struct Ticket {
        ListingCache* cache = nullptr; // null: nothing is kept
        std::uint64_t epoch = 0;
    };
    Ticket ticket();

    struct Key {
        int listing;
        int org;
        int key;
        bool operator==(const Key&) const = default;
    };
    struct Made {
        std::string text;
        // Seconds since the epoch: the same query would list other rows
        // after it even if nothing were written (rows that age out).
        std::int64_t rightUntil;
    };
    // The reply for key, from within the read transaction begun after the
    // ticket was taken: a kept one, or make()'s, which is then kept.
    std::string reply(const Ticket& ticket, Db& db, const Key& key, std::int64_t now,
                      const std::function<Made()>& make);

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return (static_cast<std::size_t>(k.listing) * 1000003u ^ static_cast<std::size_t>(k.org)) *
                1000003u ^ static_cast<std::size_t>(k.key);
        }
    };
    struct Entry {
        std::shared_ptr<const std::string> text;
        std::int64_t rightUntil;
        std::list<Key>::iterator use;
    };
    void keep(std::uint64_t epoch, const Key& key, const Made& made);

    const std::size_t budget_;
    std::mutex mutex_;
    // Every entry was written from data of this epoch; older ones are dropped.
    std::uint64_t epochOfEntries_ = 0;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::list<Key> uses_; // most recently used first
    std::size_t bytes_ = 0;
};

} // namespace autopool
