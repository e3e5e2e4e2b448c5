#pragma once
// What a signed-in caller may ask: every caller, organisation and record a
// request body names is checked against the caller's session before the
// action runs.
#include "actions/Actions.h"
#include "actions/Sessions.h"

#include <string>

namespace autopool {

inline constexpr const char *kNoSessionText = "未登录或登录已过期，请重新登录";

// Refuses the request unless the session's user may make it.
void authorize(Context &ctx, const std::string &action, const Session &session);

} // namespace autopool
