/*
 * Builds the application listings the server returns, in two forms: listApplications turns each
 * row into a jsoncpp value, while writeApplications streams the same members straight into a
 * string through RowWriter, and listingReply wraps that array in the reply envelope. Both read
 * rows through eachListingRow, which picks the queries for a listing, and both read columns by the
 * fixed positions APP_SELECT defines. A dispatched application's row also pulls its approval
 * history through a second query, which runs while the listing statement is still stepping.
 * requireApplication loads the few columns an action needs, scoped to one org.
 */
#include "Applications.h"

#include "Directory.h"
#include "Request.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace autopool {

namespace {
// Column positions that rowToJson and writeRow read: 0 id, 1 applicant, 2 applicant name, 3 state,
// 4 waiting position, 5 created, 6 cause, 7 department, 8 car type, 9 destination, 10–11
// start/end, 12–13 mileages, 14 companions, 15 remark, 16 refusing position, 17 plate, 18–19
// driver and phone, 20 dispatch remark, 21 dispatch time, 22 refusal remark, 23 org. LEFT JOINs
// keep rows lacking a waiting position or vehicle; the subqueries take one current approval with
// that decision.
#define APP_SELECT                                                                          \
    "SELECT a.id, a.applicant_id, u.name, a.state, wp.name, a.created_at, a.cause, d.name," \
    " ct.name, ds.name, a.start_at, a.end_at, a.start_mileage, a.end_mileage,"              \
    " a.companions, a.remark,"                                                              \
    " (SELECT p.name FROM approvals ap JOIN positions p ON p.id = ap.position_id"           \
    "   WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0"     \
    "   LIMIT 1),"                                                                          \
    " v.plate, a.driver, a.driver_tel, a.dispatch_remark, a.dispatched_at,"                 \
    " (SELECT ap.remark FROM approvals ap"                                                  \
    "   WHERE ap.application_id = a.id AND ap.decision = '不同意' AND ap.superseded = 0"     \
    "   LIMIT 1),"                                                                          \
    " o.name"                                                                               \
    " FROM applications a JOIN users u ON u.id = a.applicant_id"                            \
    " JOIN orgs o ON o.id = a.org_id"                                                       \
    " JOIN departments d ON d.id = a.department_id"                                         \
    " JOIN car_types ct ON ct.id = a.car_type_id"                                           \
    " JOIN destinations ds ON ds.id = a.destination_id"                                     \
    " LEFT JOIN positions wp ON wp.id = a.waiting_position_id"                              \
    " LEFT JOIN vehicles v ON v.id = a.vehicle_id"

// The decisions taken on one application, in the order they were taken.
Json::Value approvalsOf(Db& db, int appId)
{
    Json::Value list(Json::arrayValue);
    // Ordering by id after decided_at keeps equal decision times in insertion order.
    auto s = db.query("SELECT p.name, u.name, ap.decision, ap.remark, ap.decided_at"
                      " FROM approvals ap JOIN positions p ON p.id = ap.position_id"
                      " JOIN users u ON u.id = ap.approver_id"
                      " WHERE ap.application_id = ? ORDER BY ap.decided_at, ap.id",
                      appId);
    while (s.next()) {
        Json::Value step(Json::objectValue);
        step["poName"] = s.text(0);
        step["userName"] = s.text(1);
        step["result"] = s.text(2);
        step["desc"] = s.text(3);
        step["date"] = millisText(s.int64(4));
        list.append(step);
    }
    return list;
}

// The state decides the shape: dispatch members, org name and approvals appear only for
// Dispatched, and Refused takes its state name from the refusing position and remark columns
// instead of the waiting position.
Json::Value rowToJson(Db& db, const Stmt& s)
{
    Json::Value app(Json::objectValue);
    int state = s.integer(3);
    app["appid"] = s.integer(0);
    app["mpoid"] = s.integer(1);
    app["appUser"] = s.text(2);
    app["appstate"] = state;
    app["appstateName"] =
        state == Refused ? refusedStateName(s.text(16), s.text(22)) : stateName(state, s.text(4));
    app["appDate"] = formatLocalTime(s.int64(5));
    app["appCause"] = s.text(6);
    app["appdisMentName"] = s.text(7);
    app["appcarTypeName"] = s.text(8);
    app["appdestinationName"] = s.text(9);
    app["appstartDate"] = millisText(s.int64(10));
    app["appendDate"] = millisText(s.int64(11));
    app["appstartMileage"] = s.text(12);
    app["appendMileage"] = s.text(13);
    app["appAccomUser"] = s.text(14);
    app["appotherDesc"] = s.text(15);
    if (state == Dispatched) {
        app["disNumber"] = s.text(17);
        app["disDirver"] = s.text(18);
        app["disTel"] = s.text(19);
        app["disDesc"] = s.text(20);
        app["disDate"] = millisText(s.int64(21));
        // What the dispatch sheet prints besides the application itself.
        app["orgName"] = s.text(23);
        // A nested query on the same connection while s still holds its row; its SQL text differs,
        // so it gets its own cached statement.
        app["approvals"] = approvalsOf(db, s.integer(0));
    }
    return app;
}

// Runs a listing's queries and hands each row to f. The dispatcher's list
// ends with the recent dispatches, so that their sheets can still be printed.
template <typename F>
void eachListingRow(Db& db, AppListing listing, int orgId, int key, F f)
{
    // each takes the Stmt by value, so each statement returns to the cache once its rows are
    // consumed, before the listing's next query runs.
    auto each = [&f](Stmt s) {
        while (s.next()) f(s);
    };
    switch (listing) {
    case AppListing::OwnedBy:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.applicant_id = ? ORDER BY a.id DESC",
                      orgId, key));
        return;
    case AppListing::WaitingAtPosition:
        // Only states 0 and 1 wait at a position, oldest id first.
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state IN (0, 1)"
                                 " AND a.waiting_position_id = ? ORDER BY a.id",
                      orgId, key));
        return;
    case AppListing::AwaitingDispatch:
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 2 ORDER BY a.id", orgId));
        // State 3 rows updated within kRecentDispatchSeconds, newest first, follow all state 2
        // rows.
        each(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 3 AND a.updated_at >= ?"
                                 " ORDER BY a.updated_at DESC, a.id DESC",
                      orgId, nowSeconds() - kRecentDispatchSeconds));
        return;
    }
}

// Writes a row's text into a region sized for the worst case, so that no
// byte goes through a growing string's checks.
class RowWriter {
public:
    // Holds a reference, so the string must outlive the writer; between calls out's size is always
    // the committed length.
    explicit RowWriter(std::string& out) : out_(out) {}

    // A JSON string as writeJson quotes it: UTF-8 passed through, only quotes,
    // backslashes and control characters escaped.
    void string(std::string_view v)
    {
        char* p = reserve(v.size() * 6 + 2);
        *p++ = '"';
        for (const char ch : v) {
            const unsigned char c = static_cast<unsigned char>(ch);
            // Bytes 0x80 and above pass unchanged, so multi-byte UTF-8 sequences are copied
            // intact.
            if (c >= 0x20 && c != '"' && c != '\\') {
                *p++ = ch;
                continue;
            }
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
        }
        *p++ = '"';
        commit(p);
    }
    void number(std::int64_t n)
    {
        // 24 bytes hold any int64 in decimal: at most 19 digits and a sign.
        char* p = reserve(24);
        p = std::to_chars(p, p + 24, n).ptr;
        commit(p);
    }
    void raw(std::string_view v)
    {
        char* p = reserve(v.size());
        std::memcpy(p, v.data(), v.size());
        commit(p + v.size());
    }
    // key is the quoted name with its colon, as in "\"appid\":".
    template <std::size_t N>
    void member(const char (&key)[N], std::string_view text)
    {
        // N - 1 drops the literal's terminating NUL.
        raw({key, N - 1});
        string(text);
        // Every member ends with a comma; the caller turns the last one into a closing bracket.
        raw(",");
    }
    template <std::size_t N>
    void member(const char (&key)[N], std::int64_t n)
    {
        raw({key, N - 1});
        number(n);
        raw(",");
    }
    // Replaces the last byte written (a row's trailing comma).
    void replaceLast(char c) { out_.back() = c; }

private:
    // Grows capacity at least twofold, so appending many rows stays amortised linear, then resizes
    // so the region can be written; the returned pointer holds only until the next reserve.
    char* reserve(std::size_t n)
    {
        used_ = out_.size();
        if (out_.capacity() < used_ + n) out_.reserve(std::max(out_.capacity() * 2, used_ + n));
        out_.resize(used_ + n);
        return out_.data() + used_;
    }
    // end must point into the region reserve returned; anything past it is dropped.
    void commit(char* end) { out_.resize(static_cast<std::size_t>(end - out_.data())); }

    std::string& out_;
    std::size_t used_ = 0;
};

// Writes seconds × 1000 into the caller's buffer (90 gives "90000"); the view aliases buf, so it
// must be written out before buf is reused.
std::string_view millis(char (&buf)[24], std::int64_t seconds)
{
    return {buf, static_cast<std::size_t>(std::to_chars(buf, buf + 24, seconds * 1000).ptr - buf)};
}

// The members of rowToJson, in the order writeJson sorts them.
void writeRow(RowWriter& w, Db& db, const Stmt& s)
{
    // A member added to rowToJson must be added here at its sorted place too: uppercase sorts
    // before lowercase, so appAccomUser comes first and approvals falls between appotherDesc and
    // appstartDate.
    const int state = s.integer(3);
    // One buffer serves every millis call; each member copies its view before the next call
    // overwrites it.
    char buf[24];
    w.raw("{");
    w.member("\"appAccomUser\":", s.textView(14));
    w.member("\"appCause\":", s.textView(6));
    w.member("\"appDate\":", formatLocalTime(s.int64(5)));
    w.member("\"appUser\":", s.textView(2));
    w.member("\"appcarTypeName\":", s.textView(8));
    w.member("\"appdestinationName\":", s.textView(9));
    w.member("\"appdisMentName\":", s.textView(7));
    w.member("\"appendDate\":", millis(buf, s.int64(11)));
    w.member("\"appendMileage\":", s.textView(13));
    w.member("\"appid\":", s.integer(0));
    w.member("\"appotherDesc\":", s.textView(15));
    if (state == Dispatched) {
        w.raw("\"approvals\":");
        // Approvals go through jsoncpp and writeJson and are then copied in raw.
        w.raw(writeJson(approvalsOf(db, s.integer(0))));
        w.raw(",");
    }
    w.member("\"appstartDate\":", millis(buf, s.int64(10)));
    w.member("\"appstartMileage\":", s.textView(12));
    w.member("\"appstate\":", state);
    w.member("\"appstateName\":",
             state == Refused ? refusedStateName(s.text(16), s.text(22)) : stateName(state, s.text(4)));
    if (state == Dispatched) {
        w.member("\"disDate\":", millis(buf, s.int64(21)));
        w.member("\"disDesc\":", s.textView(20));
        w.member("\"disDirver\":", s.textView(18));
        w.member("\"disNumber\":", s.textView(17));
        w.member("\"disTel\":", s.textView(19));
    }
    w.member("\"mpoid\":", s.integer(1));
    if (state == Dispatched) w.member("\"orgName\":", s.textView(23));
    // Turns the comma after the last member into the closing brace; the unconditional members
    // guarantee there is one.
    w.replaceLast('}');
}
} // namespace

Json::Value listApplications(Db& db, AppListing listing, int orgId, int key)
{
    Json::Value list(Json::arrayValue);
    // rowToJson takes db as well so dispatched rows can load their approvals.
    eachListingRow(db, listing, orgId, key, [&](const Stmt& s) { list.append(rowToJson(db, s)); });
    return list;
}

void writeApplications(std::string& out, Db& db, AppListing listing, int orgId, int key)
{
    RowWriter w(out);
    w.raw("[");
    bool any = false;
    eachListingRow(db, listing, orgId, key, [&](const Stmt& s) {
        writeRow(w, db, s);
        w.raw(",");
        any = true;
    });
    // With no rows "[" plus "]" gives []; otherwise the comma after the last row becomes the
    // closing bracket.
    if (any) w.replaceLast(']');
    else w.raw("]");
}

std::string listingReply(Db& db, AppListing listing, int orgId, int key)
{
    // The array is spliced between fixed envelope text whose keys are in the same sorted order.
    std::string out = R"({"backState":true,"emp":)";
    writeApplications(out, db, listing, orgId, key);
    out += R"(,"result":"查询成功"})";
    return out;
}

AppCore requireApplication(Db& db, int orgId, int appId)
{
    auto s = db.query("SELECT id, applicant_id, state, waiting_position_id, start_at, end_at"
                      " FROM applications WHERE id = ? AND org_id = ?",
                      appId, orgId);
    // Filtering by org_id too makes another org's application look just like a missing one.
    if (!s.next()) refuse("申请不存在，请刷新列表");
    // A NULL waiting position comes back as 0.
    return AppCore{s.integer(0), s.integer(1), s.integer(2),
                   s.isNull(3) ? 0 : s.integer(3), s.int64(4), s.int64(5)};
}

} // namespace autopool
