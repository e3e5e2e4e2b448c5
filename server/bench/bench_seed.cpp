// Prepares a benchmark database: the demo organisation plus one caller per
// count given, "bench0", "bench1", ... owning COUNT_i applications each,
// written straight through the store in one transaction. Prints one
// "mpoid COUNT" line per caller.
#include "domain/Seed.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "util/Password.h"
#include "util/Text.h"

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: autopool-bench-seed DB SEED COUNT [COUNT ...]\n";
        return 2;
    }
    const std::string dbPath = argv[1], seed = argv[2];
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i)
        counts.push_back(std::stoi(argv[i]));
    try {
        auto owned = autopool::Db::open(dbPath);
        autopool::Db &db = *owned;
        autopool::Transaction tx(db, true);
        if (autopool::schemaExists(db)) {
            std::cerr << dbPath << " already exists\n";
            return 1;
        }
        autopool::createSchema(db);
        autopool::seedFromFile(db, seed);
        // Callers of their own, so that each owns exactly its count; one hash
        // for all, which is fine for load.
        std::vector<int> applicants;
        std::string hash = autopool::hashPassword("bench-password");
        std::int64_t now = autopool::nowSeconds();
        for (std::size_t i = 0; i < counts.size(); ++i) {
            db.run("INSERT INTO users(org_id, name, password_hash, department_id, position_id, power,"
                   " platform_account, platform_password, created_at) VALUES(1, ?, ?, 1, 1, 0, ?, 'x', ?)",
                "bench" + std::to_string(i), hash, "bench" + std::to_string(i), now);
            applicants.push_back(static_cast<int>(db.lastInsertId()));
        }
        int i = 0;
        for (std::size_t owner = 0; owner < counts.size(); ++owner) {
            std::cout << applicants[owner] << " " << counts[owner] << "\n";
            for (int k = 0; k < counts[owner]; ++k, ++i) {
                int state = i % 5;
                std::int64_t created = now - std::int64_t(i % 365) * 86400;
                db.run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
                       " destination_id, cause, start_at, end_at, companions, remark, state,"
                       " waiting_position_id, created_at, updated_at)"
                       " VALUES(1, ?, ?, ?, ?, ?, ?, ?, '王五、赵六', '需要儿童座椅', ?, ?, ?, ?)",
                    applicants[owner], 1 + i % 4, 1 + i % 3, 1 + i % 5,
                    "第 " + std::to_string(i) + " 次公务用车：前往会议地点", created + 86400, created + 90000,
                    state, state <= 1 ? 2 : 4, created, created);
            }
        }
        tx.commit();
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
