#include "ListingCache.h"

#include <atomic>

namespace autopool {

namespace {
// Raised by any connection that finds the database changed since it last
// asked. Shared by every cache of the process: a connection tells of a
// change only once, whichever cache asked.
std::atomic<std::uint64_t> changes{1};
} // namespace

ListingCache::ListingCache(std::size_t budgetBytes) : budget_(budgetBytes) { }

ListingCache::Ticket ListingCache::ticket()
{
    return Ticket{budget_ ? this : nullptr, changes.load()};
}

// A kept reply was written from a snapshot taken after its ticket; it is
// given to a later ticket of the same epoch only. Any commit after that
// snapshot is seen by the next connection to ask, which raises the epoch
// before answering from the cache; so a reply is never older than a commit
// that ended before the request asking for it began.
std::string ListingCache::reply(const Ticket& ticket, Db& db, const Key& key, std::int64_t now,
                                const std::function<Made()>& make)
{
    const std::optional<bool> changed = ticket.cache ? db.changedSinceLastLook() : std::nullopt;
    if (!changed) return make().text;
    if (*changed) {
        // Replies of this ticket's epoch may predate that change.
        changes.fetch_add(1);
        return make().text;
    }
    std::shared_ptr<const std::string> kept;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && epochOfEntries_ == ticket.epoch && now <= it->second.rightUntil) {
            uses_.splice(uses_.begin(), uses_, it->second.use);
            kept = it->second.text;
        }
    }
    // Copied without holding the other workers up.
    if (kept) return *kept;
    Made made = make();
    keep(ticket.epoch, key, made);
    return std::move(made.text);
}

void ListingCache::keep(std::uint64_t epoch, const Key& key, const Made& made)
{
    const std::size_t size = made.text.size();
    // One listing may not push out all the others.
    if (size > budget_ / 2) return;
    auto text = std::make_shared<const std::string>(made.text);
    std::lock_guard lock(mutex_);
    if (epoch < epochOfEntries_) return; // written before a change others have seen
    if (epoch > epochOfEntries_) {
        entries_.clear();
        uses_.clear();
        bytes_ = 0;
        epochOfEntries_ = epoch;
    }
    if (auto old = entries_.find(key); old != entries_.end()) {
        bytes_ -= old->second.text->size();
        uses_.erase(old->second.use);
        entries_.erase(old);
    }
    while (bytes_ + size > budget_ && !uses_.empty()) {
        auto last = entries_.find(uses_.back());
        bytes_ -= last->second.text->size();
        entries_.erase(last);
        uses_.pop_back();
    }
    uses_.push_front(key);
    entries_.emplace(key, Entry{std::move(text), made.rightUntil, uses_.begin()});
    bytes_ += size;
}

} // namespace autopool
