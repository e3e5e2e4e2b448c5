#pragma once

#include "ApplicationRecords.h"

#include <QAbstractTableModel>

#include <vector>

// The rows of the application list: row i is record i of the cache that a
// double-click reads, because the cache lives here and nowhere else. Column
// 0 shows the application's number; the applicant and the department come
// last, for the pages that show them.
class ApplicationListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationListModel)

public:
    enum Column {
        Number,
        State,
        Date,
        Cause,
        CarType,
        Destination,
        Start,
        End,
        Companions,
        Applicant,
        Department,
        ColumnCount
    };

    explicit ApplicationListModel(QObject *parent = nullptr);

    // Replaces the cache and redraws every row.
    void setRecords(ApplicationList records);
    // Redraws every row from the cache: column 1 shows the state texts again
    // and the check boxes are cleared.
    void refill();
    const ApplicationList &records() const { return m_records; }
    // Record of row, or nullptr outside the rows.
    const ApplicationRecord *record(int row) const;

    // Replaces column 1 by an empty column with this title, 80 pixels wide.
    void replaceStateColumn(const QString &title);
    int columnWidth(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString text(const ApplicationRecord &record, int column) const;

    ApplicationList m_records;
    std::vector<bool> m_checked; // per row; shown, never read by the page
    QString m_stateTitle;
    int m_stateWidth;
    bool m_stateBlank = false;
};
