#pragma once

#include "BindingChanges.h"

#include <QAbstractTableModel>

// The binding page's vehicle rows: a box in the first column per vehicle,
// ticked when it is bound to the page's rule.
class BindingModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BindingModel)

public:
    static constexpr int ColumnCount = 6;

    explicit BindingModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    static int columnWidth(int column);

    const BindingChanges &changes() const { return m_changes; }
    // Every change of the rows or boxes goes through here and redraws.
    int load(int ruleId, std::vector<BoundVehicle> vehicles);
    int reload(std::vector<BoundVehicle> vehicles);
    void setAll(bool bound);
    void narrow(const QString &text);
    void accept(const std::vector<BoundVehicle> &submitted);
    void discard();

signals:
    // The boxes or the pending changes changed.
    void changed();

private:
    void redraw();

    BindingChanges m_changes;
};
