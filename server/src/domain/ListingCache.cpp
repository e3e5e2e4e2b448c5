#include "domain/ListingCache.h"

namespace autopool {

ListingCache::ListingCache(std::size_t budgetBytes) : budget_(budgetBytes)
{
}

std::string ListingCache::reply(Db &db, const Key &key, std::int64_t now, const std::function<Made()> &make)
{
    if (budget_ == 0 || db.engine() != Engine::SQLite)
        return make().text;
    // Read in the same snapshot as the listing would be.
    const std::optional<std::int64_t> version = db.scalar("SELECT n FROM listing_version WHERE id = 1");
    if (!version)
        return make().text;
    std::shared_ptr<const std::string> kept;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && versionOfEntries_ == *version && now <= it->second.rightUntil) {
            uses_.splice(uses_.begin(), uses_, it->second.use);
            kept = it->second.text;
        }
    }
    // Copied without holding the other workers up.
    if (kept)
        return *kept;
    Made made = make();
    keep(*version, key, made);
    return std::move(made.text);
}

void ListingCache::keep(std::int64_t version, const Key &key, const Made &made)
{
    const std::size_t size = made.text.size();
    // One listing may not push out all the others.
    if (size > budget_ / 2)
        return;
    auto text = std::make_shared<const std::string>(made.text);
    std::lock_guard lock(mutex_);
    // A transaction that began before the last change may still be writing
    // an older listing: it does not replace newer ones.
    if (version < versionOfEntries_)
        return;
    if (version != versionOfEntries_) {
        entries_.clear();
        uses_.clear();
        bytes_ = 0;
        versionOfEntries_ = version;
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
    entries_.emplace(key, Entry {std::move(text), made.rightUntil, uses_.begin()});
    bytes_ += size;
}

} // namespace autopool
