#pragma once
// The organisation's fleet as the platform's administration pages keep it:
// car types and destinations (the application form's lists), vehicles with
// their trackers, drivers, driving-range fences and parking lots. Every
// change is checked here and refused with its reason; what is in use is not
// removed, and what history names is retired instead, keeping its name.
#include "storage/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autopool {

enum class FleetList { CarTypes, Destinations, Vehicles, Drivers, Fences, ParkingLots };

// "carTypes", "destinations", "vehicles", "drivers", "fences", "parkingLots".
std::optional<FleetList> fleetListNamed(std::string_view name);
const char *fleetListName(FleetList list);

// Rows one organisation may hold in each list, retired ones included.
std::size_t fleetListLimit(FleetList list);

// Car types and destinations.
struct NamedItem {
    int id = 0;
    std::string name;
    bool retired = false;
};

struct VehicleItem {
    int id = 0;
    std::string plate;
    std::string carType; // a car type's name; empty: none
    int seats = 0; // 0: not given
    std::string purchaseDate; // "YYYY-MM-DD" or empty
    std::string insuranceUntil; // compulsory insurance, "YYYY-MM-DD" or empty
    bool inService = true;
    // The dispatcher's car (offered for dispatch while in service), not a
    // car kept for one person.
    bool inPool = true;
    std::string device; // the tracker's device id; empty: none
    bool retired = false;
};

struct DriverItem {
    int id = 0;
    std::string name;
    std::string phone;
    std::string licence; // licence class, "B1", "C1", ...
    bool active = true;
    bool retired = false;
};

// Fences (a circle a rule's vehicles stay in) and parking lots (a point and
// the radius around it).
struct PlaceItem {
    int id = 0;
    std::string name;
    double lat = 0, lon = 0, radius = 0; // degrees, metres
};

std::vector<NamedItem> listNamedItems(Db &db, FleetList list, int orgId);
std::vector<VehicleItem> listFleetVehicles(Db &db, int orgId);
std::vector<DriverItem> listDrivers(Db &db, int orgId);
std::vector<PlaceItem> listPlaces(Db &db, FleetList list, int orgId);
// What the dispatcher is offered: active drivers, not retired, by name.
std::vector<DriverItem> activeDrivers(Db &db, int orgId);

// Adds (id 0) or changes an item and returns its id; refuses with the reason.
int saveNamedItem(Db &db, FleetList list, int orgId, NamedItem item);
int saveVehicle(Db &db, int orgId, VehicleItem item);
int saveDriver(Db &db, int orgId, DriverItem item);
int savePlace(Db &db, FleetList list, int orgId, PlaceItem item);

// Removes an item, retires it where history names it, or refuses naming
// what uses it. Returns the words for the user.
std::string removeFleetItem(Db &db, FleetList list, int orgId, int id);
// Takes a retired item back into use.
std::string restoreFleetItem(Db &db, FleetList list, int orgId, int id);

// Vehicles and drivers as CSV (UTF-8 with a byte-order mark), not retired
// ones, in the columns an import takes.
std::string exportFleetCsv(Db &db, FleetList list, int orgId);

struct ImportRow {
    int line = 0;
    bool adds = true; // a new item; else it changes the one its number names
    std::vector<std::string> cells;
    std::vector<std::string> problems;
};

struct ImportPreview {
    std::string error; // the file as a whole cannot be read
    std::vector<std::string> header;
    std::vector<ImportRow> rows;
    bool clean() const;
};

// Reads a CSV file of vehicles or drivers and checks every row against the
// database and the rest of the file; stores nothing.
ImportPreview previewImport(Db &db, FleetList list, int orgId, std::string_view csv);
// Stores every row of the file, or refuses and stores none. Returns the words for the user.
std::string commitImport(Db &db, FleetList list, int orgId, std::string_view csv);

} // namespace autopool
