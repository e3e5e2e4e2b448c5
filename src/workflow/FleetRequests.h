#pragma once

#include "ApplicationRecords.h"

#include <json/value.h>

#include <QList>
#include <QString>

#include <cstdint>

class CurrentUser;

// The actions of the dispatcher's fleet and of an approver's record of
// decisions: request members and reply readers. A server that does not know
// these actions answers none of them, and the pages then do as before.
namespace fleet {

inline constexpr char kDecided[] = "empReadOverAll";
inline constexpr char kCarsOut[] = "carOutAll";
inline constexpr char kReturn[] = "carReturn";
inline constexpr char kFreeCars[] = "freeCarAll";
inline constexpr char kSchedule[] = "carSchedule";

// An application the user decided, with their latest decision on it.
struct Decided {
    ApplicationRecord record;
    QString position;
    QString result;
    QString remark;
    int32_t date = -1;
};
QList<Decided> ReadDecided(const Json::Value &emp);

struct Car {
    int32_t busid = -1;
    QString busNumber;
    QString busType;
};
QList<Car> ReadCars(const Json::Value &array);

// A dispatch in the schedule; returned is -1 while the car is out.
struct Scheduled {
    ApplicationRecord record;
    int32_t returned = -1;
};
struct Schedule {
    QList<Car> cars;
    QList<Scheduled> dispatches;
    ApplicationList waiting;
};
Schedule ReadSchedule(const Json::Value &root);

// "mpoid" the user.
Json::Value DecidedMembers(const CurrentUser &user);
// "mpoid" and "power" of the user.
Json::Value DispatcherMembers(const CurrentUser &user);
// The dispatcher's members and the span, in seconds.
Json::Value SpanMembers(const CurrentUser &user, int32_t from, int32_t to);
// The return of the record's car at `at` with the odometer reading.
Json::Value ReturnMembers(
    const ApplicationRecord &record, const CurrentUser &user, int32_t at, const QString &mileage);

} // namespace fleet
