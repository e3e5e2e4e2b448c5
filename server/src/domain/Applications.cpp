#include "domain/Applications.h"

#include "domain/Directory.h"
#include "util/Refusal.h"
#include "util/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace autopool {

namespace {
// The application's own columns. What a row names by id (applicant,
// department, ...) is looked up once per listing in ListingNames rather than
// joined into every row; the refusing step is read for refused rows only.
#define APP_SELECT                                                                                           \
    "SELECT a.id, a.applicant_id, a.state, a.waiting_position_id, a.created_at, a.cause,"                    \
    " a.department_id, a.car_type_id, a.destination_id, a.start_at, a.end_at,"                               \
    " a.start_mileage, a.end_mileage, a.companions, a.remark, a.vehicle_id,"                                 \
    " a.driver, a.driver_tel, a.dispatch_remark, a.dispatched_at,"                                           \
    " CASE WHEN a.state = 4 THEN"                                                                            \
    "  (SELECT p.name FROM approvals ap JOIN positions p ON p.id = ap.position_id"                           \
    "   WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0"                  \
    "   LIMIT 1) END,"                                                                                       \
    " CASE WHEN a.state = 4 THEN"                                                                            \
    "  (SELECT ap.remark FROM approvals ap"                                                                  \
    "   WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0"                  \
    "   LIMIT 1) END, a.updated_at"                                                                          \
    " FROM applications a"

enum Column {
    Id,
    ApplicantId,
    State,
    WaitingPositionId,
    CreatedAt,
    Cause,
    DepartmentId,
    CarTypeId,
    DestinationId,
    StartAt,
    EndAt,
    StartMileage,
    EndMileage,
    Companions,
    Remark,
    VehicleId,
    Driver,
    DriverTel,
    DispatchRemark,
    DispatchedAt,
    RefusedBy,
    RefusalRemark,
    UpdatedAt
};

#define APPROVALS_SELECT                                                                                     \
    "SELECT p.name, u.name, ap.decision, ap.remark, ap.decided_at"                                           \
    " FROM approvals ap JOIN positions p ON p.id = ap.position_id"                                           \
    " JOIN users u ON u.id = ap.approver_id"                                                                 \
    " WHERE ap.application_id = ? ORDER BY ap.decided_at, ap.id"

// The decisions on all dispatched rows of a listing, in one query rather
// than one per row: each query costs a round trip on PostgreSQL. Rows come
// in the listing's own order (a key descending, then the application id
// descending), each application's decisions in the order they were taken.
// Columns: key, application id, then those of APPROVALS_SELECT.
#define DECISIONS_SELECT(key)                                                                                \
    "SELECT " key ", a.id, p.name, u.name, ap.decision, ap.remark, ap.decided_at"                            \
    " FROM applications a JOIN approvals ap ON ap.application_id = a.id"                                     \
    " JOIN positions p ON p.id = ap.position_id JOIN users u ON u.id = ap.approver_id"                       \
    " WHERE a.state = 3 AND a.org_id = ?"
#define DECISIONS_ORDER(key) " ORDER BY " key " DESC, a.id DESC, ap.decided_at, ap.id"

// Names of the records a listing's rows refer to, each read once per
// listing and inside its transaction: rows share a handful of them.
class ListingNames {
public:
    explicit ListingNames(Db &db) : db_(db) { }

    // Null when no such record exists.
    const std::string *user(std::int64_t id)
    {
        return find(users_, "SELECT name FROM users WHERE id = ?", id);
    }
    const std::string *org(std::int64_t id) { return find(orgs_, "SELECT name FROM orgs WHERE id = ?", id); }
    const std::string *department(std::int64_t id)
    {
        return find(departments_, "SELECT name FROM departments WHERE id = ?", id);
    }
    const std::string *carType(std::int64_t id)
    {
        return find(carTypes_, "SELECT name FROM car_types WHERE id = ?", id);
    }
    const std::string *destination(std::int64_t id)
    {
        return find(destinations_, "SELECT name FROM destinations WHERE id = ?", id);
    }
    const std::string *position(std::int64_t id)
    {
        return find(positions_, "SELECT name FROM positions WHERE id = ?", id);
    }
    const std::string *plate(std::int64_t id)
    {
        return find(plates_, "SELECT plate FROM vehicles WHERE id = ?", id);
    }

private:
    struct Map {
        std::unordered_map<std::int64_t, std::optional<std::string>> names;
        // Neighbouring rows mostly name the same record.
        std::int64_t lastId = 0;
        const std::string *last = nullptr;
    };
    const std::string *find(Map &map, const char *sql, std::int64_t id)
    {
        if (map.last && map.lastId == id)
            return map.last;
        auto [it, added] = map.names.try_emplace(id);
        if (added) {
            auto s = db_.query(sql, id);
            if (s.next())
                it->second = s.text(0);
        }
        map.lastId = id;
        map.last = it->second ? &*it->second : nullptr;
        return map.last;
    }

    Db &db_;
    Map users_, orgs_, departments_, carTypes_, destinations_, positions_, plates_;
};

// A listing's decisions query (DECISIONS_SELECT), read alongside its rows.
struct DecisionRows {
    explicit DecisionRows(Stmt stmt) : s(std::move(stmt)), more(s.next()) { }
    Stmt s;
    bool more; // s is on a row
};

// One listed application: its columns and the names it refers to.
struct ListingRow {
    const Stmt &s;
    std::string_view applicant, waitingPosition, department, carType, destination, plate, orgName;
    // The listing's decisions and the row's key in their order; null where
    // they are not read along.
    DecisionRows *decisions;
    std::int64_t key;
    // Else each dispatched row runs this statement for its own.
    std::optional<Stmt> *approvals;
    // A work list's rows carry their decisions so far, whatever their state.
    bool trail;
};

// Runs a listing's queries and hands each row to f. The dispatcher's list
// ends with the recent dispatches, so that their sheets can still be printed.
// With withDecisions, the dispatched rows' decisions are read by one query
// beside each listing query and handed along with the rows. Returns the time
// up to which the same queries would give the same rows if nothing were
// written: recent dispatches age out of the dispatcher's list.
template <typename F>
std::int64_t eachListingRow(
    Db &db, AppListing listing, int orgId, int key, int leftOut, bool withDecisions, F f)
{
    constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
    std::int64_t rightUntil = kForever;
    ListingNames names(db);
    const std::string *org = names.org(orgId);
    if (!org)
        return kForever;
    auto optional = [](const std::string *name) {
        return name ? std::string_view(*name) : std::string_view();
    };
    std::optional<DecisionRows> decisions;
    std::optional<Stmt> approvals;
    auto each = [&](Stmt s, DecisionRows *decisions, int keyColumn, bool trail, bool agesOut = false) {
        while (s.next()) {
            if (agesOut)
                rightUntil = std::min(rightUntil, s.int64(UpdatedAt) + kRecentDispatchSeconds);
            // A row whose required records are missing is left out, as a join would.
            const std::string *applicant = names.user(s.int64(ApplicantId));
            const std::string *department = names.department(s.int64(DepartmentId));
            const std::string *carType = names.carType(s.int64(CarTypeId));
            const std::string *destination = names.destination(s.int64(DestinationId));
            if (!applicant || !department || !carType || !destination)
                continue;
            f(ListingRow {s, *applicant,
                s.isNull(WaitingPositionId) ? std::string_view()
                                            : optional(names.position(s.int64(WaitingPositionId))),
                *department, *carType, *destination,
                s.isNull(VehicleId) ? std::string_view() : optional(names.plate(s.int64(VehicleId))), *org,
                decisions, decisions ? s.int64(keyColumn) : 0, &approvals, trail});
        }
    };
    switch (listing) {
    case AppListing::OwnedBy:
        if (withDecisions)
            decisions.emplace(db.query(
                DECISIONS_SELECT("a.id") " AND a.applicant_id = ?" DECISIONS_ORDER("a.id"), orgId, key));
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.applicant_id = ? ORDER BY a.id DESC", orgId, key),
            decisions ? &*decisions : nullptr, Id, false);
        return rightUntil;
    case AppListing::WaitingAtPosition:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state IN (0, 1)"
                                 " AND a.waiting_position_id = ? AND a.applicant_id <> ? ORDER BY a.id",
                 orgId, key, leftOut),
            nullptr, Id, true);
        return rightUntil;
    case AppListing::AwaitingDispatch: {
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 2 ORDER BY a.id", orgId), nullptr, Id,
            true);
        // The rows and their decisions are of the same moment.
        const std::int64_t since = nowSeconds() - kRecentDispatchSeconds;
        if (withDecisions)
            decisions.emplace(db.query(
                DECISIONS_SELECT("a.updated_at") " AND a.updated_at >= ?" DECISIONS_ORDER("a.updated_at"),
                orgId, since));
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 3 AND a.updated_at >= ?"
                                 " ORDER BY a.updated_at DESC, a.id DESC",
                 orgId, since),
            decisions ? &*decisions : nullptr, UpdatedAt, false, true);
        return rightUntil;
    }
    case AppListing::DecidedBy:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.id IN"
                                 " (SELECT application_id FROM approvals WHERE approver_id = ?)"
                                 " ORDER BY (SELECT max(decided_at) FROM approvals"
                                 "  WHERE application_id = a.id AND approver_id = ?) DESC, a.id DESC",
                 orgId, key, key),
            nullptr, Id, false);
        return rightUntil;
    case AppListing::NotReturned:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 3 AND a.returned_at IS NULL"
                                 " ORDER BY a.end_at, a.id",
                 orgId),
            nullptr, Id, false);
        return rightUntil;
    case AppListing::DispatchedSince:
        // A car not back yet is still out, however long ago it was due.
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 3"
                                 " AND (a.end_at >= ? OR a.returned_at IS NULL OR a.returned_at >= ?)"
                                 " ORDER BY a.start_at, a.id",
                 orgId, key, key),
            nullptr, Id, false);
        return rightUntil;
    case AppListing::AwaitingDispatchSince:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 2 AND a.end_at >= ?"
                                 " ORDER BY a.start_at, a.id",
                 orgId, key),
            nullptr, Id, false);
        return rightUntil;
    }
    return rightUntil;
}

// Writes JSON text into a buffer from a given offset. The buffer is used
// as space (its size grows in blocks and never shrinks here), so that no byte
// goes through a growing string's checks or fill; size() is what was written.
class RowWriter {
public:
    RowWriter(std::string &buffer, std::size_t from) : out_(buffer), used_(from) { }
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;
    std::size_t size() const { return used_; }

    // A JSON string as writeJson quotes it: UTF-8 passed through, only quotes,
    // backslashes and control characters escaped.
    void string(std::string_view v) { commit(quoted(reserve(v.size() * 6 + 2), v)); }
    void number(std::int64_t n)
    {
        char *p = reserve(24);
        commit(std::to_chars(p, p + 24, n).ptr);
    }
    void raw(std::string_view v)
    {
        char *p = reserve(v.size());
        std::memcpy(p, v.data(), v.size());
        commit(p + v.size());
    }
    // key is the quoted name with its colon, as in "\"appid\":"; one
    // reservation for the whole member.
    template <std::size_t N> void member(const char (&key)[N], std::string_view text)
    {
        char *p = reserve(N - 1 + text.size() * 6 + 3);
        std::memcpy(p, key, N - 1);
        p = quoted(p + N - 1, text);
        *p++ = ',';
        commit(p);
    }
    template <std::size_t N> void member(const char (&key)[N], std::int64_t n)
    {
        char *p = reserve(N - 1 + 25);
        std::memcpy(p, key, N - 1);
        p = std::to_chars(p + N - 1, p + N - 1 + 24, n).ptr;
        *p++ = ',';
        commit(p);
    }
    // The decimal text of seconds as milliseconds, quoted, as millisText gives it.
    template <std::size_t N> void millisMember(const char (&key)[N], std::int64_t seconds)
    {
        char *p = reserve(N - 1 + 28);
        std::memcpy(p, key, N - 1);
        p += N - 1;
        *p++ = '"';
        p = std::to_chars(p, p + 24, seconds * 1000).ptr;
        *p++ = '"';
        *p++ = ',';
        commit(p);
    }
    // Replaces the last byte written (a row's trailing comma).
    void replaceLast(char c) { out_[used_ - 1] = c; }

private:
    // Writes v quoted at p, which has room for the worst case; returns the end.
    static char *quoted(char *p, std::string_view v)
    {
        *p++ = '"';
        const char *in = v.data();
        const char *const end = in + v.size();
        while (in != end) {
            // Runs of plain bytes are copied whole.
            const char *run = plainRun(in, end);
            std::memcpy(p, in, static_cast<std::size_t>(run - in));
            p += run - in;
            if (run == end)
                break;
            p = escape(p, static_cast<unsigned char>(*run));
            in = run + 1;
        }
        *p++ = '"';
        return p;
    }
    // The end of the bytes from in on that need no escape; eight at a time
    // while none of the eight does.
    static const char *plainRun(const char *in, const char *end)
    {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        while (end - in >= 8) {
            std::uint64_t x;
            std::memcpy(&x, in, 8);
            const std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
            // A byte below 0x20, or one equal to a quote or a backslash.
            const std::uint64_t special =
                ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
            if (special & highs)
                break;
            in += 8;
        }
        while (in != end && plain(*in))
            ++in;
        return in;
    }
    static bool plain(char ch)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c != '"' && c != '\\';
    }
    static char *escape(char *p, unsigned char c)
    {
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            static const char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
        }
        return p;
    }
    char *reserve(std::size_t n)
    {
        if (out_.size() < used_ + n) [[unlikely]]
            grow(n);
        return out_.data() + used_;
    }
    [[gnu::noinline]] void grow(std::size_t n) { out_.resize(std::max(out_.size() * 2, used_ + n + 4096)); }
    void commit(char *end) { used_ = static_cast<std::size_t>(end - out_.data()); }

    std::string &out_;
    std::size_t used_;
};

// One decision, its members in the order writeJson sorts them; the columns
// of APPROVALS_SELECT start at first.
void writeDecision(RowWriter &w, const Stmt &s, int first)
{
    w.raw("{");
    w.millisMember("\"date\":", s.int64(first + 4));
    w.member("\"desc\":", s.textView(first + 3));
    w.member("\"poName\":", s.textView(first));
    w.member("\"result\":", s.textView(first + 2));
    w.member("\"userName\":", s.textView(first + 1));
    w.replaceLast('}');
    w.raw(",");
}

// The decisions taken on the row's application, in the order they were taken.
void writeApprovals(RowWriter &w, Db &db, const ListingRow &r)
{
    const std::int64_t id = r.s.int64(Id);
    bool any = false;
    w.raw("[");
    if (DecisionRows *d = r.decisions) {
        // Decisions of rows the listing left out come first; then this row's.
        auto key = [&] { return d->s.int64(0); };
        auto app = [&] { return d->s.int64(1); };
        while (d->more && (key() > r.key || (key() == r.key && app() > id)))
            d->more = d->s.next();
        while (d->more && key() == r.key && app() == id) {
            writeDecision(w, d->s, 2);
            any = true;
            d->more = d->s.next();
        }
    } else {
        std::optional<Stmt> &s = *r.approvals;
        if (s) {
            s->reset();
            s->bind(1, id);
        } else {
            s.emplace(db.query(APPROVALS_SELECT, id));
        }
        while (s->next()) {
            writeDecision(w, *s, 0);
            any = true;
        }
    }
    if (any)
        w.replaceLast(']');
    else
        w.raw("]");
}

// One row's members, in the order writeJson sorts them.
void writeRow(RowWriter &w, Db &db, const ListingRow &r)
{
    const Stmt &s = r.s;
    const int state = s.integer(State);
    char date[32];
    w.raw("{");
    w.member("\"appAccomUser\":", s.textView(Companions));
    w.member("\"appCause\":", s.textView(Cause));
    w.member("\"appDate\":", formatLocalTime(s.int64(CreatedAt), date));
    w.member("\"appUser\":", r.applicant);
    w.member("\"appcarTypeName\":", r.carType);
    w.member("\"appdestinationName\":", r.destination);
    w.member("\"appdisMentName\":", r.department);
    w.millisMember("\"appendDate\":", s.int64(EndAt));
    w.member("\"appendMileage\":", s.textView(EndMileage));
    w.member("\"appid\":", s.int64(Id));
    w.member("\"appotherDesc\":", s.textView(Remark));
    if (state == Dispatched || r.trail) {
        w.raw("\"approvals\":");
        writeApprovals(w, db, r);
        w.raw(",");
    }
    w.millisMember("\"appstartDate\":", s.int64(StartAt));
    w.member("\"appstartMileage\":", s.textView(StartMileage));
    w.member("\"appstate\":", state);
    w.member("\"appstateName\":",
        state == Refused ? refusedStateName(s.text(RefusedBy), s.text(RefusalRemark))
                         : stateName(state, std::string(r.waitingPosition)));
    // Until a car is assigned, the applicant may take it back.
    w.raw(state == Submitted || state == InApproval || state == AwaitingDispatch ? "\"canWithdraw\":true,"
                                                                                 : "\"canWithdraw\":false,");
    if (state == Dispatched) {
        w.millisMember("\"disDate\":", s.int64(DispatchedAt));
        w.member("\"disDesc\":", s.textView(DispatchRemark));
        w.member("\"disDirver\":", s.textView(Driver));
        w.member("\"disNumber\":", r.plate);
        w.member("\"disTel\":", s.textView(DriverTel));
    }
    w.member("\"mpoid\":", s.int64(ApplicantId));
    if (state == Dispatched)
        w.member("\"orgName\":", r.orgName);
    w.replaceLast('}');
}

// Returns what eachListingRow returns.
std::int64_t writeList(RowWriter &w, Db &db, AppListing listing, int orgId, int key, int leftOut)
{
    w.raw("[");
    bool any = false;
    // In one query on PostgreSQL, where each costs a round trip; SQLite
    // answers one per row sooner than it scans the listing twice.
    const bool decisionsAtOnce = db.engine() == Engine::PostgreSQL;
    const std::int64_t rightUntil =
        eachListingRow(db, listing, orgId, key, leftOut, decisionsAtOnce, [&](const ListingRow &r) {
            writeRow(w, db, r);
            w.raw(",");
            any = true;
        });
    if (any)
        w.replaceLast(']');
    else
        w.raw("]");
    return rightUntil;
}
} // namespace

void writeApplications(std::string &out, Db &db, AppListing listing, int orgId, int key, int leftOut)
{
    RowWriter w(out, out.size());
    writeList(w, db, listing, orgId, key, leftOut);
    out.resize(w.size());
}

ListingCache::Made makeListingReply(Db &db, AppListing listing, int orgId, int key, int leftOut)
{
    // Each thread writes its listings into space it keeps, and the reply is
    // one copy of the result: a string grown row by row would copy a long
    // listing many times over, into fresh memory each time.
    thread_local std::string space;
    RowWriter w(space, 0);
    w.raw(R"({"backState":true,"emp":)");
    const std::int64_t rightUntil = writeList(w, db, listing, orgId, key, leftOut);
    w.raw(R"(,"result":"查询成功"})");
    ListingCache::Made made {std::string(space.data(), w.size()), rightUntil};
    // A rare huge listing does not keep its space for the thread's life.
    constexpr std::size_t kKeep = 16 << 20;
    if (space.size() > kKeep)
        std::string().swap(space);
    return made;
}

std::string listingReply(Db &db, AppListing listing, int orgId, int key, int leftOut)
{
    return makeListingReply(db, listing, orgId, key, leftOut).text;
}

std::string listingReply(Db &db, ListingCache *cache, AppListing listing, int orgId, int key, int leftOut)
{
    if (!cache)
        return listingReply(db, listing, orgId, key, leftOut);
    return cache->reply(db, {static_cast<int>(listing), orgId, key, leftOut}, nowSeconds(),
        [&] { return makeListingReply(db, listing, orgId, key, leftOut); });
}

AppCore requireApplication(Db &db, int orgId, int appId)
{
    auto s = db.query("SELECT id, applicant_id, state, waiting_position_id, start_at, end_at"
                      " FROM applications WHERE id = ? AND org_id = ?",
        appId, orgId);
    if (!s.next())
        refuse("申请不存在，请刷新列表");
    return AppCore {
        s.integer(0), s.integer(1), s.integer(2), s.isNull(3) ? 0 : s.integer(3), s.int64(4), s.int64(5)};
}

} // namespace autopool
