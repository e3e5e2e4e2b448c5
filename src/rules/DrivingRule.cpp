/*
 * Converts between the server's JSON and the rule structs: readers for the rule, fence, parking
 * lot and vehicle arrays, and builders of the "busrule" members for finding, deleting and saving a
 * rule. Readers skip elements that are not objects with members. The holiday string is cut and
 * joined at "&", LeadingInt reads the decimal ids of parking lots, and CheckRuleForm gives the
 * editor's first refusal.
 */
#include "DrivingRule.h"

#include "net/JsonRead.h"

#include <climits>

namespace rules {

namespace {

QString Text(const Json::Value &v, const char *name)
{
    // Turns the std::string from net::json::Text into a QString as UTF-8.
    return QString::fromStdString(net::json::Text(v, name));
}

bool IsRecord(const Json::Value &v)
{
    return v.isObject() && net::json::HasMembers(v);
}

} // namespace

std::optional<RuleList> ReadRules(const Json::Value &reply)
{
    if (!reply.isArray())
        return std::nullopt;
    RuleList out;
    for (Json::ArrayIndex i = 0; i < reply.size(); ++i) {
        const Json::Value &r = reply[i];
        // Elements that fail IsRecord are skipped silently, so the result can be shorter than the
        // reply.
        if (!IsRecord(r))
            continue;
        DrivingRule rule;
        rule.ruleId = net::json::Int(r, "ruleId");
        rule.ruleName = Text(r, "ruleName");
        rule.ruleFor = net::json::Int(r, "ruleFor");
        rule.ruleBeginTime = net::json::Int(r, "ruleBeginTime");
        rule.ruleEndTime = net::json::Int(r, "ruleEndTime");
        rule.ruleScope = net::json::Int(r, "ruleScope");
        rule.rulePark = net::json::Int(r, "rulePark");
        // The holiday periods are kept as one raw string; SplitHolidays cuts them when needed.
        rule.holidays = Text(r, "holidays");
        out.push_back(std::move(rule));
    }
    return out;
}

std::vector<FenceEntry> ReadFences(const Json::Value &result)
{
    std::vector<FenceEntry> out;
    // Unlike the other readers, a non-array gives an empty list, not nullopt.
    if (!result.isArray())
        return out;
    for (Json::ArrayIndex i = 0; i < result.size(); ++i)
        if (IsRecord(result[i]))
            out.push_back({net::json::Int(result[i], "id"), Text(result[i], "name")});
    return out;
}

std::optional<std::vector<FenceEntry>> ReadParkingLots(const Json::Value &reply)
{
    if (!reply.isArray())
        return std::nullopt;
    std::vector<FenceEntry> out;
    for (Json::ArrayIndex i = 0; i < reply.size(); ++i)
        if (IsRecord(reply[i]))
            out.push_back({LeadingInt(net::json::Text(reply[i], "markId")), Text(reply[i], "title")});
    return out;
}

std::optional<std::vector<BoundVehicle>> ReadVehicles(const Json::Value &reply)
{
    if (!reply.isArray())
        return std::nullopt;
    std::vector<BoundVehicle> out;
    for (Json::ArrayIndex i = 0; i < reply.size(); ++i) {
        const Json::Value &v = reply[i];
        if (!IsRecord(v))
            continue;
        // Fields go in member order, so "buyDate" fills purchaseDate and "insuranceDate" fills
        // insuranceUntil.
        out.push_back({net::json::Int(v, "id"), Text(v, "name"), Text(v, "state"), Text(v, "info"),
            net::json::Int(v, "ruleId"), Text(v, "buyDate"), Text(v, "insuranceDate")});
    }
    return out;
}

Json::Value FindRuleMembers()
{
    Json::Value m(Json::objectValue);
    m["TYPE"] = "FindRule";
    m["ruleId"] = 0;
    return m;
}

Json::Value DeleteRuleMembers(int ruleId)
{
    Json::Value m(Json::objectValue);
    m["TYPE"] = "DelRule";
    m["ruleId"] = ruleId;
    return m;
}

Json::Value SaveRuleMembers(const DrivingRule &rule, SaveType type)
{
    Json::Value m(Json::objectValue);
    // ruleId is sent for an add too, where it is still 0.
    m["TYPE"] = type == SaveType::Add ? "AddRule" : "ModRule";
    m["ruleId"] = rule.ruleId;
    m["ruleName"] = rule.ruleName.toStdString();
    m["ruleFor"] = rule.ruleFor;
    m["ruleBeginTime"] = rule.ruleBeginTime;
    m["ruleEndTime"] = rule.ruleEndTime;
    m["ruleScope"] = rule.ruleScope;
    m["rulePark"] = rule.rulePark;
    m["holidays"] = rule.holidays.toStdString();
    return m;
}

int LeadingInt(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // The check runs after each digit, so "2147483648" gives 0 while "2147483647" is kept;
        // "-2147483648" also gives 0, its digits being over INT_MAX.
        if (value > INT_MAX)
            return 0;
    }
    if (!digits)
        return 0;
    // Example: "  -17x" skips two blanks, takes the sign, reads 17 and stops at "x": -17.
    return static_cast<int>(negative ? -value : value);
}

QStringList SplitHolidays(const QString &holidays)
{
    QStringList out;
    QString rest = holidays;
    // Example: "a&&b&" gives "a", then "" (the piece between the two "&"), then "b", and stops
    // when the rest is empty; an empty string gives an empty list.
    while (!rest.isEmpty()) {
        const qsizetype at = rest.indexOf(QLatin1Char('&'));
        if (at < 0) {
            out << rest;
            break;
        }
        out << rest.left(at);
        rest = rest.mid(at + 1);
    }
    return out;
}

QString JoinHolidays(const QStringList &periods)
{
    // Joining drops nothing, but an empty last period does not come back: {"a", ""} joins to "a&",
    // which splits to {"a"}.
    return periods.join(QLatin1Char('&'));
}

std::optional<QString> CheckRuleForm(const QString &name, int begin, int end)
{
    // The checks run in this order and only the first refusal is returned. Hours 0 to 24 are
    // allowed on both ends; begin 8 and end 8 passes the range checks and fails the last one.
    if (name.isEmpty())
        return QStringLiteral("规则名称不能为空");
    if (begin < 0 || begin > 24)
        return QStringLiteral("开始时间不能大于24小于0");
    if (end < 0 || end > 24)
        return QStringLiteral("结束时间不能大于24小于0");
    if (begin >= end)
        return QStringLiteral("开始时间不能大于等于结束时间");
    return std::nullopt;
}

} // namespace rules
