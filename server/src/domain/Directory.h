#pragma once
// Lookups shared by the action handlers: organisation, users, the approval
// chain and the reference lists.
#include "storage/Database.h"

#include <optional>
#include <string>
#include <vector>

namespace autopool {

enum AppState {
    Submitted = 0,
    InApproval = 1,
    AwaitingDispatch = 2,
    Dispatched = 3,
    Refused = 4,
    Withdrawn = 5
};

struct UserInfo {
    int id = 0;
    int orgId = 0;
    std::string name;
    int power = 0;
    int positionId = 0;
    std::string positionName;
    int departmentId = 0;
    std::string departmentName;
    bool disabled = false; // may not sign in
};

struct Step {
    int positionId;
    std::string name;
};

// Refuses an unknown organisation id.
void requireOrg(Db &db, int gpsid);
std::optional<UserInfo> findUser(Db &db, int userId);
// A user of the organisation by name; refuses an unknown one.
UserInfo requireUserNamed(Db &db, int gpsid, const std::string &name);
// The user, who must belong to the organisation.
UserInfo requireUser(Db &db, int gpsid, int userId);
// Approval chain in order; the last step dispatches.
std::vector<Step> approvalChain(Db &db, int orgId);
std::string chainText(const std::vector<Step> &chain);

enum class RefList { Department, Position, CarType, Destination };
// The names offered: car types and destinations in use, not retired ones.
std::vector<std::string> listNames(Db &db, RefList list, int orgId);
std::optional<int> findNamed(Db &db, RefList list, int orgId, const std::string &name);
int insertNamed(Db &db, RefList list, int orgId, const std::string &name);

// The words a user sees for an application's state; position is the step it
// waits at, or for a refused one the step that refused it.
std::string stateName(int state, const std::string &position);
// A refusal names the step that refused and, when given, its remark.
std::string refusedStateName(const std::string &position, const std::string &remark);

} // namespace autopool
