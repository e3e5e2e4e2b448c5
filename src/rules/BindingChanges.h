#pragma once

#include "DrivingRule.h"

#include <json/value.h>

#include <map>
#include <vector>

// The vehicles of one rule's binding page and what the user changed there.
// A vehicle has at most one pending change: its state now against the state
// the server gave; a vehicle back at that state has none.
class BindingChanges {
public:
    // Shows vehicles for ruleId; every pending change is dropped. Returns how
    // many were.
    int load(int ruleId, std::vector<BoundVehicle> vehicles);

    // The same rule's vehicles fetched again: a pending change stays while
    // its vehicle is listed and the server does not hold it already. Returns
    // how many were dropped with their vehicle.
    int reload(std::vector<BoundVehicle> vehicles);

    int ruleId() const { return m_ruleId; }
    const std::vector<BoundVehicle> &vehicles() const { return m_vehicles; }
    bool isBound(size_t row) const;
    bool allBound() const;

    // The user ticks or unticks one row, or all of them.
    void setBound(size_t row, bool bound);
    void flip(size_t row) { setBound(row, !isBound(row)); }
    void setAll(bool bound);
    // Keeps only the vehicles whose plate contains text; empty text keeps all.
    void narrow(const QString &text);

    // The changed vehicles, in the order of their first change.
    std::vector<BoundVehicle> pending() const;
    bool hasPending() const { return !m_order.empty(); }

    // "add" and "del" of "bindingBusRule": arrays, or null when empty.
    Json::Value submitMembers(int gpsid) const;
    // The server took the changes in submitted: they become the server's state.
    void accept(const std::vector<BoundVehicle> &submitted);
    // Every vehicle back at the state the server gave; nothing pending.
    void discard();

private:
    BoundVehicle *find(int vehicleId);
    int originalRuleOf(const BoundVehicle &v) const;

    int m_ruleId = 0;
    std::vector<BoundVehicle> m_vehicles;
    std::map<int, int> m_original; // vehicle id -> rule id from the server
    std::vector<BoundVehicle> m_changed; // pending, by vehicle
    std::vector<int> m_order; // vehicle ids of m_changed in change order
};
