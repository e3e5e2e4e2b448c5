/*
 * Creates and updates the SQLite schema. createSchema runs the base script, which builds the
 * version 1 tables and indexes and records schema_version in meta, and then adds the tracking
 * schema. schemaExists treats a database as initialised only when its meta table exists.
 * upgradeSchema adds the later objects in steps that each check first, so running it again changes
 * nothing. Application states are small integers described above the script.
 */
#include "Schema.h"

#include "Tracking.h"

namespace autopool {

namespace {
// Application states: 0 waiting for the first step (nobody acted yet),
// 1 in approval, 2 waiting for dispatch, 3 dispatched, 4 refused.
const char* const kSchema = R"SQL(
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
} // namespace

// Only the meta table is checked. A database that has other tables but no meta counts as new.
bool schemaExists(Db& db)
{
    // count(*) always yields one row; value_or(0) covers a scalar that returns nothing.
    return db.scalar("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='meta'")
               .value_or(0) > 0;
}

void createSchema(Db& db)
{
    // The script is one batch ending in the meta insert. Once the caller's transaction commits,
    // schemaExists reports true.
    db.execScript(kSchema);
    // Both createSchema and upgradeSchema end with this call, so either path leaves the tracking
    // part in place.
    ensureTrackingSchema(db);
}

void upgradeSchema(Db& db)
{
    // Sessions are stored by the SHA-256 of their token only.
    db.execScript("CREATE TABLE IF NOT EXISTS sessions("
                  " token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
                  " created_at INTEGER NOT NULL, last_seen INTEGER NOT NULL);");
    // Decisions of an approval round that a chain change restarted stay on
    // record, marked superseded.
    if (!db.scalar("SELECT 1 FROM pragma_table_info('approvals') WHERE name = 'superseded'"))
        db.execScript("ALTER TABLE approvals ADD COLUMN superseded INTEGER NOT NULL DEFAULT 0;");
    // A dispatched application's decisions are read in the order taken, for
    // every such row of a listing: the index gives that order without a sort.
    db.execScript("CREATE INDEX IF NOT EXISTS approvals_in_order"
                  " ON approvals(application_id, decided_at, id);");
    ensureTrackingSchema(db);
}

} // namespace autopool
