/*
 * Serves rows worked out beforehand: the display text, the sort key falling back to the text, the
 * row's group, red text for alert rows and left alignment. setRows replaces every row under a
 * model reset, so attached views and proxies filter and sort again from scratch.
 */
#include "RowTableModel.h"

#include "ListRoles.h"

#include <QColor>

RowTableModel::RowTableModel(QList<Column> columns, QObject *parent) :
    QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

void RowTableModel::setRows(QList<Row> rows)
{
    // A reset rather than row inserts, since any row may differ from the last load.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int RowTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const int c = index.column();
    switch (role) {
    // A row with fewer texts than columns shows empty cells instead of reading past its list.
    case Qt::DisplayRole: return c < row.texts.size() ? row.texts.at(c) : QString();
    case listroles::SortKey:
        // An invalid QVariant, or a short sortKeys list, falls back to the text, so a row may
        // leave some columns without a sort value.
        if (c < row.sortKeys.size() && row.sortKeys.at(c).isValid())
            return row.sortKeys.at(c);
        return c < row.texts.size() ? row.texts.at(c) : QString();
    case listroles::Group: return row.group;
    case Qt::ForegroundRole:
        if (row.alert)
            return QColor(0xc6, 0x28, 0x28);
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the columns go to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole: return m_columns.at(section).title;
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}
