/*
 * Holds one rule's vehicle rows and the user's pending bind and unbind changes, measured against
 * the rule ids the server last gave. m_original keeps that server state per vehicle id. m_changed
 * and m_order are parallel lists, so the same index in both names one vehicle. setBound is where
 * changes are recorded: reload replays earlier changes through it, and accept folds submitted ones
 * into m_original.
 */
#include "BindingChanges.h"

#include <algorithm>

// The pending count is taken before clearing, so callers can report it as dropped.
int BindingChanges::load(int ruleId, std::vector<BoundVehicle> vehicles)
{
    const int dropped = static_cast<int>(m_order.size());
    m_ruleId = ruleId;
    m_vehicles = std::move(vehicles);
    m_original.clear();
    for (const BoundVehicle &v : m_vehicles)
        m_original.emplace(v.id, v.ruleId);
    m_changed.clear();
    m_order.clear();
    return dropped;
}

int BindingChanges::reload(std::vector<BoundVehicle> vehicles)
{
    // Copied first, because load clears m_changed.
    const std::vector<BoundVehicle> wanted = m_changed;
    load(m_ruleId, std::move(vehicles));
    int dropped = 0;
    for (const BoundVehicle &change : wanted) {
        const auto row = std::find_if(m_vehicles.begin(), m_vehicles.end(),
            [&change](const BoundVehicle &v) { return v.id == change.id; });
        // A change the fresh server state already shows is not replayed, so it is no longer
        // pending. A change whose vehicle has left the list is counted as dropped.
        const bool bound = change.ruleId == m_ruleId;
        if (row == m_vehicles.end())
            ++dropped;
        else if (isBound(static_cast<size_t>(row - m_vehicles.begin())) != bound)
            setBound(static_cast<size_t>(row - m_vehicles.begin()), bound);
    }
    return dropped;
}

bool BindingChanges::isBound(size_t row) const
{
    return row < m_vehicles.size() && m_vehicles[row].ruleId == m_ruleId;
}

bool BindingChanges::allBound() const
{
    return std::all_of(
        m_vehicles.begin(), m_vehicles.end(), [this](const BoundVehicle &v) { return v.ruleId == m_ruleId; });
}

int BindingChanges::originalRuleOf(const BoundVehicle &v) const
{
    const auto it = m_original.find(v.id);
    return it == m_original.end() ? v.ruleId : it->second;
}

void BindingChanges::setBound(size_t row, bool bound)
{
    if (row >= m_vehicles.size())
        return;
    // Vehicles sharing an id are one vehicle on the server.
    const int id = m_vehicles[row].id;
    // Example with m_ruleId 5 and a vehicle the server gave rule 3: ticking sets every row with
    // its id to 5 and records a change. Unticking then matches the original, so the rows go back
    // to 3 and the change is removed. Unticking a vehicle the server bound to 5 sets -1.
    const int original = originalRuleOf(m_vehicles[row]);
    const bool wasBound = original == m_ruleId;
    const int now = bound == wasBound ? original : (bound ? m_ruleId : -1);
    for (BoundVehicle &v : m_vehicles)
        if (v.id == id)
            v.ruleId = now;

    // A vehicle changed again loses its old entry here. It is then re-added at the end, or not at
    // all when it is back at its original.
    const auto at = std::find(m_order.begin(), m_order.end(), id);
    if (at != m_order.end()) {
        m_changed.erase(m_changed.begin() + (at - m_order.begin()));
        m_order.erase(at);
    }
    if (bound != wasBound) {
        m_changed.push_back(m_vehicles[row]);
        m_order.push_back(id);
    }
}

void BindingChanges::setAll(bool bound)
{
    for (size_t row = 0; row < m_vehicles.size(); ++row)
        if (isBound(row) != bound)
            setBound(row, bound);
}

void BindingChanges::narrow(const QString &text)
{
    if (text.isEmpty())
        return;
    std::erase_if(m_vehicles, [&text](const BoundVehicle &v) { return !v.name.contains(text); });
}

std::vector<BoundVehicle> BindingChanges::pending() const
{
    return m_changed;
}

Json::Value BindingChanges::submitMembers(int gpsid) const
{
    // A jsoncpp null value turns into an array on its first append, so each key stays null when no
    // change falls on its side.
    Json::Value add(Json::nullValue), del(Json::nullValue);
    for (const BoundVehicle &v : m_changed) {
        Json::Value change(Json::objectValue);
        change["vehId"] = v.id;
        change["vehNum"] = v.name.toStdString();
        change["ruleId"] = m_ruleId;
        change["gpsid"] = gpsid;
        (v.ruleId == m_ruleId ? add : del).append(change);
    }
    Json::Value m(Json::objectValue);
    m["add"] = add;
    m["del"] = del;
    return m;
}

void BindingChanges::accept(const std::vector<BoundVehicle> &submitted)
{
    for (const BoundVehicle &s : submitted) {
        // An entry stays pending when its rule id differs from the one sent, as happens when the
        // vehicle was changed again after the submit began.
        m_original[s.id] = s.ruleId;
        const auto at = std::find(m_order.begin(), m_order.end(), s.id);
        if (at != m_order.end() && m_changed[at - m_order.begin()].ruleId == s.ruleId) {
            m_changed.erase(m_changed.begin() + (at - m_order.begin()));
            m_order.erase(at);
        }
    }
}

void BindingChanges::discard()
{
    // Vehicles the server never gave keep their current rule id, because originalRuleOf falls back
    // to it.
    for (BoundVehicle &v : m_vehicles)
        v.ruleId = originalRuleOf(v);
    m_changed.clear();
    m_order.clear();
}
