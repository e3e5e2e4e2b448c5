#include "ApplicationRecords.h"

#include "Timestamps.h"
#include "net/ActionClient.h"
#include "net/JsonRead.h"

using net::json::Int;
using net::json::Text;

namespace {

QString text(const Json::Value &object, const char *name)
{
    return QString::fromStdString(Text(object, name));
}

std::shared_ptr<const DispatchDetails> readDispatch(const Json::Value &object)
{
    if (Text(object, "disNumber").empty())
        return nullptr;
    auto d = std::make_shared<DispatchDetails>();
    d->organisation = text(object, "orgName");
    d->carNumber = text(object, "disNumber");
    d->driver = text(object, "disDirver");
    d->telephone = text(object, "disTel");
    d->remark = text(object, "disDesc");
    d->date = timestamps::FromMillisText(Text(object, "disDate"));
    const Json::Value &steps = net::json::Member(object, "approvals");
    for (unsigned i = 0; steps.isArray() && i < steps.size(); ++i) {
        const Json::Value &step = net::json::Element(steps, i);
        if (!step.isObject())
            continue;
        d->approvals.append({text(step, "poName"), text(step, "userName"), text(step, "result"),
            text(step, "desc"), timestamps::FromMillisText(Text(step, "date"))});
    }
    return d;
}

} // namespace

ApplicationRecord ReadApplicationRecord(const Json::Value &object)
{
    ApplicationRecord r;
    r.appid = Int(object, "appid");
    r.mpoid = Int(object, "mpoid");
    r.appUser = text(object, "appUser");
    r.appstate = Int(object, "appstate");
    r.appstateName = text(object, "appstateName");
    r.appDate = text(object, "appDate");
    r.appCause = text(object, "appCause");
    r.appdisMentName = text(object, "appdisMentName");
    r.appcarTypeName = text(object, "appcarTypeName");
    r.appdestinationName = text(object, "appdestinationName");
    r.appstartDate = timestamps::FromMillisText(Text(object, "appstartDate"));
    r.appendDate = timestamps::FromMillisText(Text(object, "appendDate"));
    r.appstartMileage = text(object, "appstartMileage");
    r.appendMileage = text(object, "appendMileage");
    r.appAccomUser = text(object, "appAccomUser");
    r.appotherDesc = text(object, "appotherDesc");
    r.dispatch = readDispatch(object);
    return r;
}

ApplicationList ReadApplicationRecords(const Json::Value &array)
{
    ApplicationList records;
    if (!array.isArray())
        return records;
    records.reserve(static_cast<qsizetype>(array.size()));
    for (const Json::Value &element : array) {
        // An array element would have members too, but it is no application.
        if (element.isObject() && element.size() > 0)
            records.append(ReadApplicationRecord(element));
    }
    return records;
}

QStringList ParseApplicationRecords(const std::string &text, ApplicationList &records)
{
    if (text.empty())
        return {};
    Json::Value root;
    if (!net::json::Parse(text, root))
        return {net::msg::BadFormat};
    records = ReadApplicationRecords(root);
    return {};
}
