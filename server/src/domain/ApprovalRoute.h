#pragma once
// Where an application waits next along the approval chain, and who may
// decide on it.
#include "domain/Directory.h"
#include "storage/Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace autopool {

// The decision on record for a step passed because only the applicant holds
// its position.
inline constexpr const char *kPassedDecision = "自动跳过";

// Whether user holds the position of step and nobody else of the
// organisation does: such a step cannot be decided by anyone but the
// applicant, who may not decide their own application.
bool onlyHolder(Db &db, int orgId, int positionId, int userId);

struct Route {
    int state = Submitted;
    Step step; // the step it now waits at
};

// Where an application goes from step `from` of chain: past every step
// before the dispatcher's that only the applicant holds, which `passed`
// receives. nobodyActed: no approver has decided on it in this round, so it
// still counts as just submitted. chain must not be empty and from must be
// inside it. Reads and writes nothing of the application itself.
Route planRoute(Db &db, int orgId, int applicantId, const std::vector<Step> &chain, std::size_t from,
    bool nobodyActed, std::vector<Step> &passed);

// Puts on record a decision "自动跳过" that says why for each step passed.
void recordPassedSteps(Db &db, int appId, int applicantId, const std::vector<Step> &passed);

// Sends a stored application on as planRoute plans it: its passed steps on
// record, its state and waiting step set.
Route routeApplication(Db &db, int orgId, int appId, int applicantId, const std::vector<Step> &chain,
    std::size_t from, bool nobodyActed);

} // namespace autopool
