// The listings are written straight from the query rows; they must read byte
// for byte as the JSON tree writer would have written them.
#include "Applications.h"
#include "Database.h"
#include "Request.h"
#include "Schema.h"
#include "Seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace autopool;

namespace {

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/autopool-listing-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = Db::open(dir_ + "/listing.db");
        Transaction tx(*db_, true);
        createSchema(*db_);
        upgradeSchema(*db_);
        seedFromFile(*db_, AUTOPOOL_DEMO_SEED);
        tx.commit();
    }
    void TearDown() override
    {
        db_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Every listing of every user and position, old writer against new.
    void expectSameListings()
    {
        std::vector<std::pair<AppListing, int>> cases {{AppListing::AwaitingDispatch, 0}};
        for (int id = 0; id <= 12; ++id) {
            cases.emplace_back(AppListing::OwnedBy, id);
            cases.emplace_back(AppListing::WaitingAtPosition, id);
        }
        int rows = 0;
        for (const auto& [listing, key] : cases) {
            Transaction tx(*db_, false);
            const Json::Value tree = listApplications(*db_, listing, 1, key);
            rows += static_cast<int>(tree.size());
            std::string text;
            writeApplications(text, *db_, listing, 1, key);
            EXPECT_EQ(text, writeJson(tree)) << "listing " << static_cast<int>(listing) << " key " << key;

            Json::Value reply = success("查询成功");
            reply["emp"] = tree;
            EXPECT_EQ(listingReply(*db_, listing, 1, key), writeJson(reply));
        }
        EXPECT_GT(rows, 0); // the comparison saw rows, not only empty lists
    }

    std::string dir_;
    std::unique_ptr<Db> db_;
};

} // namespace

TEST_F(ListingTest, SeededDataReadsTheSame)
{
    expectSameListings();
}

TEST_F(ListingTest, AwkwardTextReadsTheSameInEveryState)
{
    const std::string awkward[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        std::string("controls \x01\x02\x07\b\f\n\r\t\x0b\x1b\x1f end"),
        "中文：去火车站接人（含“引号”）",
        "\xF0\x9F\x9A\x97 car, \xE2\x80\xA8 line separator, \x7F delete",
        "\\u0041 not an escape",
    };
    Transaction tx(*db_, true);
    int n = 0;
    for (const std::string& text : awkward) {
        for (int state = 0; state <= 4; ++state) {
            ++n;
            const bool dispatched = state == 3;
            db_->run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
                     " destination_id, cause, start_at, end_at, start_mileage, end_mileage, companions,"
                     " remark, state, waiting_position_id, created_at, updated_at, vehicle_id, driver,"
                     " driver_tel, dispatch_remark, dispatched_at)"
                     " VALUES(1, 1 + ? % 3, 1, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                n, text, 1741000000 + n, 1741007200 + n, text, text, text, text, state,
                state <= 2 ? std::optional<int>(1 + state) : std::nullopt, 1700000000 + n * 3600, 1700000000,
                dispatched ? std::optional<int>(1) : std::nullopt,
                dispatched ? std::optional<std::string>(text) : std::nullopt,
                dispatched ? std::optional<std::string>(text) : std::nullopt,
                dispatched && n % 2 ? std::optional<std::string>(text) : std::nullopt,
                dispatched ? std::optional<std::int64_t>(1741100000) : std::nullopt);
            if (state == 4 && n % 2)
                db_->run("INSERT INTO approvals(application_id, position_id, approver_id, decision,"
                         " remark, decided_at) VALUES(?, 1, 1, '不同意', ?, 1741000000)",
                    db_->lastInsertId(), text);
        }
    }
    tx.commit();
    expectSameListings();
}
