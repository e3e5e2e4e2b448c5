/*
 * Table model over a list of application records, one row each, with columns titled and sized by
 * kColumns and a check box per row kept in m_checked beside the records. setRecords resets
 * everything at once; replaceStateColumn retitles the state column and blanks its cells until the
 * next reset. Besides display text, data gives a sort key and a state group per row through the
 * ListRoles roles.
 */
#include "ApplicationListModel.h"

#include "ListRoles.h"
#include "StateGroups.h"
#include "Timestamps.h"

#include <QThreadPool>

#include <utility>

namespace {

struct ColumnLayout {
    const char16_t *title;
    int width;
};

// Indexed by the column enum: each column's header title and width.
constexpr ColumnLayout kColumns[ApplicationListModel::ColumnCount] = {{u"ID", 40}, {u"申请状态", 90},
    {u"申请日期", 80}, {u"用车事由", 100}, {u"申请车型", 60}, {u"目的地", 60}, {u"申请出车时间", 130},
    {u"预计还车时间", 130}, {u"随行人员", 80}, {u"申请人", 70}, {u"用车部门", 80}};

constexpr int kReplacedStateWidth = 80;
constexpr qsizetype kReleaseElsewhere = 1000;

} // namespace

ApplicationListModel::ApplicationListModel(QObject *parent) :
    QAbstractTableModel(parent), m_stateTitle(QString::fromUtf16(kColumns[State].title)),
    m_stateWidth(kColumns[State].width)
{
}

void ApplicationListModel::setRecords(ApplicationList records)
{
    beginResetModel();
    // The old list is swapped out so it can be freed after the reset: above 1000 records, and no
    // longer sharing its data with the new list, it moves into a pool task and is freed when that
    // task ends. Every check is cleared and the state cells show again, while a replaced title and
    // width stay.
    ApplicationList old = std::exchange(m_records, std::move(records));
    m_checked.assign(static_cast<size_t>(m_records.size()), false);
    m_stateBlank = false;
    endResetModel();
    // Releasing a large cache takes the UI thread tens of milliseconds.
    if (old.size() > kReleaseElsewhere && !old.isSharedWith(m_records))
        QThreadPool::globalInstance()->start([old = std::move(old)] {});
}

void ApplicationListModel::refill()
{
    // Keeps the same records but clears every check and unblanks the state column; the old list
    // still shares its data with the new one, so nothing is handed to the pool.
    setRecords(m_records);
}

const ApplicationRecord *ApplicationListModel::record(int row) const
{
    // Null for a row out of range; the pointer is only good until the records change.
    if (row < 0 || row >= m_records.size())
        return nullptr;
    return &m_records.at(row);
}

void ApplicationListModel::replaceStateColumn(const QString &title)
{
    m_stateTitle = title;
    m_stateWidth = kReplacedStateWidth;
    m_stateBlank = true;
    emit headerDataChanged(Qt::Horizontal, State, State);
    // With no rows the range would run from index(0, State) to index(-1, State), so no dataChanged
    // goes out.
    if (!m_records.isEmpty())
        emit dataChanged(index(0, State), index(rowCount() - 1, State), {Qt::DisplayRole});
}

int ApplicationListModel::columnWidth(int column) const
{
    if (column == State)
        return m_stateWidth;
    return column >= 0 && column < ColumnCount ? kColumns[column].width : 0;
}

int ApplicationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

int ApplicationListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ApplicationListModel::text(const ApplicationRecord &r, int column) const
{
    switch (column) {
    case Number: return QString::number(r.appid);
    case State: return m_stateBlank ? QString() : r.appstateName;
    case Date: return r.appDate;
    case Cause: return r.appCause;
    case CarType: return r.appcarTypeName;
    case Destination: return r.appdestinationName;
    case Start: return timestamps::FormatLocalTime(r.appstartDate);
    case End: return timestamps::FormatLocalTime(r.appendDate);
    case Companions: return r.appAccomUser;
    case Applicant: return r.appUser;
    case Department: return r.appdisMentName;
    }
    return {};
}

QVariant ApplicationListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of other models, out-of-range rows and child indexes, so at(row) below stays
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const ApplicationRecord &r = m_records.at(row);
    switch (role) {
    case Qt::DisplayRole: return text(r, index.column());
    // ID and the two times sort by their numbers, so 10 follows 9; every other column sorts by its
    // display text.
    case listroles::SortKey:
        switch (index.column()) {
        case Number: return r.appid;
        case Start: return r.appstartDate;
        case End: return r.appendDate;
        }
        return text(r, index.column());
    case listroles::Group: return StateGroup(r.appstate, r.appstateName);
    case Qt::CheckStateRole:
        // Only the ID column carries the row's check box.
        if (index.column() == Number)
            return m_checked[static_cast<size_t>(row)] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

bool ApplicationListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != Number ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Anything but Qt::Checked, partly checked included, clears the row's check.
    m_checked[static_cast<size_t>(index.row())] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant ApplicationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return section == State ? m_stateTitle : QString::fromUtf16(kColumns[section].title);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags ApplicationListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Number)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
