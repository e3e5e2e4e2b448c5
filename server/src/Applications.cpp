#include "Applications.h"

#include "Directory.h"
#include "Request.h"
#include "Text.h"

namespace autopool {

namespace {
#define APP_SELECT                                                                          \
    "SELECT a.id, a.applicant_id, u.name, a.state, wp.name, a.created_at, a.cause, d.name," \
    " ct.name, ds.name, a.start_at, a.end_at, a.start_mileage, a.end_mileage,"              \
    " a.companions, a.remark,"                                                              \
    " (SELECT p.name FROM approvals ap JOIN positions p ON p.id = ap.position_id"           \
    "   WHERE ap.application_id = a.id AND ap.decision = '不同意' LIMIT 1),"                \
    " v.plate, a.driver, a.driver_tel, a.dispatch_remark, a.dispatched_at"                  \
    " FROM applications a JOIN users u ON u.id = a.applicant_id"                            \
    " JOIN departments d ON d.id = a.department_id"                                         \
    " JOIN car_types ct ON ct.id = a.car_type_id"                                           \
    " JOIN destinations ds ON ds.id = a.destination_id"                                     \
    " LEFT JOIN positions wp ON wp.id = a.waiting_position_id"                              \
    " LEFT JOIN vehicles v ON v.id = a.vehicle_id"

Json::Value rowToJson(const Stmt& s)
{
    Json::Value app(Json::objectValue);
    int state = s.integer(3);
    app["appid"] = s.integer(0);
    app["mpoid"] = s.integer(1);
    app["appUser"] = s.text(2);
    app["appstate"] = state;
    app["appstateName"] = stateName(state, state == Refused ? s.text(16) : s.text(4));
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
    }
    return app;
}


Stmt queryListing(Db& db, AppListing listing, int orgId, int key)
{
    switch (listing) {
    case AppListing::OwnedBy:
        return db.query(APP_SELECT " WHERE a.org_id = ? AND a.applicant_id = ? ORDER BY a.id DESC",
                        orgId, key);
    case AppListing::WaitingAtPosition:
        return db.query(APP_SELECT " WHERE a.org_id = ? AND a.state IN (0, 1)"
                                   " AND a.waiting_position_id = ? ORDER BY a.id",
                        orgId, key);
    case AppListing::AwaitingDispatch: break;
    }
    return db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 2 ORDER BY a.id", orgId);
}

// A JSON string as writeJson quotes it: UTF-8 passed through, only quotes,
// backslashes and control characters escaped.
void putString(std::string& out, std::string_view v)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(v.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(v.data() + plain, v.size() - plain);
    out += '"';
}

void putName(std::string& out, const char* name)
{
    out += '"';
    out += name;
    out += "\":";
}

void putMember(std::string& out, const char* name, std::string_view text)
{
    putName(out, name);
    putString(out, text);
    out += ',';
}

void putMember(std::string& out, const char* name, std::int64_t n)
{
    putName(out, name);
    out += std::to_string(n);
    out += ',';
}

// The members of rowToJson, in the order writeJson sorts them.
void writeRow(std::string& out, const Stmt& s)
{
    const int state = s.integer(3);
    out += '{';
    putMember(out, "appAccomUser", s.textView(14));
    putMember(out, "appCause", s.textView(6));
    putMember(out, "appDate", formatLocalTime(s.int64(5)));
    putMember(out, "appUser", s.textView(2));
    putMember(out, "appcarTypeName", s.textView(8));
    putMember(out, "appdestinationName", s.textView(9));
    putMember(out, "appdisMentName", s.textView(7));
    putMember(out, "appendDate", millisText(s.int64(11)));
    putMember(out, "appendMileage", s.textView(13));
    putMember(out, "appid", s.integer(0));
    putMember(out, "appotherDesc", s.textView(15));
    putMember(out, "appstartDate", millisText(s.int64(10)));
    putMember(out, "appstartMileage", s.textView(12));
    putMember(out, "appstate", state);
    putMember(out, "appstateName", stateName(state, state == Refused ? s.text(16) : s.text(4)));
    if (state == Dispatched) {
        putMember(out, "disDate", millisText(s.int64(21)));
        putMember(out, "disDesc", s.textView(20));
        putMember(out, "disDirver", s.textView(18));
        putMember(out, "disNumber", s.textView(17));
        putMember(out, "disTel", s.textView(19));
    }
    putMember(out, "mpoid", s.integer(1));
    out.back() = '}';
}
} // namespace

Json::Value listApplications(Db& db, AppListing listing, int orgId, int key)
{
    Json::Value list(Json::arrayValue);
    Stmt s = queryListing(db, listing, orgId, key);
    while (s.next()) list.append(rowToJson(s));
    return list;
}

void writeApplications(std::string& out, Db& db, AppListing listing, int orgId, int key)
{
    Stmt s = queryListing(db, listing, orgId, key);
    out += '[';
    bool any = false;
    while (s.next()) {
        writeRow(out, s);
        out += ',';
        any = true;
    }
    if (any) out.back() = ']';
    else out += ']';
}

std::string listingReply(Db& db, AppListing listing, int orgId, int key)
{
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
    if (!s.next()) refuse("申请不存在，请刷新列表");
    return AppCore{s.integer(0), s.integer(1), s.integer(2),
                   s.isNull(3) ? 0 : s.integer(3), s.int64(4), s.int64(5)};
}

} // namespace autopool
