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

// Sends the application on to step `from` of chain, or past it: a step before
// the dispatcher's that only the applicant holds is passed, with a decision
// "自动跳过" on record that says why. nobodyActed: no approver has decided on
// it in this round, so it still counts as just submitted. Sets its state and
// waiting step; chain must not be empty and from must be inside it.
Route routeApplication(Db &db, int orgId, int appId, int applicantId, const std::vector<Step> &chain,
    std::size_t from, bool nobodyActed);

} // namespace autopool
