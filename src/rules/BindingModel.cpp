/*
 * Presents BindingChanges to a Qt table view as one row per vehicle, with six text columns and a
 * box in the first column that shows whether the vehicle is bound to the loaded rule. Box edits
 * from the view arrive through setData and reach BindingChanges::setBound. The public methods wrap
 * calls that replace rows in a model reset, and calls that only move boxes in redraw. All of them
 * emit changed.
 */
#include "BindingModel.h"

namespace {

// Indexed by column; each array holds ColumnCount entries.
const char *const kTitles[BindingModel::ColumnCount] = {
    "绑定 ID", "车牌号", "购车时间", "强制险到期时间", "车辆状态", "车辆位置"};
// Wide enough for each title beside the box of the first column.
const int kWidths[BindingModel::ColumnCount] = {76, 100, 100, 124, 350, 500};

} // namespace

BindingModel::BindingModel(QObject *parent) : QAbstractTableModel(parent)
{
}

int BindingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_changes.vehicles().size());
}

int BindingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BindingModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index left over from before a reset removed rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const size_t row = static_cast<size_t>(index.row());
    const BoundVehicle &v = m_changes.vehicles()[row];
    if (role == Qt::CheckStateRole && index.column() == 0)
        return m_changes.isBound(row) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    // The first column shows the 1-based row number beside its box, so the first row shows 1.
    case 0: return index.row() + 1;
    case 1: return v.name;
    case 2: return v.purchaseDate;
    case 3: return v.insuranceUntil;
    case 4: return v.state;
    case 5: return v.info;
    default: return QString();
    }
}

bool BindingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the box in the first column can be edited; every other edit is refused.
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= rowCount())
        return false;
    // Ticking one row can change other rows that share its vehicle id, which is why every box is
    // redrawn.
    m_changes.setBound(static_cast<size_t>(index.row()), value.toInt() == Qt::Checked);
    redraw();
    return true;
}

Qt::ItemFlags BindingModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant BindingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kTitles[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

int BindingModel::columnWidth(int column)
{
    // Any column outside 0 to ColumnCount-1 gets 100.
    return column >= 0 && column < ColumnCount ? kWidths[column] : 100;
}

int BindingModel::load(int ruleId, std::vector<BoundVehicle> vehicles)
{
    // A full reset is used because load and reload replace the rows outright.
    beginResetModel();
    const int dropped = m_changes.load(ruleId, std::move(vehicles));
    endResetModel();
    emit changed();
    return dropped;
}

int BindingModel::reload(std::vector<BoundVehicle> vehicles)
{
    beginResetModel();
    const int dropped = m_changes.reload(std::move(vehicles));
    endResetModel();
    emit changed();
    return dropped;
}

void BindingModel::setAll(bool bound)
{
    m_changes.setAll(bound);
    redraw();
}

void BindingModel::narrow(const QString &text)
{
    // Returning here skips a reset that would change nothing, since empty text keeps every row.
    if (text.isEmpty())
        return;
    beginResetModel();
    m_changes.narrow(text);
    endResetModel();
    emit changed();
}

void BindingModel::accept(const std::vector<BoundVehicle> &submitted)
{
    m_changes.accept(submitted);
    redraw();
}

void BindingModel::discard()
{
    m_changes.discard();
    redraw();
}

void BindingModel::redraw()
{
    // Only the check column is reported as changed, because the text columns do not depend on
    // binding.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    emit changed();
}
