/*
 * Filters source rows by the Group role and by the search text in any column's display text, and
 * sorts by the SortKey role, locale-aware and ignoring case.
 */
#include "ListFilterProxy.h"

#include "ListRoles.h"

ListFilterProxy::ListFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(listroles::SortKey);
    setSortLocaleAware(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void ListFilterProxy::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Text equal after trimming, such as "bus " after "bus", does not refilter.
    if (trimmed == m_search)
        return;
    m_search = trimmed;
    invalidateRowsFilter();
}

void ListFilterProxy::setGroup(const QString &group)
{
    if (group == m_group)
        return;
    m_group = group;
    invalidateRowsFilter();
}

bool ListFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *model = sourceModel();
    if (!model)
        return false;
    // The group is read from column 0 only, so a model must set Group there.
    if (!m_group.isEmpty() &&
        model->index(sourceRow, 0, sourceParent).data(listroles::Group).toString() != m_group)
        return false;
    if (m_search.isEmpty())
        return true;
    // Any one column holding the text keeps the row; DisplayRole text is compared ignoring case.
    for (int c = 0; c < model->columnCount(sourceParent); ++c) {
        if (model->index(sourceRow, c, sourceParent)
                .data()
                .toString()
                .contains(m_search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
