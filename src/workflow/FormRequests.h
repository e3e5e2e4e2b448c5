#pragma once

#include "ApplyFormMode.h"

#include <json/value.h>

#include <QList>
#include <QString>

#include <cstdint>

struct ApplicationRecord;
class CurrentUser;

// Request members of the three forms' actions. "gpsid" is left to the action
// path, which adds it to every body.
namespace formrequests {

inline constexpr char kIsEmpFlows[] = "isempflows";
inline constexpr char kFindPublic[] = "findPublic";
inline constexpr char kApplyFormLists[] = "mentType_carType_destination";
inline constexpr char kReadOver[] = "empReadOver";
inline constexpr char kBackNumber[] = "backNumber";
inline constexpr char kSaveDispatch[] = "savedispatchinfo";
inline constexpr char kWithdraw[] = "empWithdraw";

// "empSubmit" for a new application, "updateEmpploy" for a change.
const char *ApplySubmitAction(ApplyFormMode mode);
Json::Value ApplySubmitMembers(const ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user);

struct Decision {
    QString result; // "同意" or "不同意", as shown
    QString remark;
};
// now: the clock when the request is written, in seconds.
Json::Value ReadOverMembers(
    const ApplicationRecord &record, const CurrentUser &user, const Decision &decision, int32_t now);

struct Dispatch {
    QString carNumber;
    QString driver;
    QString telephone;
    QString remark;
    int32_t date = -1; // the dispatch time chosen, sent as "disDate"
};
Json::Value DispatchMembers(
    const ApplicationRecord &record, const CurrentUser &user, const Dispatch &dispatch);

// The applicant takes the application back.
Json::Value WithdrawMembers(const ApplicationRecord &record, const CurrentUser &user);

// A dispatch a car already has: the application and its window.
struct CarUse {
    int32_t appid = 0;
    QString applicant;
    int32_t start = 0;
    int32_t end = 0;
};

// One car the dispatcher may assign. The car goes out by its number; busid is
// kept but not sent. A server that tells more gives its type and its
// dispatches; one that does not gives the bare number.
struct CarListEntry {
    int32_t busid = -1;
    QString busNumber;
    QString carType;
    bool usesKnown = false; // the server listed the car's dispatches
    QList<CarUse> uses;
};
// The cars of a "backNumber" reply's "emp" array, in its order; elements
// without members are skipped, and anything but an array holds no car.
QList<CarListEntry> ReadCarList(const Json::Value &emp);

// The car's dispatch that overlaps start..end (both ends counted, as the
// server counts them), other than that of application appid; null if none.
const CarUse *Clash(const CarListEntry &car, int32_t start, int32_t end, int32_t appid);

} // namespace formrequests
