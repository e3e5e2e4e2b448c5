// Listing replies given again between requests: only to a transaction that
// reads the same count of listed changes, within the reply's own time, and
// within memory.
#include "domain/ListingCache.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace autopool;

namespace {

class ListingCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testing_support::tempFolder("autopool-listing-cache-test");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/listing.db";
        db_ = Db::open(path_);
        db_->execScript("CREATE TABLE listing_version(id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
                        "INSERT INTO listing_version VALUES(1, 0);");
    }
    void TearDown() override
    {
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    void change() { db_->execScript("UPDATE listing_version SET n = n + 1"); }

    // Asks cache for key at time now, in a read transaction of its own; the
    // listing, if written, is "v<n>" with n counting the listings written.
    std::string ask(ListingCache &cache, int key, std::int64_t now = 1000, std::int64_t rightUntil = 5000,
        std::size_t size = 8)
    {
        Transaction tx(*db_, false);
        return cache.reply(*db_, {0, 1, key}, now, [&] {
            std::string text = "v" + std::to_string(++written_);
            text.resize(std::max(size, text.size()), ' ');
            return ListingCache::Made {text, rightUntil};
        });
    }
    std::string v(int n) { return "v" + std::to_string(n) + "      "; }

    std::string dir_, path_;
    std::unique_ptr<Db> db_;
    int written_ = 0;
};

} // namespace

TEST_F(ListingCacheTest, AReplyIsGivenAgainUntilTheCountOfChangesMoves)
{
    ListingCache cache(1 << 20);
    EXPECT_EQ(ask(cache, 7), v(1));
    EXPECT_EQ(ask(cache, 7), v(1));
    EXPECT_EQ(ask(cache, 8), v(2)); // another listing is its own
    change();
    EXPECT_EQ(ask(cache, 7), v(3));
    EXPECT_EQ(ask(cache, 8), v(4));
    EXPECT_EQ(ask(cache, 7), v(3));
}

TEST_F(ListingCacheTest, AnOlderSnapshotIsNeitherServedNorReplacesNewerReplies)
{
    ListingCache cache(1 << 20);
    EXPECT_EQ(ask(cache, 7), v(1));
    // A second connection reads its snapshot before the next change.
    auto older = Db::open(path_);
    Transaction tx(*older, false);
    older->scalar("SELECT count(*) FROM listing_version");
    change();
    EXPECT_EQ(ask(cache, 7), v(2));
    EXPECT_EQ(cache.reply(*older, {0, 1, 7}, 1000, [&] { return ListingCache::Made {"old", 5000}; }), "old");
    EXPECT_EQ(ask(cache, 7), v(2));
}

TEST_F(ListingCacheTest, AZeroBudgetKeepsNothing)
{
    ListingCache none(0);
    EXPECT_EQ(ask(none, 7), v(1));
    EXPECT_EQ(ask(none, 7), v(2));
}

TEST_F(ListingCacheTest, AReplyIsGivenUpToItsOwnTimeOnly)
{
    ListingCache cache(1 << 20);
    EXPECT_EQ(ask(cache, 7, 1000, 1100), v(1));
    EXPECT_EQ(ask(cache, 7, 1100), v(1));
    EXPECT_EQ(ask(cache, 7, 1101), v(2));
}

TEST_F(ListingCacheTest, TheLeastRecentlyUsedRepliesMakeRoom)
{
    ListingCache cache(100);
    EXPECT_EQ(ask(cache, 1, 1000, 5000, 40).substr(0, 2), "v1");
    EXPECT_EQ(ask(cache, 2, 1000, 5000, 40).substr(0, 2), "v2");
    ask(cache, 1); // 1 used again: 2 is now the oldest
    EXPECT_EQ(ask(cache, 3, 1000, 5000, 40).substr(0, 2), "v3");
    EXPECT_EQ(ask(cache, 1).substr(0, 2), "v1");
    EXPECT_EQ(ask(cache, 3).substr(0, 2), "v3");
    EXPECT_EQ(ask(cache, 2).substr(0, 2), "v4");
    // More than half the budget is never kept.
    EXPECT_EQ(ask(cache, 9, 1000, 5000, 51).substr(0, 2), "v5");
    EXPECT_EQ(ask(cache, 9, 1000, 5000, 51).substr(0, 2), "v6");
}
