#pragma once

#include <QString>
#include <QStringList>

namespace web {

// Finds the next function declared in a script text: returns its name and
// puts its parameter names in params. What was scanned is cut from text, so
// repeated calls list the functions in order; an empty name means none is
// left. Functions inside /* */ comments and anonymous ones are passed over.
QString ScanScriptFunction(QString &text, QStringList &params);

} // namespace web
