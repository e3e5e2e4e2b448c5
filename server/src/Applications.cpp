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
        app["approvals"] = approvalsOf(db, s.integer(0));
    }
    return app;
}
} // namespace

Json::Value listApplications(Db& db, AppListing listing, int orgId, int key)
{
    Json::Value list(Json::arrayValue);
    auto fill = [&](Stmt s) {
        while (s.next()) list.append(rowToJson(db, s));
    };
    switch (listing) {
    case AppListing::OwnedBy:
        fill(db.query(APP_SELECT " WHERE a.org_id = ? AND a.applicant_id = ? ORDER BY a.id DESC",
                      orgId, key));
        break;
    case AppListing::WaitingAtPosition:
        fill(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state IN (0, 1)"
                                 " AND a.waiting_position_id = ? ORDER BY a.id",
                      orgId, key));
        break;
    case AppListing::AwaitingDispatch:
        fill(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 2 ORDER BY a.id", orgId));
        // Then the recent dispatches, so that their sheets can still be printed.
        fill(db.query(APP_SELECT " WHERE a.org_id = ? AND a.state = 3 AND a.updated_at >= ?"
                                 " ORDER BY a.updated_at DESC, a.id DESC",
                      orgId, nowSeconds() - kRecentDispatchSeconds));
        break;
    }
    return list;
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
