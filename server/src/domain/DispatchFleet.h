#pragma once
// The dispatcher's sight of the fleet: the cars that can be dispatched,
// which of them are out and when, and the return of a car.
#include "domain/Applications.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace autopool {

struct PoolCar {
    int id = 0;
    std::string plate;
    std::string carType; // empty when the car has none
};

// The organisation's cars that can be dispatched, by plate.
std::vector<PoolCar> poolCars(Db &db, int orgId);

// Those that no dispatch holds at any moment from `from` to `to`. A dispatch
// holds its car from its start to its expected return and, while the car is
// not back, past that too (as of now).
std::vector<PoolCar> freeCars(Db &db, int orgId, std::int64_t from, std::int64_t to, std::int64_t now);

// A listing's "emp" array read back as JSON values, for replies that add
// members to its rows.
Json::Value listingArray(Db &db, AppListing listing, int orgId, int key);

struct Decision {
    std::string position;
    std::string result;
    std::string remark;
    std::int64_t at = 0;
};
// The latest decision of the user on each application they decided, by
// application id.
std::map<std::int64_t, Decision> latestDecisions(Db &db, int approverId);

// Dispatched applications whose car is out at some moment from `from` to
// `to` (from its start to its return; past the expected return while not
// back, as of now), by application id, with the time the car came back (0
// while it is out).
std::map<std::int64_t, std::int64_t> dispatchesBetween(
    Db &db, int orgId, std::int64_t from, std::int64_t to, std::int64_t now);
// Applications waiting for dispatch that want a car from `from` to `to`,
// by application id (the value is always 0).
std::map<std::int64_t, std::int64_t> waitingBetween(Db &db, int orgId, std::int64_t from, std::int64_t to);

// Records that the car of a dispatched application came back at `at` with
// the odometer reading `mileage`; byUserId 0 when nobody signed in. Refuses
// what cannot be so.
void recordReturn(Db &db, int orgId, int appId, int applicantId, int byUserId, std::int64_t at,
    const std::string &mileage, std::int64_t now);

} // namespace autopool
