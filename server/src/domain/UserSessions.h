#pragma once
// Ending a user's sign-in sessions, for whatever takes a user's access away:
// a new password, disabling, removal. (A session also ends by itself once
// the password it was opened with is no longer the user's.)
#include "storage/Database.h"

namespace autopool {

// Inside the caller's write transaction.
void endSessionsOf(Db &db, int userId);

} // namespace autopool
