#pragma once

#include <QString>

class QDateTimeEdit;

// Times travel as signed 32-bit seconds since 1970 UTC; a picker must not
// offer a time the wire cannot carry, or it would wrap into another date.
namespace datepickers {

inline const QString kRangeText = QStringLiteral("日期只能在1970-01-01至2038-01-19之间！");

// Limits the picker to the times the wire carries, says so in its tooltip,
// and remembers when it had to throw away a time typed outside them.
void LimitToWire(QDateTimeEdit *picker);

// False when the picker's text is a time it cannot hold (the text is then put
// back to the time it holds), or when it threw one away since the last call;
// the user is then to be told kRangeText.
bool TakeWireTime(QDateTimeEdit *picker);

// Shows a local time given as "%Y-%m-%d %H:%M:%S", as the server words an
// application's date; a text that is no such time leaves the picker blank.
void ShowLocalTimeText(QDateTimeEdit *picker, const QString &text);

} // namespace datepickers
