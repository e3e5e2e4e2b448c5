#pragma once

#include <QString>

class QComboBox;

// Adds the "_"-separated items of a reference-list text to a drop-down list,
// skipping any item that an entry already begins with (letter case ignored),
// and selects the first entry. Returns 0, or -1 for an empty text, which
// leaves the list as it was.
int FillChoiceList(QComboBox *list, const QString &text);

// Makes text the list's only entry and selects it: how the approval and
// dispatch forms show an application's choices. The list is then read-only:
// it looks so (property readOnly) and opens for neither mouse nor keys.
void ShowOnlyChoice(QComboBox *list, const QString &text);
