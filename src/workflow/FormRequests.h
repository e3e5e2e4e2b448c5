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
};
Json::Value DispatchMembers(
    const ApplicationRecord &record, const CurrentUser &user, const Dispatch &dispatch, int32_t now);

// One car the dispatcher may assign. The car goes out by its number; busid is
// kept but not sent.
struct CarListEntry {
    int32_t busid = -1;
    QString busNumber;
};
// The cars of a "backNumber" reply's "emp" array, in its order; elements
// without members are skipped, and anything but an array holds no car.
QList<CarListEntry> ReadCarList(const Json::Value &emp);

} // namespace formrequests
