#pragma once

#include <QSortFilterProxyModel>

// A list as the user narrows and orders it: the rows whose group is the one
// chosen and that hold the search text in any column, sorted by the column
// the user chose (by its sort value). The order holds across reloads.
class ListFilterProxy final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListFilterProxy)

public:
    explicit ListFilterProxy(QObject *parent = nullptr);

    // Matched ignoring case; empty matches every row.
    void setSearchText(const QString &text);
    QString searchText() const { return m_search; }
    // Empty shows every group.
    void setGroup(const QString &group);
    QString group() const { return m_group; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
    QString m_group;
};
