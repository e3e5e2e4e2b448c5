// Listing replies given again between requests: only while no connection has
// seen the database change, within the reply's own time, and within memory.
#include "ListingCache.h"

#include <gtest/gtest.h>

#include <deque>

using namespace autopool;

namespace {

// A connection that answers "changed since you last asked?" as told.
class FakeConnection : public Db {
public:
    std::deque<std::optional<bool>> looks; // answered in turn; then "unchanged"
    int asked = 0;

    std::optional<bool> changedSinceLastLook() override
    {
        ++asked;
        if (looks.empty()) return false;
        auto look = looks.front();
        looks.pop_front();
        return look;
    }
    Engine engine() const override { return Engine::SQLite; }
    void execScript(const char*) override { }
    std::int64_t lastInsertId() override { return 0; }
    bool hasTable(const std::string&) override { return false; }
    bool hasColumn(const std::string&, const std::string&) override { return false; }

protected:
    Stmt prepare(const char*) override { throw DbError("no statements here"); }
    void begin(bool) override { }
    void commit() override { }
    void rollback() override { }
};

class ListingCacheTest : public ::testing::Test {
protected:
    // Asks cache for key on connection at time now; the listing, if written,
    // is "v<n>" with n counting the listings written so far.
    std::string ask(ListingCache& cache, FakeConnection& connection, int key, std::int64_t now = 1000,
                    std::int64_t rightUntil = 5000, std::size_t size = 8)
    {
        return askWith(cache.ticket(), connection, key, now, rightUntil, size);
    }
    std::string askWith(const ListingCache::Ticket& ticket, FakeConnection& connection, int key,
                        std::int64_t now = 1000, std::int64_t rightUntil = 5000, std::size_t size = 8)
    {
        return ticket.cache
            ? ticket.cache->reply(ticket, connection, {0, 1, key}, now,
                                  [&] { return made(rightUntil, size); })
            : made(rightUntil, size).text;
    }
    ListingCache::Made made(std::int64_t rightUntil, std::size_t size)
    {
        std::string text = "v" + std::to_string(++written);
        text.resize(std::max(size, text.size()), ' ');
        return {text, rightUntil};
    }
    int written = 0;
};

} // namespace

TEST_F(ListingCacheTest, AReplyIsGivenAgainUntilAnyConnectionSeesAChange)
{
    ListingCache cache(1 << 20);
    FakeConnection a, b;
    a.looks = {true}; // a new connection knows nothing of the past
    EXPECT_EQ(ask(cache, a, 7), "v1      ");
    EXPECT_EQ(ask(cache, a, 7), "v2      "); // kept from the first unchanged look on
    EXPECT_EQ(ask(cache, a, 7), "v2      ");
    EXPECT_EQ(ask(cache, b, 7), "v2      "); // any connection may give it
    EXPECT_EQ(ask(cache, a, 8), "v3      "); // another listing is its own

    // b sees a commit: a's next answer is written again though a itself saw
    // nothing yet, and kept again after that.
    b.looks = {true};
    EXPECT_EQ(ask(cache, b, 7), "v4      ");
    EXPECT_EQ(ask(cache, a, 7), "v5      ");
    EXPECT_EQ(ask(cache, a, 7), "v5      ");
    EXPECT_EQ(ask(cache, a, 8), "v6      ");
}

TEST_F(ListingCacheTest, AReplyWrittenUnderATicketOlderThanASeenChangeServesNoLaterTicket)
{
    ListingCache cache(1 << 20);
    FakeConnection a, b;
    // A request takes its ticket and reads its snapshot; then a commit is
    // seen elsewhere. That request's listing may predate the commit.
    const ListingCache::Ticket old = cache.ticket();
    b.looks = {true};
    EXPECT_EQ(ask(cache, b, 8), "v1      ");
    EXPECT_EQ(askWith(old, a, 7), "v2      ");
    EXPECT_EQ(ask(cache, a, 7), "v3      ");
    EXPECT_EQ(ask(cache, a, 7), "v3      ");
    // Nor does it replace what later tickets wrote.
    EXPECT_EQ(askWith(old, a, 7), "v4      ");
    EXPECT_EQ(ask(cache, a, 7), "v3      ");
}

TEST_F(ListingCacheTest, EnginesThatCannotTellAndAZeroBudgetKeepNothing)
{
    ListingCache cache(1 << 20), none(0);
    FakeConnection a;
    a.looks = {std::nullopt, std::nullopt};
    EXPECT_EQ(ask(cache, a, 7), "v1      ");
    EXPECT_EQ(ask(cache, a, 7), "v2      ");
    EXPECT_EQ(ask(none, a, 7), "v3      ");
    EXPECT_EQ(ask(none, a, 7), "v4      ");
    EXPECT_EQ(a.asked, 2); // the empty cache does not even ask
}

TEST_F(ListingCacheTest, AReplyIsGivenUpToItsOwnTimeOnly)
{
    ListingCache cache(1 << 20);
    FakeConnection a;
    EXPECT_EQ(ask(cache, a, 7, 1000, 1100), "v1      ");
    EXPECT_EQ(ask(cache, a, 7, 1100), "v1      ");
    EXPECT_EQ(ask(cache, a, 7, 1101), "v2      ");
}

TEST_F(ListingCacheTest, TheLeastRecentlyUsedRepliesMakeRoom)
{
    ListingCache cache(100);
    FakeConnection a;
    EXPECT_EQ(ask(cache, a, 1, 1000, 5000, 40), "v1" + std::string(38, ' '));
    EXPECT_EQ(ask(cache, a, 2, 1000, 5000, 40), "v2" + std::string(38, ' '));
    ask(cache, a, 1, 1000, 5000, 40); // 1 used again: 2 is now the oldest
    EXPECT_EQ(ask(cache, a, 3, 1000, 5000, 40), "v3" + std::string(38, ' '));
    EXPECT_EQ(ask(cache, a, 1).substr(0, 2), "v1");
    EXPECT_EQ(ask(cache, a, 3).substr(0, 2), "v3");
    EXPECT_EQ(ask(cache, a, 2).substr(0, 2), "v4");
    // More than half the budget is never kept.
    EXPECT_EQ(ask(cache, a, 9, 1000, 5000, 51).substr(0, 2), "v5");
    EXPECT_EQ(ask(cache, a, 9, 1000, 5000, 51).substr(0, 2), "v6");
}
