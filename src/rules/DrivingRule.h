#pragma once

#include <json/value.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// One driving rule as the server keeps it; saved is the client's own mark.
struct DrivingRule {
    int ruleId = 0; // 0 until the server has stored the rule
    QString ruleName;
    int ruleFor = 0; // weekdays, bit 0 Monday … bit 6 Sunday
    int ruleBeginTime = 0;
    int ruleEndTime = 0;
    int ruleScope = 0;
    int rulePark = -1; // no parking lot
    QString holidays; // "YYYY/MM/DD-YYYY/MM/DD" periods joined by "&"
    bool saved = false;

    bool operator==(const DrivingRule &) const = default;
};

using RuleList = std::vector<DrivingRule>;

// A driving-range fence or a parking lot, as the pickers list them.
struct FenceEntry {
    int id = 0;
    QString name;
    bool operator==(const FenceEntry &) const = default;
};

// A vehicle of the binding list.
struct BoundVehicle {
    int id = 0;
    QString name; // plate number
    QString state;
    QString info;
    int ruleId = 0; // the rule it is bound to; -1 once unbound here
    // "YYYY-MM-DD" as the server keeps them; empty from a server without them.
    QString purchaseDate;
    QString insuranceUntil;
    bool operator==(const BoundVehicle &) const = default;
};

namespace rules {

enum class SaveType { Add, Modify };

// The "FindRule" array; elements that are not objects with members are
// skipped. nullopt when the reply is not an array.
std::optional<RuleList> ReadRules(const Json::Value &reply);
// The "result" array of "backfencedata": "id" and "name".
std::vector<FenceEntry> ReadFences(const Json::Value &result);
// The "findlableESB" array: "markId" (decimal text) and "title". nullopt
// when the reply is not an array.
std::optional<std::vector<FenceEntry>> ReadParkingLots(const Json::Value &reply);
// The "getESB" array. nullopt when the reply is not an array.
std::optional<std::vector<BoundVehicle>> ReadVehicles(const Json::Value &reply);

// Members of "busrule" for each TYPE; "gpsid" is added by the call path
// except for the deletion, which goes without it.
Json::Value FindRuleMembers();
Json::Value DeleteRuleMembers(int ruleId);
Json::Value SaveRuleMembers(const DrivingRule &rule, SaveType type);

// The value of the leading decimal digits (after blanks and a sign); 0
// without digits or when they overflow.
int LeadingInt(const std::string &text);

// Periods cut at each "&", left to right, until nothing is left: a trailing
// "&" adds no period, an empty piece before another "&" is kept.
QStringList SplitHolidays(const QString &holidays);
QString JoinHolidays(const QStringList &periods);

// The first refusal of the editor's save checks, in their order; nullopt when
// the form may be sent.
std::optional<QString> CheckRuleForm(const QString &name, int begin, int end);

} // namespace rules
