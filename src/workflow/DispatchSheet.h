#pragma once

#include "ApplicationRecord.h"

#include <QString>

// The dispatch sheet (派车单) the driver takes along: the application, the
// car and driver, the dispatcher and each approval.
namespace dispatchsheet {

inline constexpr const char *kTitle = "派车单";

// The sheet as a rich-text document for an A4 page; every text from the
// server is escaped, so none of it can change the layout.
QString Html(const ApplicationRecord &record, const QString &dispatcher);

} // namespace dispatchsheet
