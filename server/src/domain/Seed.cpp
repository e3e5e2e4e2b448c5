/*
 * Loads a demo organisation from a JSON seed file into a fresh schema, checking each field as it
 * is read and throwing std::runtime_error (prefixed "seed file: ") at the first problem. Sections
 * are inserted in dependency order: the named lists, the approval flow, users, fences, parking
 * lots, rules, vehicles, drivers and history. Each later section resolves names through the
 * name-to-id maps built earlier, and an unknown name is an error. seedEmptyOrganisation instead
 * creates organisation 1 with a single administrator.
 */
#include "domain/Seed.h"

#include "domain/Directory.h"
#include "domain/Tracking.h"
#include "util/Password.h"
#include "util/Text.h"

#include <json/json.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace autopool {

namespace {
[[noreturn]] void bad(const std::string &what)
{
    throw std::runtime_error("seed file: " + what);
}

const Json::Value &need(const Json::Value &obj, const char *key)
{
    // A non-object is reported the same way as a missing key, so a section of the wrong kind names
    // the key it lacked.
    if (!obj.isObject() || !obj.isMember(key))
        bad(std::string("missing \"") + key + "\"");
    return obj[key];
}
std::string str(const Json::Value &obj, const char *key)
{
    const auto &v = need(obj, key);
    if (!v.isString())
        bad(std::string("\"") + key + "\" must be a string");
    return v.asString();
}
int integer(const Json::Value &obj, const char *key)
{
    const auto &v = need(obj, key);
    if (!v.isInt())
        bad(std::string("\"") + key + "\" must be an integer");
    return v.asInt();
}
double number(const Json::Value &obj, const char *key)
{
    const auto &v = need(obj, key);
    if (!v.isNumeric())
        bad(std::string("\"") + key + "\" must be a number");
    return v.asDouble();
}
// "YYYY-MM-DD", as the platform's pages keep dates.
std::string date(const Json::Value &obj, const char *key)
{
    std::string text = str(obj, key);
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // Must be exactly ten characters with three numeric fields. A trailing character fills tail
    // and makes sscanf return 4, which is rejected. Month must be 1–12 and day 1–31. The text is
    // returned as written.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 ||
        m > 12 || d < 1 || d > 31)
        bad(std::string("\"") + key + "\" must be a date YYYY-MM-DD");
    return text;
}
std::string listName(const Json::Value &v, const char *what)
{
    // Used both for the items of the named lists and for fence and rule names, so every such name
    // must be non-empty and free of '_'.
    if (!v.isString() || v.asString().empty() || v.asString().find('_') != std::string::npos)
        bad(std::string(what) + " names must be non-empty strings without \"_\"");
    return v.asString();
}
// Platform credentials travel in a URL query and are joined by "_".
void checkPlatformText(const std::string &s, const std::string &user)
{
    if (s.empty())
        bad("platform account of " + user + " is empty");
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127, which are then
    // rejected like any other non-alphanumeric character.
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            bad("platform account of " + user + " may only hold letters, digits, '.' and '-'");
}

std::string withSeedHoliday(std::string holidays, const Json::Value &days, std::int64_t now)
{
    // The offsets must be two integers in order, each within 3650 days of the seed time.
    if (!days.isArray() || days.size() != 2 || !days[0].isInt() || !days[1].isInt() ||
        days[0].asInt() > days[1].asInt() || days[0].asInt() < -3650 || days[1].asInt() > 3650)
        bad("holidayDaysFromSeed must be [first, last] day offsets");
    auto date = [now](int offset) {
        std::time_t t = static_cast<std::time_t>(now + std::int64_t(offset) * 86400);
        std::tm tm {};
        localtime_r(&t, &tm);
        char buf[16];
        // Produces "YYYY/MM/DD" in local time, the layout parseHolidays expects, so each generated
        // period is the 21 characters it requires.
        std::strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
        return std::string(buf);
    };
    // Periods are joined by '&'. For example, "" with [-1, 2] becomes yesterday's date, '-', and
    // the date two days on.
    if (!holidays.empty())
        holidays += "&";
    return holidays + date(days[0].asInt()) + "-" + date(days[1].asInt());
}

using Ids = std::map<std::string, int>;

int lookup(const Ids &ids, const std::string &name, const char *what)
{
    auto it = ids.find(name);
    if (it == ids.end())
        bad(std::string("unknown ") + what + " \"" + name + "\"");
    return it->second;
}

Ids seedNames(Db &db, const Json::Value &root, const char *key, RefList list, int org)
{
    Ids ids;
    for (const auto &v : need(root, key)) {
        std::string name = listName(v, key);
        // A name may appear only once per list, because the map keys each id by name.
        if (ids.count(name))
            bad(std::string("duplicate entry in ") + key + ": " + name);
        ids[name] = insertNamed(db, list, org, name);
    }
    return ids;
}

void seedHistory(Db &db, const Json::Value &root, int org, const Ids &users, const Ids &departments,
    const Ids &carTypes, const Ids &destinations, const Ids &plates)
{
    if (!root.isMember("history"))
        return;
    // Run after users exist, because every approval needs a user holding that step's position.
    auto chain = approvalChain(db, org);
    std::int64_t now = nowSeconds();
    for (const auto &h : root["history"]) {
        // created is daysAgo whole days before now, the trip starts one day later and lasts hours.
        // For example, daysAgo 3 and hours 5 give a start two days ago and an end five hours after
        // it.
        std::int64_t created = now - std::int64_t(integer(h, "daysAgo")) * 86400;
        std::int64_t start = created + 86400, end = start + std::int64_t(integer(h, "hours")) * 3600;
        std::string outcome = str(h, "outcome");
        if (outcome != "dispatched" && outcome != "refused")
            bad("history outcome must be dispatched or refused");
        bool dispatched = outcome == "dispatched";
        db.run("INSERT INTO applications(org_id, applicant_id, department_id, car_type_id,"
               " destination_id, cause, start_at, end_at, state, created_at, updated_at)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            org, lookup(users, str(h, "applicant"), "user"),
            lookup(departments, str(h, "department"), "department"),
            lookup(carTypes, str(h, "carType"), "car type"),
            lookup(destinations, str(h, "destination"), "destination"), str(h, "cause"), start, end,
            dispatched ? int(Dispatched) : int(Refused), created, created);
        auto appId = db.lastInsertId();
        // Approving steps sign in order; a refusal stops at the first one.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            auto approver =
                db.scalar("SELECT id FROM users WHERE position_id = ? ORDER BY id", chain[i].positionId);
            if (!approver)
                bad("no user holds the flow position " + chain[i].name);
            db.run("INSERT INTO approvals(application_id, position_id, approver_id, decision, remark, "
                   "decided_at)"
                   " VALUES(?, ?, ?, ?, '', ?)",
                appId, chain[i].positionId, static_cast<int>(*approver), dispatched ? "同意" : "不同意",
                created);
            if (!dispatched)
                break;
        }
        // A trip that is over came back when it was due.
        std::optional<std::int64_t> returned;
        // Only trips already over get a return time; a trip still running stays unreturned.
        if (end < now)
            returned = end;
        if (dispatched)
            db.run("UPDATE applications SET vehicle_id = ?, driver = ?, driver_tel = ?, dispatch_remark = '',"
                   " dispatched_at = ?, returned_at = ? WHERE id = ?",
                lookup(plates, str(h, "vehicle"), "vehicle"), str(h, "driver"), str(h, "tel"), created,
                returned, appId);
    }
}
} // namespace

void seedFromFile(Db &db, const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read seed file " + path);
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors))
        bad(errors);

    const auto &orgJson = need(root, "organisation");
    int org = integer(orgJson, "id");
    db.run("INSERT INTO orgs(id, name) VALUES(?, ?)", org, str(orgJson, "name"));

    Ids departments = seedNames(db, root, "departments", RefList::Department, org);
    Ids positions = seedNames(db, root, "positions", RefList::Position, org);
    // No position name may contain another as a substring: "Head" and "Head Nurse" together are
    // rejected. Equal ids mark the same entry, which is skipped.
    for (const auto &[a, ida] : positions)
        for (const auto &[b, idb] : positions)
            if (ida != idb && a.find(b) != std::string::npos)
                bad("position " + a + " contains " + b);
    Ids carTypes = seedNames(db, root, "carTypes", RefList::CarType, org);
    Ids destinations = seedNames(db, root, "destinations", RefList::Destination, org);

    int step = 0;
    // Steps are numbered from 1 in file order.
    for (const auto &v : need(root, "approvalFlow"))
        db.run("INSERT INTO flow_steps(org_id, step, position_id) VALUES(?, ?, ?)", org, ++step,
            lookup(positions, listName(v, "approvalFlow"), "position"));
    // At least two steps are needed, so seedHistory always has an approving step before the last
    // one.
    if (step < 2)
        bad("the approval flow needs an approving step and a dispatching step");

    Ids users;
    std::int64_t now = nowSeconds();
    for (const auto &u : need(root, "users")) {
        std::string name = str(u, "name");
        std::string account = str(u, "platformAccount"), platformPassword = str(u, "platformPassword");
        checkPlatformText(account, name);
        checkPlatformText(platformPassword, name);
        int power = integer(u, "power");
        int position = lookup(positions, str(u, "position"), "position");
        // The flow is inserted before users so this check can see it: an administrator (power -1)
        // may not hold a position used in the flow.
        if (power == -1 && db.scalar("SELECT 1 FROM flow_steps WHERE position_id = ?", position))
            bad("administrator " + name + " holds a position of the approval flow");
        db.run("INSERT INTO users(org_id, name, password_hash, department_id, position_id, power,"
               " platform_account, platform_password, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
            org, name, hashPassword(str(u, "password")),
            lookup(departments, str(u, "department"), "department"), position, power, account,
            platformPassword, now);
        // Later references to this user by name resolve to this id.
        users[name] = static_cast<int>(db.lastInsertId());
    }

    Ids fences, lots, rules, plates;
    for (const auto &f : need(root, "fences")) {
        // The name is checked by listName here; the map below keys the same string.
        db.run("INSERT INTO fences(org_id, name, lon, lat, radius_m) VALUES(?, ?, ?, ?, ?)", org,
            listName(need(f, "name"), "fence"), number(f, "lon"), number(f, "lat"),
            number(f, "radiusMetres"));
        fences[str(f, "name")] = static_cast<int>(db.lastInsertId());
    }
    for (const auto &l : need(root, "parkingLots")) {
        db.run("INSERT INTO parking_lots(org_id, title, lon, lat) VALUES(?, ?, ?, ?)", org, str(l, "title"),
            number(l, "lon"), number(l, "lat"));
        lots[str(l, "title")] = static_cast<int>(db.lastInsertId());
    }
    for (const auto &r : need(root, "rules")) {
        std::string holidays = str(r, "holidays");
        // A holiday period counted from the day the demo is set up, so that it has one to show.
        if (r.isMember("holidayDaysFromSeed"))
            holidays = withSeedHoliday(holidays, r["holidayDaysFromSeed"], now);
        db.run("INSERT INTO rules(org_id, name, weekdays, begin_hour, end_hour, fence_id, park_id, holidays)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            org, listName(need(r, "name"), "rule"), integer(r, "weekdays"), integer(r, "beginHour"),
            integer(r, "endHour"), lookup(fences, str(r, "fence"), "fence"),
            lookup(lots, str(r, "parkingLot"), "parking lot"), holidays);
        rules[str(r, "name")] = static_cast<int>(db.lastInsertId());
    }
    for (const auto &v : need(root, "vehicles")) {
        std::optional<int> rule;
        // A vehicle without "rule" gets a NULL rule_id.
        if (v.isMember("rule"))
            rule = lookup(rules, str(v, "rule"), "rule");
        db.run("INSERT INTO vehicles(org_id, plate, car_type_id, in_pool, rule_id, lon, lat, speed_kmh,"
               " online, reported_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            org, str(v, "plate"), lookup(carTypes, str(v, "carType"), "car type"),
            need(v, "pool").asBool() ? 1 : 0, rule, number(v, "lon"), number(v, "lat"), number(v, "speedKmh"),
            need(v, "online").asBool() ? 1 : 0, now - std::int64_t(integer(v, "minutesSinceReport")) * 60);
        plates[str(v, "plate")] = static_cast<int>(db.lastInsertId());
        // Optional fields are set by separate updates, so an absent one keeps the column's
        // default.
        if (v.isMember("seats"))
            db.run(
                "UPDATE vehicles SET seats = ? WHERE id = ?", integer(v, "seats"), plates[str(v, "plate")]);
        for (const char *key : {"purchaseDate", "insuranceUntil"})
            if (v.isMember(key))
                db.run(std::string(key) == "purchaseDate"
                        ? "UPDATE vehicles SET purchase_date = ? WHERE id = ?"
                        : "UPDATE vehicles SET insurance_until = ? WHERE id = ?",
                    date(v, key), plates[str(v, "plate")]);
        if (v.isMember("device")) {
            std::string device = str(v, "device");
            if (!validDeviceId(device))
                bad("device id of " + str(v, "plate") + " may only hold letters, digits, '.', '-', '_'");
            // Checked against vehicles seeded so far, so two vehicles in the file cannot share a
            // device id.
            if (db.scalar("SELECT 1 FROM vehicles WHERE device_id = ?", device))
                bad("duplicate device id " + device);
            db.run("UPDATE vehicles SET device_id = ? WHERE id = ?", device, plates[str(v, "plate")]);
        }
    }
    if (root.isMember("drivers"))
        for (const auto &d : root["drivers"])
            db.run("INSERT INTO drivers(org_id, name, phone, licence, active) VALUES(?, ?, ?, ?, ?)", org,
                str(d, "name"), str(d, "phone"), str(d, "licence"),
                d.isMember("active") && !need(d, "active").asBool() ? 0 : 1);
    // Runs last, because it resolves users, lists and plates seeded above.
    seedHistory(db, root, org, users, departments, carTypes, destinations, plates);
}

void seedEmptyOrganisation(Db &db, const std::string &adminPassword)
{
    if (adminPassword.empty())
        throw std::runtime_error("the administrator's password is empty");
    // The empty organisation always takes id 1.
    const int org = 1;
    db.run("INSERT INTO orgs(id, name) VALUES(?, ?)", org, "本单位");
    int department = insertNamed(db, RefList::Department, org, "办公室");
    int position = insertNamed(db, RefList::Position, org, "系统管理员");
    // The platform password travels to the client in clear; it is never the login password.
    db.run("INSERT INTO users(org_id, name, password_hash, department_id, position_id, power,"
           " platform_account, platform_password, created_at) VALUES(?, ?, ?, ?, ?, -1, ?, ?, ?)",
        org, "admin", hashPassword(adminPassword), department, position, "admin", randomHex(8), nowSeconds());
}

} // namespace autopool
