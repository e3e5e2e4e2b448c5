/*
 * Turns fleet action replies into Decided, Car and Schedule lists and builds the request members
 * for the fleet actions. Every reader walks its array through eachObject, which hands on only
 * non-empty objects, so a missing or malformed array gives an empty list rather than an error.
 * Times go through time(), which gives -1 for anything that is not a string. SpanMembers starts
 * from DispatcherMembers, so both carry the same mpoid and power of the current user.
 */
#include "FleetRequests.h"

#include "Timestamps.h"
#include "app/CurrentUser.h"
#include "net/JsonRead.h"

namespace fleet {

namespace {

using net::json::Element;
using net::json::Int;
using net::json::Member;
using net::json::Text;

QString text(const Json::Value &object, const char *name)
{
    return QString::fromStdString(Text(object, name));
}

// The objects of an array; anything else holds none.
template <typename F> void eachObject(const Json::Value &array, F f)
{
    const unsigned count = array.isArray() ? array.size() : 0;
    for (unsigned i = 0; i < count; ++i) {
        const Json::Value &element = Element(array, i);
        // Non-objects and empty objects {} are skipped, so a placeholder element adds no record of
        // default fields.
        if (element.isObject() && element.size() > 0)
            f(element);
    }
}

// A time member of milliseconds; -1 when absent.
int32_t time(const Json::Value &object, const char *name)
{
    const Json::Value &v = Member(object, name);
    // Only a string is converted; a numeric member reads as -1, the same as an absent one.
    return v.isString() ? timestamps::FromMillisText(v.asString()) : -1;
}

} // namespace

QList<Decided> ReadDecided(const Json::Value &emp)
{
    QList<Decided> out;
    eachObject(emp, [&out](const Json::Value &o) {
        out.append({ReadApplicationRecord(o), text(o, "readOverPoName"), text(o, "readOverResult"),
            text(o, "readOverDesc"), time(o, "readOverDate")});
    });
    return out;
}

QList<Car> ReadCars(const Json::Value &array)
{
    QList<Car> out;
    eachObject(array, [&out](const Json::Value &o) {
        out.append({Int(o, "busid"), text(o, "busNumber"), text(o, "busType")});
    });
    return out;
}

Schedule ReadSchedule(const Json::Value &root)
{
    Schedule s;
    s.cars = ReadCars(Member(root, "cars"));
    eachObject(Member(root, "emp"), [&s](const Json::Value &o) {
        // returned stays -1 when returnDate is absent, which Scheduled takes to mean the car is
        // still out.
        s.dispatches.append({ReadApplicationRecord(o), time(o, "returnDate")});
    });
    s.waiting = ReadApplicationRecords(Member(root, "wait"));
    return s;
}

Json::Value DecidedMembers(const CurrentUser &user)
{
    Json::Value m(Json::objectValue);
    m["mpoid"] = user.mpoid();
    return m;
}

Json::Value DispatcherMembers(const CurrentUser &user)
{
    Json::Value m(Json::objectValue);
    m["mpoid"] = user.mpoid();
    m["power"] = user.power();
    return m;
}

Json::Value SpanMembers(const CurrentUser &user, int32_t from, int32_t to)
{
    Json::Value m = DispatcherMembers(user);
    m["fromDate"] = from;
    m["toDate"] = to;
    return m;
}

Json::Value ReturnMembers(
    const ApplicationRecord &record, const CurrentUser &user, int32_t at, const QString &mileage)
{
    Json::Value m(Json::objectValue);
    m["appId"] = record.appid; // as the dispatch spells it
    m["mpoid"] = record.mpoid; // the applicant
    m["power"] = user.power();
    m["returnDate"] = at;
    // The odometer reading goes as text, exactly as typed, not as a number.
    m["appendMileage"] = mileage.toStdString();
    return m;
}

} // namespace fleet
