/*
 * Builds the users and application records the page tests start from. MakeUser turns a LoginReply
 * into the JSON object a login reply holds, and lets CurrentUser fill itself from that object,
 * with the fake server's host as its server. MakeAdmin only adjusts a LoginReply before handing it
 * to MakeUser. MakeRecord sets the fields of a waiting application. MakeDispatchedRecord starts
 * from it and adds the approval trail and the dispatch details.
 */
#include "Makers.h"

#include <json/value.h>

CurrentUser MakeUser(const FakeServer &server, const LoginReply &login)
{
    Json::Value reply(Json::objectValue);
    reply["name"] = login.name;
    reply["count"] = login.count;
    reply["power"] = login.power;
    reply["mpoid"] = login.mpoid;
    reply["poName"] = login.poName;
    reply["flows"] = login.flows;
    reply["gpsid"] = login.gpsid;
    // The actions member is left out altogether when the list is empty, instead of being sent as
    // an empty array, so FillFromLogin sees a reply without it.
    if (!login.actions.empty()) {
        Json::Value &actions = reply["actions"] = Json::Value(Json::arrayValue);
        for (const std::string &action : login.actions)
            actions.append(action);
    }
    CurrentUser user;
    user.SetServer(QString::fromStdString(server.host()));
    user.FillFromLogin(reply);
    return user;
}

CurrentUser MakeAdmin(
    const FakeServer &server, int power, const std::string &flows, const std::vector<std::string> &actions)
{
    // The arguments are name, power, mpoid and poName: power defaults to -1 instead of the
    // dispatcher's 3, and mpoid is 1.
    LoginReply login("管理员", power, 1, "系统管理员");
    login.flows = flows;
    login.actions = actions;
    return MakeUser(server, login);
}

ApplicationRecord MakeRecord()
{
    ApplicationRecord r;
    r.appid = 41;
    r.mpoid = 9;
    r.appUser = QStringLiteral("王五");
    r.appstate = 0;
    r.appstateName = QStringLiteral("待审批");
    r.appDate = QStringLiteral("2015-01-01 09:30:00");
    r.appCause = QStringLiteral("开会");
    r.appdisMentName = QStringLiteral("财务科");
    r.appcarTypeName = QStringLiteral("商务车");
    r.appdestinationName = QStringLiteral("机场");
    // Unix seconds; appendDate lies 14400 seconds, that is four hours, later.
    r.appstartDate = 1420070400; // 2015-01-01 08:00:00 here
    r.appendDate = 1420084800;
    r.appstartMileage = QStringLiteral("1200");
    r.appendMileage = QStringLiteral("1288");
    r.appAccomUser = QStringLiteral("李四");
    r.appotherDesc = QStringLiteral("带材料");
    return r;
}

ApplicationRecord MakeDispatchedRecord()
{
    ApplicationRecord r = MakeRecord();
    // State 3 with its name marks the record as dispatched, and withdrawal is set to NotAllowed.
    r.appstate = 3;
    r.appstateName = QStringLiteral("已派车");
    r.withdrawal = Withdrawal::NotAllowed;
    // r.trail points at this shared trail, and d->approvals is assigned from the same two
    // decisions.
    auto trail = std::make_shared<ApprovalTrail>(
        ApprovalTrail {{QStringLiteral("科长"), QStringLiteral("李四"), QStringLiteral("同意"),
                           QStringLiteral("尽快"), 1420071000},
            {QStringLiteral("处长"), QStringLiteral("赵六"), QStringLiteral("同意"), QString(), 1420072000}});
    auto d = std::make_shared<DispatchDetails>();
    d->organisation = QStringLiteral("示范市机关事务管理局");
    d->carNumber = QStringLiteral("京B00001");
    d->driver = QStringLiteral("陈师傅");
    d->telephone = QStringLiteral("13900000000");
    // The remark contains a literal HTML tag.
    d->remark = QStringLiteral("走东门<b>");
    // 3600 seconds after appstartDate.
    d->date = 1420074000; // 2015-01-01 09:00:00 here
    d->approvals = *trail;
    r.trail = trail;
    r.dispatch = d;
    return r;
}
