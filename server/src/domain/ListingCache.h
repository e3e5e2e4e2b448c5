#pragma once
// Listing replies kept between requests. Every signed-in client asks for
// its lists again on a timer, and nearly always nothing they show has
// changed in between. On SQLite, triggers count every change to what
// listings show (applications, decisions, and the names they refer to) in
// the one row of listing_version; a kept reply is given only to a
// transaction that reads the same count, so it is exactly what that
// transaction would have written. Sessions, positions from the feed and the
// like do not count. PostgreSQL keeps no count and is not cached.
#include "storage/Database.h"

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
    ListingCache(const ListingCache &) = delete;
    ListingCache &operator=(const ListingCache &) = delete;

    struct Key {
        int listing;
        int org;
        int key;
        int leftOut = 0; // the applicant whose applications the listing leaves out
        bool operator==(const Key &) const = default;
    };
    struct Made {
        std::string text;
        // Seconds since the epoch: the same query would list other rows
        // after it even if nothing were written (rows that age out).
        std::int64_t rightUntil;
    };
    // The reply for key, from within a read transaction: a kept one, or
    // make()'s, which is then kept.
    std::string reply(Db &db, const Key &key, std::int64_t now, const std::function<Made()> &make);

private:
    struct KeyHash {
        std::size_t operator()(const Key &k) const
        {
            return ((static_cast<std::size_t>(k.listing) * 1000003u ^ static_cast<std::size_t>(k.org)) *
                           1000003u ^
                       static_cast<std::size_t>(k.key)) *
                1000003u ^
                static_cast<std::size_t>(k.leftOut);
        }
    };
    struct Entry {
        std::shared_ptr<const std::string> text;
        std::int64_t rightUntil;
        std::list<Key>::iterator use;
    };
    void keep(std::int64_t version, const Key &key, const Made &made);

    const std::size_t budget_;
    std::mutex mutex_;
    // Every entry was written from data of this count.
    std::int64_t versionOfEntries_ = -1;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::list<Key> uses_; // most recently used first
    std::size_t bytes_ = 0;
};

} // namespace autopool
