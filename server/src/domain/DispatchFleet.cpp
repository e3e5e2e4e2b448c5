/*
 * Answers the dispatcher's questions about cars and their dispatches through SQL over vehicles and
 * applications. It lists the pool cars and the cars free over a time span, the applications that
 * hold a car or wait for one in that span, and each approver's latest decisions. freeCars and
 * dispatchesBetween share the HOLDS_CAR condition, so a car counts as busy in the same cases in
 * both. recordReturn checks a reported return and stores its time and odometer reading.
 */
#include "domain/DispatchFleet.h"

#include "domain/Directory.h"
#include "util/Refusal.h"
#include "util/Text.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace autopool {

namespace {
// The car of the dispatch "a" is out at some moment from the first "?" to
// the second: from its start until it is back, and at least until its
// expected return; the third "?" is now.
#define HOLDS_CAR                                                                                            \
    "a.state = 3 AND a.start_at <= ? AND (a.end_at >= ? OR (a.returned_at IS NULL AND a.end_at < ?)"         \
    " OR a.returned_at >= ?)"

// Selects id, plate and type name in the order readCars reads them. The left join keeps cars
// without a type, and coalesce gives them an empty type name.
#define CAR_SELECT                                                                                           \
    "SELECT v.id, v.plate, coalesce(c.name, '') FROM vehicles v"                                             \
    " LEFT JOIN car_types c ON c.id = v.car_type_id"

// Takes the statement by value and reads it to the end, one PoolCar per row.
std::vector<PoolCar> readCars(Stmt s)
{
    std::vector<PoolCar> cars;
    while (s.next())
        cars.push_back(PoolCar {s.integer(0), s.text(1), s.text(2)});
    return cars;
}

// An odometer reading: digits with at most one decimal point.
std::optional<double> reading(const std::string &text)
{
    // Empty text, or text longer than 12 characters, is refused before any parsing, which bounds
    // the size of the number strtod sees.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // For example, "12.5" passes, while "1.2.3", ".5" and "5." fail. Only digits and points get
    // past the loop, so no sign or exponent reaches strtod.
    if (points > 1 || text.front() == '.' || text.back() == '.')
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}
} // namespace

std::vector<PoolCar> poolCars(Db &db, int orgId)
{
    return readCars(db.query(CAR_SELECT " WHERE v.org_id = ? AND v.in_pool = 1 ORDER BY v.plate", orgId));
}

std::vector<PoolCar> freeCars(Db &db, int orgId, std::int64_t from, std::int64_t to, std::int64_t now)
{
    // A returned car holds nothing after its return: only the cars still
    // out, or booked to go, count.
    return readCars(db.query(CAR_SELECT " WHERE v.org_id = ? AND v.in_pool = 1 AND NOT EXISTS"
                                        " (SELECT 1 FROM applications a WHERE a.vehicle_id = v.id"
                                        "  AND a.returned_at IS NULL AND " HOLDS_CAR ")"
                                        " ORDER BY v.plate",
        orgId, to, from, now, from));
}

// Writes the listing as text with writeApplications and parses it back with JsonCpp, so these rows
// match the text the fast path sends. Text that is not a JSON array throws instead of returning a
// partial value.
Json::Value listingArray(Db &db, AppListing listing, int orgId, int key)
{
    std::string text;
    writeApplications(text, db, listing, orgId, key);
    Json::Value array;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &array, &errors) || !array.isArray())
        throw std::runtime_error("a listing did not read back: " + errors);
    return array;
}

std::map<std::int64_t, Decision> latestDecisions(Db &db, int approverId)
{
    std::map<std::int64_t, Decision> out;
    // Rows come newest first, with id breaking ties in decided_at.
    auto s = db.query("SELECT ap.application_id, p.name, ap.decision, ap.remark, ap.decided_at"
                      " FROM approvals ap JOIN positions p ON p.id = ap.position_id"
                      " WHERE ap.approver_id = ? ORDER BY ap.decided_at DESC, ap.id DESC",
        approverId);
    // try_emplace keeps only the first row seen for each application, so each map entry holds that
    // approver's latest decision on it.
    while (s.next())
        out.try_emplace(s.int64(0), Decision {s.text(1), s.text(2), s.text(3), s.int64(4)});
    return out;
}

std::map<std::int64_t, std::int64_t> dispatchesBetween(
    Db &db, int orgId, std::int64_t from, std::int64_t to, std::int64_t now)
{
    std::map<std::int64_t, std::int64_t> out;
    // Uses the same bindings as freeCars but without the returned_at IS NULL filter, so cars
    // already back are included. Their value is the return time, and it is 0 while the car is
    // still out.
    auto s = db.query("SELECT a.id, a.returned_at FROM applications a WHERE a.org_id = ? AND " HOLDS_CAR,
        orgId, to, from, now, from);
    while (s.next())
        out[s.int64(0)] = s.isNull(1) ? 0 : s.int64(1);
    return out;
}

std::map<std::int64_t, std::int64_t> waitingBetween(Db &db, int orgId, std::int64_t from, std::int64_t to)
{
    std::map<std::int64_t, std::int64_t> out;
    // State 2 is AwaitingDispatch. The overlap test keeps rows that start no later than `to` and
    // end no earlier than `from`.
    auto s = db.query("SELECT id FROM applications WHERE org_id = ? AND state = 2 AND start_at <= ?"
                      " AND end_at >= ?",
        orgId, to, from);
    while (s.next())
        out[s.int64(0)] = 0;
    return out;
}

void recordReturn(Db &db, int orgId, int appId, int applicantId, int byUserId, std::int64_t at,
    const std::string &mileage, std::int64_t now)
{
    AppCore app = requireApplication(db, orgId, appId);
    // The applicant must match the one the client listed; a mismatch asks the user to refresh the
    // list.
    if (app.applicantId != applicantId)
        refuse("申请信息不符，请刷新列表");
    if (app.state != Dispatched)
        refuse("该申请尚未派车");
    auto s = db.query("SELECT returned_at, start_mileage FROM applications WHERE id = ?", app.id);
    s.next();
    if (!s.isNull(0))
        refuse("该车辆已还车");
    // The start reading may be empty or may not parse. In that case the comparison below is
    // skipped and any valid reading is accepted.
    const std::string startMileage = trim(s.text(1));
    if (at < app.startAt)
        refuse("还车时间不能早于出车时间");
    // A few minutes' grace for a client clock a little ahead.
    if (at > now + 300)
        refuse("还车时间不能晚于当前时间");
    const std::string text = trim(mileage);
    if (text.empty())
        refuse("请填写还车里程");
    auto km = reading(text);
    if (!km)
        refuse("还车里程应为数字");
    // For example, a start reading of "1200.5" with a return of "1200" is refused. An empty start
    // reading lets "1200" through.
    if (auto start = reading(startMileage); start && *km < *start)
        refuse("还车里程不能小于出车里程");
    std::optional<int> by;
    // A byUserId of 0 or less leaves the optional empty, so returned_by is stored as NULL.
    if (byUserId > 0)
        by = byUserId;
    // The trimmed text is stored, not the parsed number, so the reading is kept as the user wrote
    // it.
    db.run("UPDATE applications SET returned_at = ?, returned_by = ?, end_mileage = ? WHERE id = ?", at, by,
        text, app.id);
}

} // namespace autopool
