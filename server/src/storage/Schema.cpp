#include "storage/Schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <iterator>

namespace autopool {

namespace {
// Application states: 0 waiting for the first step (nobody acted yet),
// 1 in approval, 2 waiting for dispatch, 3 dispatched, 4 refused, 5 withdrawn.
const char *const kSchema = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE orgs(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE departments(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, UNIQUE(org_id, name));
CREATE TABLE positions(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, UNIQUE(org_id, name));
CREATE TABLE flow_steps(
  org_id INTEGER NOT NULL REFERENCES orgs(id), step INTEGER NOT NULL,
  position_id INTEGER NOT NULL REFERENCES positions(id),
  PRIMARY KEY(org_id, step), UNIQUE(org_id, position_id));
CREATE TABLE users(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  department_id INTEGER NOT NULL REFERENCES departments(id),
  position_id INTEGER NOT NULL REFERENCES positions(id),
  power INTEGER NOT NULL DEFAULT 0,
  platform_account TEXT NOT NULL UNIQUE, platform_password TEXT NOT NULL,
  login_count INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE car_types(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, UNIQUE(org_id, name));
CREATE TABLE destinations(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, UNIQUE(org_id, name));
CREATE TABLE fences(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, lon REAL NOT NULL, lat REAL NOT NULL, radius_m REAL NOT NULL,
  UNIQUE(org_id, name));
CREATE TABLE parking_lots(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  title TEXT NOT NULL, lon REAL NOT NULL, lat REAL NOT NULL, UNIQUE(org_id, title));
CREATE TABLE rules(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  name TEXT NOT NULL, weekdays INTEGER NOT NULL,
  begin_hour INTEGER NOT NULL, end_hour INTEGER NOT NULL,
  fence_id INTEGER REFERENCES fences(id), park_id INTEGER REFERENCES parking_lots(id),
  holidays TEXT NOT NULL DEFAULT '', UNIQUE(org_id, name));
CREATE TABLE vehicles(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  plate TEXT NOT NULL, car_type_id INTEGER REFERENCES car_types(id),
  in_pool INTEGER NOT NULL DEFAULT 1, rule_id INTEGER REFERENCES rules(id),
  lon REAL, lat REAL, speed_kmh REAL NOT NULL DEFAULT 0,
  online INTEGER NOT NULL DEFAULT 0, reported_at INTEGER,
  UNIQUE(org_id, plate));
CREATE TABLE applications(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  applicant_id INTEGER NOT NULL REFERENCES users(id),
  department_id INTEGER NOT NULL REFERENCES departments(id),
  car_type_id INTEGER NOT NULL REFERENCES car_types(id),
  destination_id INTEGER NOT NULL REFERENCES destinations(id),
  cause TEXT NOT NULL, start_at INTEGER NOT NULL, end_at INTEGER NOT NULL,
  start_mileage TEXT NOT NULL DEFAULT '', end_mileage TEXT NOT NULL DEFAULT '',
  companions TEXT NOT NULL DEFAULT '', remark TEXT NOT NULL DEFAULT '',
  state INTEGER NOT NULL, waiting_position_id INTEGER REFERENCES positions(id),
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  vehicle_id INTEGER REFERENCES vehicles(id), driver TEXT, driver_tel TEXT,
  dispatch_remark TEXT, dispatched_at INTEGER);
CREATE INDEX applications_by_applicant ON applications(applicant_id, id);
CREATE INDEX applications_waiting ON applications(org_id, state, waiting_position_id);
CREATE INDEX applications_by_vehicle ON applications(vehicle_id, state);
CREATE TABLE approvals(
  id INTEGER PRIMARY KEY,
  application_id INTEGER NOT NULL REFERENCES applications(id),
  position_id INTEGER NOT NULL REFERENCES positions(id),
  approver_id INTEGER NOT NULL REFERENCES users(id),
  decision TEXT NOT NULL, remark TEXT NOT NULL, decided_at INTEGER NOT NULL);
CREATE INDEX approvals_by_application ON approvals(application_id);
INSERT INTO meta(key, value) VALUES('schema_version', '1');
)SQL";

// Upgrades, oldest first. Each is safe to run on a database that already
// has what it adds: databases of earlier releases grew some of it without
// recording a version.
void addSessions(Db &db)
{
    // Sessions are stored by the SHA-256 of their token only.
    db.execScript(portableDdl(db.engine(),
        "CREATE TABLE IF NOT EXISTS sessions("
        " token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
        " created_at INTEGER NOT NULL, last_seen INTEGER NOT NULL);")
                      .c_str());
    // Decisions of an approval round that a chain change restarted stay on
    // record, marked superseded.
    if (!db.hasColumn("approvals", "superseded"))
        db.execScript(portableDdl(
            db.engine(), "ALTER TABLE approvals ADD COLUMN superseded INTEGER NOT NULL DEFAULT 0;")
                          .c_str());
}

// Tracking: each vehicle's device, its position history and its
// illegal-driving alarms.
const char *const kTrackingSchema = R"SQL(
CREATE UNIQUE INDEX IF NOT EXISTS vehicles_by_device ON vehicles(device_id);
CREATE TABLE IF NOT EXISTS vehicle_positions(
  id INTEGER PRIMARY KEY, vehicle_id INTEGER NOT NULL REFERENCES vehicles(id),
  fix_time INTEGER NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL,
  speed_kmh REAL NOT NULL, bearing REAL, altitude REAL, accuracy REAL,
  received_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS positions_by_vehicle ON vehicle_positions(vehicle_id, fix_time);
CREATE TABLE IF NOT EXISTS alarms(
  id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),
  vehicle_id INTEGER NOT NULL REFERENCES vehicles(id),
  rule_id INTEGER REFERENCES rules(id) ON DELETE SET NULL, rule_name TEXT NOT NULL,
  reason TEXT NOT NULL,
  started_at INTEGER NOT NULL, start_position_id INTEGER REFERENCES vehicle_positions(id),
  start_lat REAL NOT NULL, start_lon REAL NOT NULL,
  ended_at INTEGER, end_position_id INTEGER REFERENCES vehicle_positions(id),
  end_lat REAL, end_lon REAL, closed_by TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS alarms_open ON alarms(vehicle_id) WHERE ended_at IS NULL;
CREATE INDEX IF NOT EXISTS alarms_by_start ON alarms(org_id, started_at);
)SQL";

// Adds the device column and the position and alarm tables.
void addTracking(Db &db)
{
    if (!db.hasColumn("vehicles", "device_id"))
        db.execScript("ALTER TABLE vehicles ADD COLUMN device_id TEXT");
    db.execScript(portableDdl(db.engine(), kTrackingSchema).c_str());
}

void addLoginFailures(Db &db)
{
    // Shared by every server process on the database, so that guessing
    // through several of them is slowed alike.
    db.execScript(portableDdl(db.engine(),
        "CREATE TABLE IF NOT EXISTS login_failures("
        " kind TEXT NOT NULL, key TEXT NOT NULL, failures INTEGER NOT NULL,"
        " last_ms INTEGER NOT NULL, PRIMARY KEY(kind, key));"
        "CREATE INDEX IF NOT EXISTS login_failures_by_age"
        " ON login_failures(last_ms);")
                      .c_str());
}

void addApprovalOrder(Db &db)
{
    // A dispatched application's decisions are read in the order taken, for
    // every such row of a listing: the index gives that order without a sort.
    db.execScript(
        "CREATE INDEX IF NOT EXISTS approvals_in_order ON approvals(application_id, decided_at, id);");
}

void addListingVersion(Db &db)
{
    // PostgreSQL's writers would all queue on the one counter row.
    if (db.engine() != Engine::SQLite)
        return;
    std::string ddl = "CREATE TABLE IF NOT EXISTS listing_version("
                      " id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL);"
                      "INSERT OR IGNORE INTO listing_version(id, n) VALUES(1, 0);";
    auto trigger = [&](const std::string &table, const std::string &event) {
        std::string name = event.substr(0, event.find(' '));
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ddl += "CREATE TRIGGER IF NOT EXISTS " + table + "_listed_" + name + " AFTER " + event + " ON " +
            table + " BEGIN UPDATE listing_version SET n = n + 1; END;";
    };
    // Every column of these is listed or decides what is.
    for (const char *table : {"applications", "approvals"})
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            trigger(table, event);
    // Of these, a listing shows the name (the plate) of a row found by its id.
    for (const char *table : {"orgs", "users", "departments", "positions", "car_types", "destinations"}) {
        trigger(table, "INSERT");
        trigger(table, "DELETE");
        trigger(table, "UPDATE OF name");
    }
    trigger("vehicles", "INSERT");
    trigger("vehicles", "DELETE");
    trigger("vehicles", "UPDATE OF plate");
    db.execScript(ddl.c_str());
}

// The platform's administration: a vehicle's seats, dates and service
// state; car types, destinations, vehicles and drivers retired rather than
// removed once history names them; drivers; a parking lot's radius.
void addFleet(Db &db)
{
    auto addColumn = [&db](const std::string &table, const std::string &column, const std::string &type) {
        if (!db.hasColumn(table, column))
            db.execScript(portableDdl(
                db.engine(), ("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type + ";").c_str())
                              .c_str());
    };
    addColumn("vehicles", "seats", "INTEGER NOT NULL DEFAULT 0");
    addColumn("vehicles", "purchase_date", "TEXT NOT NULL DEFAULT ''");
    addColumn("vehicles", "insurance_until", "TEXT NOT NULL DEFAULT ''");
    // Out of service: kept and tracked, but not dispatched. Apart from
    // in_pool, which says whether a car in service is the dispatcher's at all.
    addColumn("vehicles", "in_service", "INTEGER NOT NULL DEFAULT 1");
    for (const char *table : {"vehicles", "car_types", "destinations"})
        addColumn(table, "retired_at", "INTEGER");
    // Lots were points; they are drawn, and kept, with this radius.
    addColumn("parking_lots", "radius_m", "REAL NOT NULL DEFAULT 50");
    db.execScript(portableDdl(db.engine(),
        "CREATE TABLE IF NOT EXISTS drivers("
        " id INTEGER PRIMARY KEY, org_id INTEGER NOT NULL REFERENCES orgs(id),"
        " name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '', licence TEXT NOT NULL DEFAULT '',"
        " active INTEGER NOT NULL DEFAULT 1, retired_at INTEGER);"
        "CREATE INDEX IF NOT EXISTS drivers_by_org ON drivers(org_id, name);")
                      .c_str());
}

void addReturns(Db &db)
{
    // When a dispatched car came back and who recorded it; the odometer
    // reading goes into end_mileage.
    if (!db.hasColumn("applications", "returned_at")) {
        db.execScript(portableDdl(db.engine(),
            "ALTER TABLE applications ADD COLUMN returned_at INTEGER;"
            "ALTER TABLE applications ADD COLUMN returned_by INTEGER REFERENCES users(id);")
                          .c_str());
        // Returns were not recorded before: a dispatch whose expected return
        // has passed counts as back then, or every old trip would be overdue.
        db.run("UPDATE applications SET returned_at = end_at WHERE state = 3 AND end_at < ?",
            static_cast<std::int64_t>(std::time(nullptr)));
    }
}

void addGuards(Db &db)
{
    // The password a session was opened with, as a hash of its stored hash:
    // a session whose user has another password since has ended.
    if (!db.hasColumn("sessions", "password_stamp"))
        db.execScript("ALTER TABLE sessions ADD COLUMN password_stamp TEXT");
    // A tracker's key, kept as its SHA-256 only, and when the vehicle's last
    // fix was taken (milliseconds), for its least interval between fixes.
    if (!db.hasColumn("vehicles", "tracker_key_hash"))
        db.execScript("ALTER TABLE vehicles ADD COLUMN tracker_key_hash TEXT");
    if (!db.hasColumn("vehicles", "fix_received_ms"))
        db.execScript(
            portableDdl(db.engine(), "ALTER TABLE vehicles ADD COLUMN fix_received_ms INTEGER").c_str());
    // Pruning old positions keeps those an alarm points at, found by these.
    db.execScript("CREATE INDEX IF NOT EXISTS alarms_by_start_position ON alarms(start_position_id);"
                  "CREATE INDEX IF NOT EXISTS alarms_by_end_position ON alarms(end_position_id);");
}

void addUserDisabled(Db &db)
{
    // A disabled user cannot sign in; the account and its history stay.
    if (!db.hasColumn("users", "disabled"))
        db.execScript(
            portableDdl(db.engine(), "ALTER TABLE users ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;")
                .c_str());
}

using Upgrade = void (*)(Db &);
const Upgrade kUpgrades[] = {addSessions, addTracking, addLoginFailures, addApprovalOrder, addListingVersion,
    addFleet, addReturns, addGuards, addUserDisabled};
constexpr int kVersion = 1 + static_cast<int>(std::size(kUpgrades));

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void replaceWord(std::string &text, const std::string &word, const std::string &by)
{
    std::size_t from = 0;
    for (std::size_t p; (p = text.find(word, from)) != std::string::npos;) {
        bool inWord = (p > 0 && isWordChar(text[p - 1])) ||
            (p + word.size() < text.size() && isWordChar(text[p + word.size()]));
        if (inWord) {
            from = p + 1;
            continue;
        }
        text.replace(p, word.size(), by);
        from = p + by.size();
    }
}
} // namespace

std::string portableDdl(Engine engine, const char *ddl)
{
    std::string text = ddl;
    if (engine == Engine::SQLite)
        return text;
    // SQLite's integers are 64-bit and its INTEGER PRIMARY KEY numbers rows.
    replaceWord(text, "INTEGER PRIMARY KEY", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replaceWord(text, "INTEGER", "BIGINT");
    replaceWord(text, "REAL", "DOUBLE PRECISION");
    return text;
}

const std::vector<std::string> &tablesInOrder()
{
    static const std::vector<std::string> tables = {"meta", "orgs", "departments", "positions", "flow_steps",
        "users", "car_types", "destinations", "fences", "parking_lots", "rules", "vehicles", "applications",
        "approvals", "sessions", "vehicle_positions", "alarms", "login_failures", "drivers"};
    return tables;
}

bool schemaExists(Db &db)
{
    return db.hasTable("meta");
}

int schemaVersion(Db &db)
{
    auto s = db.query("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!s.next())
        return 0;
    int v = 0;
    std::string_view t = s.textView(0);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

int currentSchemaVersion()
{
    return kVersion;
}

void createSchema(Db &db)
{
    db.execScript(portableDdl(db.engine(), kSchema).c_str());
    upgradeSchema(db);
}

void upgradeSchema(Db &db)
{
    int version = schemaVersion(db);
    if (version > kVersion)
        throw DbError("the database's schema version " + std::to_string(version) +
            " is newer than this server's " + std::to_string(kVersion) + "; use a newer server");
    for (int v = std::max(version, 1); v < kVersion; ++v)
        kUpgrades[v - 1](db);
    if (version != kVersion)
        db.run("UPDATE meta SET value = ? WHERE key = 'schema_version'", std::to_string(kVersion));
}

void syncIdentities(Db &db)
{
    if (db.engine() != Engine::PostgreSQL)
        return;
    // Rows copied or seeded with their own ids leave the counters behind.
    for (const auto &table : tablesInOrder())
        if (db.hasColumn(table, "id"))
            db.statement("SELECT setval(pg_get_serial_sequence('" + table +
                  "', 'id'), coalesce(max(id), 0) + 1, false)"
                  " FROM " +
                  table)
                .run();
}

} // namespace autopool
