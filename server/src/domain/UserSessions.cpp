/*
 * Removes every session row of one user, ending all their sign-ins.
 */
#include "domain/UserSessions.h"

namespace autopool {

void endSessionsOf(Db &db, int userId)
{
    db.run("DELETE FROM sessions WHERE user_id = ?", userId);
}

} // namespace autopool
