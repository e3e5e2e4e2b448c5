#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariantList>

// A list whose rows are worked out when it is loaded: each cell's text and
// sort value, the row's group for the state filter, and whether it asks for
// attention (shown in red).
class RowTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowTableModel)

public:
    struct Column {
        QString title;
        int width; // at a 12-pixel font, as the layouts give widths
    };
    struct Row {
        QStringList texts;
        QVariantList sortKeys; // per column; a missing one sorts by the text
        QString group;
        bool alert = false;
    };

    explicit RowTableModel(QList<Column> columns, QObject *parent = nullptr);

    void setRows(QList<Row> rows);
    const QList<Column> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Column> m_columns;
    QList<Row> m_rows;
};
