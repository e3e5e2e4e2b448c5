#pragma once

#include <Qt>

// What the list models give besides their texts, for sorting and filtering.
namespace listroles {

// The value a column sorts by (a number or time where the text is one).
inline constexpr int SortKey = Qt::UserRole + 1;
// The group a row belongs to, as the state filter offers it.
inline constexpr int Group = Qt::UserRole + 2;

} // namespace listroles
