/*
 * Builds the JSON bodies the administration pages post and reads their replies into Qt lists and
 * texts. Name lists travel as one text joined by underscores. ListedNames and StepsFromFlows split
 * on "_", AllPositionNames and BuildChain join with it, and NameProblem keeps "_" out of new names
 * so that the joined lists stay splittable.
 */
#include "AdminRequests.h"

#include "net/JsonRead.h"

#include <algorithm>

namespace json = net::json;

namespace adminrequests {

QStringList ListedNames(const Json::Value &reply, const std::string &type)
{
    QStringList rows;
    // A reply that is not an array yields no rows rather than failing.
    const unsigned count = reply.isArray() ? reply.size() : 0;
    for (unsigned i = 0; i < count; ++i) {
        const Json::Value &element = json::Element(reply, i);
        if (!json::HasMembers(element) || json::Text(element, "type") != type)
            continue;
        QString rest = QString::fromStdString(json::Text(element, "name"));
        // Example: the name "a_b_c" puts c, b, a in that order at the top, because each part is
        // prepended. "a__b" gives only a, since the empty part between the underscores ends the
        // loop.
        while (true) {
            const qsizetype cut = rest.indexOf(QLatin1Char('_'));
            const QString name = cut < 0 ? rest : rest.left(cut);
            rest = cut < 0 ? QString() : rest.mid(cut + 1);
            if (name.isEmpty())
                break;
            rows.prepend(name);
        }
    }
    return rows;
}

QString NameProblem(const QString &name, const QString &label)
{
    if (name.trimmed().isEmpty())
        return label + QStringLiteral("不能为空");
    if (name.contains(QLatin1Char('_')))
        return label + QStringLiteral("不能包含下划线“_”");
    return {};
}

Json::Value AddNameMembers(const std::string &nameMember, const QString &name, const std::string &markMember)
{
    Json::Value m(Json::objectValue);
    m[nameMember] = name.toStdString();
    m[markMember] = -1;
    return m;
}

Json::Value AddUserMembers(const UserForm &form)
{
    Json::Value m(Json::objectValue);
    m["name"] = form.name.toStdString();
    m["passWord"] = form.password.toStdString();
    m["postName"] = form.position.toStdString();
    m["mentName"] = form.department.toStdString();
    m["powerId"] = -1;
    return m;
}

Json::Value UserMembers(const QString &name, const std::map<std::string, QString> &members)
{
    Json::Value m(Json::objectValue);
    m["name"] = name.toStdString();
    for (const auto &[member, value] : members)
        m[member] = value.toStdString();
    return m;
}

std::optional<QList<UserRow>> ReadUsers(const Json::Value &reply)
{
    const Json::Value &result = json::Member(reply, "result");
    // Both a refused reply and a result that is not an array give nullopt, so the caller can tell
    // "no list" from an empty list.
    if (!result.isArray() || !json::Truth(reply, "backState"))
        return std::nullopt;
    QList<UserRow> users;
    for (unsigned i = 0; i < result.size(); ++i) {
        const Json::Value &u = json::Element(result, i);
        users.append(
            {QString::fromStdString(json::Text(u, "name")), QString::fromStdString(json::Text(u, "poName")),
                QString::fromStdString(json::Text(u, "MentName")), json::Truth(u, "disabled")});
    }
    return users;
}

QList<PositionEntry> ReadPositions(const Json::Value &result)
{
    QList<PositionEntry> positions;
    const unsigned count = result.isArray() ? result.size() : 0;
    for (unsigned i = 0; i < count; ++i) {
        const Json::Value &p = json::Element(result, i);
        positions.append(
            {QString::number(json::Int(p, "zid")), QString::fromStdString(json::Text(p, "poName"))});
    }
    return positions;
}

QString AllPositionNames(const QList<PositionEntry> &positions)
{
    QStringList names;
    for (const PositionEntry &p : positions)
        if (!p.poName.isEmpty())
            names << p.poName;
    return names.join(QLatin1Char('_'));
}

Steps StepsFromFlows(const QString &flows)
{
    const QStringList names = flows.split(QLatin1Char('_'));
    Steps steps;
    // Example: flows "x" splits into one part, so count is clamped up to 3 and names become x
    // followed by five empty texts. Eight parts give count 6, and the last two are dropped. An
    // empty flows text still gives one empty part and count 3.
    steps.count = std::clamp(static_cast<int>(names.size()), kMinSteps, kMaxSteps);
    for (int i = 0; i < kMaxSteps; ++i)
        steps.names << (i < steps.count && i < names.size() ? names.at(i) : QString());
    return steps;
}

Chain BuildChain(const QStringList &stepNames, int count, const QList<PositionEntry> &positions)
{
    QStringList ids;
    QStringList names;
    // Names that match no position are skipped, so the chain can hold fewer than count steps. When
    // several positions share a name, find_if takes the first.
    for (int i = 0; i < count && i < stepNames.size(); ++i) {
        if (stepNames.at(i).isEmpty())
            continue; // a step left open is no position, even a nameless one
        const auto found = std::find_if(positions.begin(), positions.end(),
            [&](const PositionEntry &p) { return p.poName == stepNames.at(i); });
        if (found == positions.end())
            continue;
        ids << found->zid;
        names << found->poName;
    }
    return {ids.join(QLatin1Char('_')), names.join(QLatin1Char('_'))};
}

QString AddFailureText(const net::ActionClient &client, const net::HttpResult &result)
{
    net::ActionTexts texts;
    texts.unreachable = net::msg::AddConnectFailed;
    // Falls back to the add's own connect-failed text when the link has no message of its own for
    // this result.
    return client.linkMessage(result, texts).value_or(net::msg::AddConnectFailed);
}

} // namespace adminrequests
