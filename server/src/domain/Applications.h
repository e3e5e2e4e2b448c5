#pragma once
// Application rows as the client reads them, shared by the list actions.
#include "domain/ListingCache.h"
#include "storage/Database.h"

namespace autopool {

enum class AppListing {
    OwnedBy,
    WaitingAtPosition,
    AwaitingDispatch,
    // Decided by the user the key names, newest decision first.
    DecidedBy,
    // Dispatched and not back yet, the earliest expected first.
    NotReturned,
    // Dispatched and out at or after the key's time (expected or come back
    // then, or not back yet); waiting for dispatch and expected back at or
    // after it. By start.
    DispatchedSince,
    AwaitingDispatchSince
};

// How long a dispatched application stays on the dispatcher's list.
constexpr std::int64_t kRecentDispatchSeconds = 3 * 24 * 3600;

// Applications of one listing appended to out as the JSON text of the "emp"
// array; key is the applicant's id or the position id, by listing (unused for
// the dispatch queue). leftOut: the waiting list at a position leaves out the
// applications of this user (0: none), who may not decide them. Written straight from the rows, byte for byte
// what writeJson gives for the same array built as a tree, without a tree per row: thousands of rows are
// written in a fraction of the time.
void writeApplications(std::string &out, Db &db, AppListing listing, int orgId, int key, int leftOut = 0);
// The whole reply of a listing action: backState, emp and result, in that order.
std::string listingReply(Db &db, AppListing listing, int orgId, int key, int leftOut = 0);
// The same with the time up to which it stays right unless something is written.
ListingCache::Made makeListingReply(Db &db, AppListing listing, int orgId, int key, int leftOut = 0);
// The same, kept in cache (if any) while nothing it shows has changed.
std::string listingReply(
    Db &db, ListingCache *cache, AppListing listing, int orgId, int key, int leftOut = 0);

struct AppCore {
    int id = 0;
    int applicantId = 0;
    int state = 0;
    int waitingPositionId = 0;
    std::int64_t startAt = 0;
    std::int64_t endAt = 0;
};
// The application of that organisation, or a refusal.
AppCore requireApplication(Db &db, int orgId, int appId);

} // namespace autopool
