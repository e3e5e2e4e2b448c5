// Prepares a benchmark database: the demo organisation plus many users and
// applications, written straight through the store in one transaction.
#include "Database.h"
#include "Password.h"
#include "Schema.h"
#include "Seed.h"
#include "Text.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: autopool-bench-seed DB SEED APPLICATIONS USERS\n";
        return 2;
    }
    const std::string dbPath = argv[1], seed = argv[2];
    const int applications = std::stoi(argv[3]), users = std::stoi(argv[4]);
    try {
        autopool::Db db(dbPath);
        autopool::Transaction tx(db, true);
        if (autopool::schemaExists(db)) {
            std::cerr << dbPath << " already exists\n";
            return 1;
        }
        autopool::createSchema(db);
        autopool::seedFromFile(db, seed);
        // The demo applicant is user 1; the others share one hash, which is fine for load.
        std::vector<int> applicants{1};
        std::string hash = autopool::hashPassword("bench-password");
        std::int64_t now = autopool::nowSeconds();
        for (int i = 1; i < users; ++i) {
            db.run("INSERT INTO users(org_id, name, password_hash, department_id, position_id, power,"
                   " platform_account, platform_password, created_at) VALUES(1, ?, ?, 1, 1, 0, ?, 'x', ?)",
                   "bench" + std::to_string(i), hash, "bench" + std::to_string(i), now);
            applicants.push_back(static_cast<int>(db.lastInsertId()));
        }
        for (int i = 0; i < applications; ++i) {
            int state = i % 5;
            std::int64_t created = now - std::int64_t(i % 365) * 86400;
            db.run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id, destination_id,"
                   " cause, start_at, end_at, companions, remark, state, waiting_position_id, created_at, updated_at)"
                   " VALUES(1, ?, ?, ?, ?, ?, ?, ?, '王五、赵六', '需要儿童座椅', ?, ?, ?, ?)",
                   applicants[static_cast<std::size_t>(i) % applicants.size()], 1 + i % 4, 1 + i % 3, 1 + i % 5,
                   "第 " + std::to_string(i) + " 次公务用车：前往会议地点", created + 86400, created + 90000,
                   state, state <= 1 ? 2 : 4, created, created);
        }
        tx.commit();
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
