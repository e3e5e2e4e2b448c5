/*
 * Builds the JSON bodies of the apply, read-over, dispatch and withdraw actions, and reads the
 * dispatcher's car list together with the dispatches each car already has. The apply, read-over
 * and dispatch bodies carry the record's block through WriteApplicationBlock; what differs is
 * which ids are added and how they are spelled. Clash tests a proposed window against one car's
 * listed uses.
 */
#include "FormRequests.h"

#include "ApplicationBlock.h"
#include "ApplicationRecord.h"
#include "Timestamps.h"
#include "app/CurrentUser.h"
#include "net/JsonRead.h"

namespace formrequests {

namespace {
Json::Value Integer(int32_t n)
{
    // Narrowing to Json::Int keeps the value a signed JSON integer.
    return Json::Value(static_cast<Json::Int>(n));
}
Json::Value Text(const QString &s)
{
    return Json::Value(s.toStdString());
}
} // namespace

const char *ApplySubmitAction(ApplyFormMode mode)
{
    return mode == ApplyFormMode::Modify ? "updateEmpploy" : "empSubmit";
}

Json::Value ApplySubmitMembers(const ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user)
{
    Json::Value m(Json::objectValue);
    // Only a change sends appid and appstate; a new application sends neither.
    if (mode == ApplyFormMode::Modify) {
        m["appid"] = Integer(record.appid);
        m["appstate"] = Integer(record.appstate);
    }
    m["mpoid"] = Integer(user.mpoid());
    m["power"] = Integer(user.power());
    WriteApplicationBlock(record, m);
    // The start mileage goes as text, after the block.
    m["appstartMileage"] = Text(record.appstartMileage);
    return m;
}

Json::Value ReadOverMembers(
    const ApplicationRecord &record, const CurrentUser &user, const Decision &decision, int32_t now)
{
    Json::Value m(Json::objectValue);
    m["appid"] = Integer(record.appid);
    // The record's applicant, not the approver; the approver goes as readOverUserId.
    m["mpoid"] = Integer(record.mpoid);
    WriteApplicationBlock(record, m);
    m["power"] = Integer(user.power());
    m["readOverUserId"] = Integer(user.mpoid());
    m["readOverResult"] = Text(decision.result);
    m["readOverDesc"] = Text(decision.remark);
    // now is in seconds, the same unit as the record's other times.
    m["readOverDate"] = Integer(now);
    return m;
}

Json::Value DispatchMembers(
    const ApplicationRecord &record, const CurrentUser &user, const Dispatch &dispatch)
{
    Json::Value m(Json::objectValue);
    m["appId"] = Integer(record.appid); // this action spells it "appId"
    m["mpoid"] = Integer(record.mpoid);
    WriteApplicationBlock(record, m);
    m["power"] = Integer(user.power());
    m["disNumber"] = Text(dispatch.carNumber);
    m["disDirver"] = Text(dispatch.driver);
    m["disTel"] = Text(dispatch.telephone);
    m["disDesc"] = Text(dispatch.remark);
    m["disDate"] = Integer(dispatch.date);
    return m;
}

Json::Value WithdrawMembers(const ApplicationRecord &record, const CurrentUser &user)
{
    Json::Value m(Json::objectValue);
    m["appid"] = Integer(record.appid);
    // Here mpoid is the current user, unlike the read-over and dispatch bodies, which send the
    // record's applicant.
    m["mpoid"] = Integer(user.mpoid());
    return m;
}

QList<CarListEntry> ReadCarList(const Json::Value &emp)
{
    QList<CarListEntry> cars;
    const unsigned count = emp.isArray() ? emp.size() : 0;
    for (unsigned i = 0; i < count; ++i) {
        const Json::Value &element = net::json::Element(emp, i);
        if (!net::json::HasMembers(element))
            continue;
        CarListEntry car;
        car.busNumber = QString::fromStdString(net::json::Text(element, "busNumber"));
        car.busid = net::json::Int(element, "busid");
        car.carType = QString::fromStdString(net::json::Text(element, "carTypeName"));
        const Json::Value &uses = net::json::Member(element, "dispatches");
        // usesKnown tells a reply with no dispatches array apart from one with an empty array;
        // only the first leaves it false and uses empty.
        car.usesKnown = uses.isArray();
        for (unsigned u = 0; car.usesKnown && u < uses.size(); ++u) {
            const Json::Value &use = net::json::Element(uses, u);
            // Non-object uses are skipped; the window's ends are converted from millisecond text.
            if (!use.isObject())
                continue;
            car.uses.append(
                {net::json::Int(use, "appid"), QString::fromStdString(net::json::Text(use, "appUser")),
                    timestamps::FromMillisText(net::json::Text(use, "appstartDate")),
                    timestamps::FromMillisText(net::json::Text(use, "appendDate"))});
        }
        cars << car;
    }
    return cars;
}

const CarUse *Clash(const CarListEntry &car, int32_t start, int32_t end, int32_t appid)
{
    // Overlap counts both ends: a use 100..200 clashes with 200..300, since 100 <= 300 and 200 >=
    // 200, but not with 201..300. A use with the same appid is ignored, so an application's own
    // dispatch never counts.
    for (const CarUse &use : car.uses)
        if (use.appid != appid && use.start <= end && use.end >= start)
            return &use;
    // Also null when uses is empty, as it is whenever usesKnown is false.
    return nullptr;
}

} // namespace formrequests
