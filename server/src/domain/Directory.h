#pragma once
// Lookups shared by the action handlers: organisation, users, the approval
// chain and the reference lists.
#include "storage/Database.h"

#include <optional>
#include <string>
#include <vector>

namespace autopool {

enum AppState { Submitted = 0, InApproval = 1, AwaitingDispatch = 2, Dispatched = 3, Refused = 4 };

struct UserInfo {
    int id = 0;
    int orgId = 0;
    std::string name;
    int power = 0;
    int positionId = 0;
    std::string positionName;
    int departmentId = 0;
    std::string departmentName;
};

struct Step {
    int positionId;
    std::string name;
};

// Refuses an unknown organisation id.
void requireOrg(Db &db, int gpsid);
std::optional<UserInfo> findUser(Db &db, int userId);
// The user, who must belong to the organisation.
UserInfo requireUser(Db &db, int gpsid, int userId);
// Approval chain in order; the last step dispatches.
std::vector<Step> approvalChain(Db &db, int orgId);
std::string chainText(const std::vector<Step> &chain);
// Makes these positions the chain (checked by the caller). An application
// waiting at a step that left the chain, or at one that a position it
// already passed now follows, starts a new round at the first step; those
// waiting for dispatch go to the new dispatcher.
void changeApprovalChain(Db &db, int orgId, const std::vector<int> &positionIds);

// What a write does with an organisation's approval workflow, for how its
// transaction guards itself against concurrent ones.
enum class WorkflowUse {
    None,
    Submits, // reads the chain
    Decides, // reads the chain, decides a step of an application
    Dispatches, // reads the chain, gives an application a car
    ChangesChain,
};
WriteGuard workflowGuard(int orgId, WorkflowUse use);

enum class RefList { Department, Position, CarType, Destination };
std::vector<std::string> listNames(Db &db, RefList list, int orgId);
std::optional<int> findNamed(Db &db, RefList list, int orgId, const std::string &name);
int insertNamed(Db &db, RefList list, int orgId, const std::string &name);

// The words a user sees for an application's state; position is the step it
// waits at, or for a refused one the step that refused it.
std::string stateName(int state, const std::string &position);
// A refusal names the step that refused and, when given, its remark.
std::string refusedStateName(const std::string &position, const std::string &remark);

} // namespace autopool
