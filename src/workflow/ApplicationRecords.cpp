#include "ApplicationRecords.h"

#include "Timestamps.h"
#include "net/ActionClient.h"
#include "net/JsonRead.h"

#include <QHash>

#include <malloc.h>

#include <unordered_map>

using net::json::Int;
using net::json::Text;

namespace {

// The texts of a list repeat from row to row (names, states, places, dates):
// each distinct text is kept once and shared by every record that shows it.
class TextPool {
public:
    QString operator()(const std::string &utf8)
    {
        if (utf8.empty())
            return {};
        auto [it, added] = m_texts.try_emplace(utf8);
        if (added)
            it->second = QString::fromStdString(utf8);
        return it->second;
    }

private:
    std::unordered_map<std::string, QString> m_texts;
};

// Without a pool, every text is its own copy.
QString text(const Json::Value &object, const char *name, TextPool *pool)
{
    const std::string utf8 = Text(object, name);
    return pool ? (*pool)(utf8) : QString::fromStdString(utf8);
}

// The "approvals" member; null when the reply has none.
std::shared_ptr<const ApprovalTrail> readTrail(const Json::Value &object)
{
    const Json::Value &steps = net::json::Member(object, "approvals");
    if (!steps.isArray())
        return nullptr;
    auto trail = std::make_shared<ApprovalTrail>();
    for (unsigned i = 0; i < steps.size(); ++i) {
        const Json::Value &step = net::json::Element(steps, i);
        if (!step.isObject())
            continue;
        trail->append(
            {text(step, "poName", nullptr), text(step, "userName", nullptr), text(step, "result", nullptr),
                text(step, "desc", nullptr), timestamps::FromMillisText(Text(step, "date"))});
    }
    return trail;
}

std::shared_ptr<const DispatchDetails> readDispatch(const Json::Value &object, const ApprovalTrail *trail)
{
    if (Text(object, "disNumber").empty())
        return nullptr;
    auto d = std::make_shared<DispatchDetails>();
    d->organisation = text(object, "orgName", nullptr);
    d->carNumber = text(object, "disNumber", nullptr);
    d->driver = text(object, "disDirver", nullptr);
    d->telephone = text(object, "disTel", nullptr);
    d->remark = text(object, "disDesc", nullptr);
    d->date = timestamps::FromMillisText(Text(object, "disDate"));
    if (trail)
        d->approvals = *trail; // shared, not copied
    return d;
}

ApplicationRecord readRecord(const Json::Value &object, TextPool *pool)
{
    ApplicationRecord r;
    r.appid = Int(object, "appid");
    r.mpoid = Int(object, "mpoid");
    r.appUser = text(object, "appUser", pool);
    r.appstate = Int(object, "appstate");
    r.appstateName = text(object, "appstateName", pool);
    r.appDate = text(object, "appDate", pool);
    r.appCause = text(object, "appCause", pool);
    r.appdisMentName = text(object, "appdisMentName", pool);
    r.appcarTypeName = text(object, "appcarTypeName", pool);
    r.appdestinationName = text(object, "appdestinationName", pool);
    r.appstartDate = timestamps::FromMillisText(Text(object, "appstartDate"));
    r.appendDate = timestamps::FromMillisText(Text(object, "appendDate"));
    r.appstartMileage = text(object, "appstartMileage", pool);
    r.appendMileage = text(object, "appendMileage", pool);
    r.appAccomUser = text(object, "appAccomUser", pool);
    r.appotherDesc = text(object, "appotherDesc", pool);
    r.trail = readTrail(object);
    r.dispatch = readDispatch(object, r.trail.get());
    const Json::Value &withdraw = net::json::Member(object, "canWithdraw");
    if (!withdraw.isNull())
        r.withdrawal = net::json::Truth(withdraw) ? Withdrawal::Allowed : Withdrawal::NotAllowed;
    return r;
}

// A fresh copy of each distinct text of records, in one sweep, shared as
// before.
ApplicationList copyTexts(const ApplicationList &records)
{
    QHash<const void *, QString> copies;
    const auto fresh = [&copies](const QString &old) -> QString {
        if (old.isEmpty())
            return {};
        auto it = copies.find(old.constData());
        if (it == copies.end())
            it = copies.insert(old.constData(), QString(old.constData(), old.size()));
        return *it;
    };
    ApplicationList out;
    out.reserve(records.size());
    for (const ApplicationRecord &r : records) {
        ApplicationRecord c = r;
        for (QString *t : {&c.appUser, &c.appstateName, &c.appDate, &c.appCause, &c.appdisMentName,
                 &c.appcarTypeName, &c.appdestinationName, &c.appstartMileage, &c.appendMileage,
                 &c.appAccomUser, &c.appotherDesc})
            *t = fresh(*t);
        out.append(std::move(c));
    }
    return out;
}

} // namespace

ApplicationRecord ReadApplicationRecord(const Json::Value &object)
{
    return readRecord(object, nullptr);
}

ApplicationList ReadApplicationRecords(const Json::Value &array)
{
    ApplicationList records;
    if (!array.isArray())
        return records;
    records.reserve(static_cast<qsizetype>(array.size()));
    TextPool pool;
    for (const Json::Value &element : array) {
        // An array element would have members too, but it is no application.
        if (element.isObject() && element.size() > 0)
            records.append(readRecord(element, &pool));
    }
    return records;
}

ApplicationList CompactApplicationRecords(ApplicationList records)
{
    // The texts were made while the parsed reply was alive, scattered between
    // its nodes; that reply is gone now, so fresh copies fill its space densely
    // and the pages the old copies held can go back to the system.
    ApplicationList compact = copyTexts(records);
    records = ApplicationList();
    malloc_trim(0);
    return compact;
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
