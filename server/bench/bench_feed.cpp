// Feed benchmark: 1,000 vehicles, each bound to a driving rule, report
// positions through the feed as fast as it takes them; the same rows are
// then inserted into SQLite alone, one transaction per row as the feed
// commits them. After a warm-up, each round runs both, the order swapped
// every round; the medians, the per-round ratios and their spread are printed.
#include "LoadAverage.h"
#include "domain/Seed.h"
#include "http/Feed.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "util/Text.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace autopool;
using Clock = std::chrono::steady_clock;

namespace {
// Fixed fleet size: setup inserts this many vehicles, and each round sends perVehicle positions
// for each of them.
constexpr int kVehicles = 1000;

// One position as both the feed query and the direct insert use it; vehicle is the table id, and
// device is the id the feed query carries.
struct Row {
    int vehicle;
    std::string device;
    double lat, lon, speedKmh;
    std::int64_t time;
};

// One round's positions: every vehicle reports `perVehicle` times; one in
// five drives outside its fence so that alarms open and close as well.
std::vector<Row> roundRows(int round, int perVehicle, std::int64_t base, int firstVehicleId)
{
    // Rows go out k-major, so all 1,000 vehicles report once before any reports again; times are
    // base + round·perVehicle + k, so perVehicle 3, round 2, k 1 gives base + 7, and no two rounds
    // share a time.
    std::vector<Row> rows;
    for (int k = 0; k < perVehicle; ++k)
        for (int v = 0; v < kVehicles; ++v) {
            // Which fifth is outside moves with k and round: vehicle 3 is outside at k 2 in round
            // 0 and at k 1 in round 1.
            bool outside = (v + k + round) % 5 == 0;
            char device[16];
            std::snprintf(device, sizeof device, "bench-%04d", v);
            rows.push_back({firstVehicleId + v, device, outside ? 40.2 : 39.80 + v * 1e-6, 116.52, 40,
                base + std::int64_t(round) * perVehicle + k});
        }
    return rows;
}

double feedRound(int port, const std::vector<Row> &rows, int clients)
{
    // Threads share one cursor: each fetch_add claims the next unsent row, so every row is sent
    // once whatever the number of clients.
    std::atomic<std::size_t> next {0};
    std::atomic<int> failures {0};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            for (std::size_t i; (i = next.fetch_add(1)) < rows.size();) {
                const Row &r = rows[i];
                char q[160];
                // Speed goes out as km/h divided by 1.852, so 40 becomes 21.60 in the query.
                std::snprintf(q, sizeof q, "/?id=%s&lat=%.6f&lon=%.6f&timestamp=%lld&speed=%.2f",
                    r.device.c_str(), r.lat, r.lon, static_cast<long long>(r.time), r.speedKmh / 1.852);
                auto res = client.Get(q);
                if (!res || res->status != 200)
                    ++failures;
            }
        });
    for (auto &t : threads)
        t.join();
    // The rate counts every row, failed or not, over a time that includes starting and joining the
    // threads.
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures)
        std::cerr << failures << " feed requests failed\n";
    return double(rows.size()) / secs;
}

// perRow: one transaction per row, as the feed commits each position before
// it answers; otherwise all rows in one transaction (for context).
double insertRound(Db &db, const std::vector<Row> &rows, bool perRow)
{
    auto start = Clock::now();
    // batch spans the whole round when perRow is false; otherwise tx opens and commits once per
    // row. Both are emplaced into optionals so one loop serves both modes.
    std::optional<Transaction> batch;
    if (!perRow)
        batch.emplace(db, true);
    for (const Row &r : rows) {
        std::optional<Transaction> tx;
        if (perRow)
            tx.emplace(db, true);
        db.run("INSERT INTO vehicle_positions(vehicle_id, fix_time, lat, lon, speed_kmh, bearing, altitude,"
               " accuracy, received_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
            r.vehicle, r.time, r.lat, r.lon, r.speedKmh, Null {}, Null {}, Null {}, r.time);
        if (tx)
            tx->commit();
    }
    if (batch)
        batch->commit();
    return double(rows.size()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Works on a copy, since it sorts; an even count averages the middle pair, so {1, 3, 4, 9} gives
// 3.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << "usage: autopool-bench-feed SEED [ROUNDS] [POSITIONS_PER_VEHICLE] [CLIENTS]\n";
        return 2;
    }
    const std::string seed = argv[1];
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
    const int perVehicle = argc > 3 ? std::stoi(argv[3]) : 3;
    const int clients = argc > 4 ? std::stoi(argv[4]) : 4;
    // The database lives in a directory named by the process id, which both exit paths remove.
    auto dir = std::filesystem::temp_directory_path() / ("autopool-bench-feed-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "bench.db").string();
    try {
        {
            auto owned = Db::open(path);
            Db &db = *owned;
            Transaction tx(db, true);
            createSchema(db);
            seedFromFile(db, seed);
            for (int v = 0; v < kVehicles; ++v) {
                char plate[16], device[16];
                // "测" takes three UTF-8 bytes, so "测0999" uses 7 of the 16 bytes.
                std::snprintf(plate, sizeof plate, "测%04d", v);
                std::snprintf(device, sizeof device, "bench-%04d", v);
                // Both demo rules: the development zone all day, and the city on working days.
                db.run(
                    "INSERT INTO vehicles(org_id, plate, in_pool, rule_id, device_id) VALUES(1, ?, 0, ?, ?)",
                    plate, v % 2 ? 1 : 2, device);
            }
            tx.commit();
        }
        Pool pool(path);
        httplib::Server server;
        PositionWriterOptions options;
        options.minFixIntervalMs = 0; // each vehicle reports several times per round, as fast as it can
        PositionWriter writer(pool, options);
        installFeedRoutes(server, writer, false);
        int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { server.listen_after_bind(); });
        // No request is sent until the server reports it is running.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // A second connection, apart from the pool the feed writes through, for the direct inserts
        // and the final count.
        auto referenceDb = Db::open(path);
        Db &reference = *referenceDb;
        // roundRows numbers vehicle v as firstVehicleId + v, which holds only if the 1,000 inserts
        // above took consecutive ids.
        int firstVehicleId =
            int(reference.scalar("SELECT min(id) FROM vehicles WHERE device_id = 'bench-0000'").value_or(0));
        // base puts every time in the past: with rounds 7 and perVehicle 3 it is now − 37, and the
        // last row, round 7, k 2, is base + 23 = now − 14.
        std::int64_t base = nowSeconds() - std::int64_t(rounds + 2) * perVehicle - 10;
        std::vector<double> feed, bare, batched, ratio;
        bench::printLoadAverage("start");
        std::printf(
            "%d vehicles, %d positions per vehicle per round, %d feed clients, %d rounds after warm-up\n",
            kVehicles, perVehicle, clients, rounds);
        std::printf("round  first  feed pos/s  bare insert rows/s  feed/bare  (one transaction per round)\n");
        for (int round = 0; round <= rounds; ++round) {
            auto rows = roundRows(round, perVehicle, base, firstVehicleId);
            // Swapped every round, so neither side always meets the other's
            // leftovers (a checkpoint, a warm cache) first.
            const bool feedFirst = round % 2 == 0;
            double f = 0, b = 0;
            if (feedFirst) {
                f = feedRound(port, rows, clients);
                b = insertRound(reference, rows, true);
            } else {
                b = insertRound(reference, rows, true);
                f = feedRound(port, rows, clients);
            }
            // The one-transaction insert always runs last in the round, after both timed sides.
            double g = insertRound(reference, rows, false);
            const char *first = feedFirst ? "feed" : "bare";
            // Round 0 is printed but kept out of the medians.
            if (round == 0) {
                std::printf("warm-up %5s %9.0f %12.0f %10.2f %18.0f\n", first, f, b, f / b, g);
                continue;
            }
            feed.push_back(f);
            bare.push_back(b);
            batched.push_back(g);
            // The ratio is taken per round, so a slow round weighs on both sides of its own ratio.
            ratio.push_back(f / b);
            std::printf("%5d %6s %11.0f %12.0f %10.2f %18.0f\n", round, first, f, b, f / b, g);
        }
        auto spread = [](const std::vector<double> &v, const char *format) {
            char text[64];
            std::snprintf(text, sizeof text, format, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        std::printf("median feed %.0f pos/s (%s), bare insert %.0f rows/s (%s)\n", median(feed),
            spread(feed, "%.0f–%.0f").c_str(), median(bare), spread(bare, "%.0f–%.0f").c_str());
        std::printf("feed/bare: median of the per-round ratios %.2f (%s)\n", median(ratio),
            spread(ratio, "%.2f–%.2f").c_str());
        std::printf("for context: all rows of a round in one transaction %.0f rows/s (%s)\n", median(batched),
            spread(batched, "%.0f–%.0f").c_str());
        // Alarms are counted through the reference connection once every round's rows are in.
        long long alarms = reference.scalar("SELECT count(*) FROM alarms").value_or(0);
        std::printf("alarms opened during the run: %lld\n", alarms);
        bench::printLoadAverage("end");
        // The server stops listening first, so listen_after_bind returns and the serving thread
        // can be joined.
        server.stop();
        serving.join();
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << "\n";
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
