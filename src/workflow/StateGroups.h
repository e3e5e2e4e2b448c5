#pragma once

#include <QString>

#include <cstdint>

// The state filter's words for an application's state: the known codes by
// what they mean, any other by the state text the server gave it.
QString StateGroup(int32_t appstate, const QString &appstateName);
