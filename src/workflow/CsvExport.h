#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

class QAbstractItemModel;

// Lists as spreadsheet files: UTF-8 with a byte-order mark, so that
// spreadsheet programs read the Chinese text, and CRLF line ends.
namespace csv {

// One field: quoted when it holds a comma, quote or line break, quotes
// doubled. A text that a spreadsheet would run as a formula gets a leading
// apostrophe, since the cells come from other users.
QString Field(const QString &text);

QByteArray Write(const QStringList &header, const QList<QStringList> &rows);

// The model's columns and rows as it shows them (display texts).
QByteArray FromModel(const QAbstractItemModel &model);
// Only these columns, in this order.
QByteArray FromModel(const QAbstractItemModel &model, const QList<int> &columns);

} // namespace csv
