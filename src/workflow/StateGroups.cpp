/*
 * Turns a state code into its filter word: codes 0 to 4 get fixed words, and any other code gets
 * the server's text, or a fixed fallback when that text is empty.
 */
#include "StateGroups.h"

QString StateGroup(int32_t appstate, const QString &appstateName)
{
    switch (appstate) {
    case 0: return QStringLiteral("待审批");
    case 1: return QStringLiteral("审批中");
    case 2: return QStringLiteral("待调度");
    case 3: return QStringLiteral("已派车");
    case 4: return QStringLiteral("未通过");
    }
    return appstateName.isEmpty() ? QStringLiteral("其他") : appstateName;
}
