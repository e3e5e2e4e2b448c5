#pragma once

#include "ScheduleLayout.h"

#include <QWidget>

// Draws a schedule's lanes: the cars down the side, the span's days across,
// each bar from its start to its end. Bars are told apart by colour and
// named in their tooltips; a double-click on one reports it.
class ScheduleChart final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScheduleChart)

public:
    static constexpr int kLabelWidth = 110;
    static constexpr int kRowHeight = 24;
    static constexpr int kHeaderHeight = 28;
    static constexpr int kLeastDayWidth = 90;

    explicit ScheduleChart(QWidget *parent = nullptr);

    // The lanes over [from, to) seconds, with a text per bar for its
    // tooltip (waiting bars by their item in waitTips, others in barTips).
    void setLanes(
        int64_t from, int64_t to, QList<schedule::Lane> lanes, QStringList barTips, QStringList waitTips);
    const QList<schedule::Lane> &lanes() const { return m_lanes; }
    // The bar under a point of the widget, if any.
    const schedule::Bar *barAt(const QPoint &at) const;
    QRect barRect(int lane, int bar) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void barActivated(bool waiting, int item);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int laneTop(int lane) const;
    int xOf(int64_t t) const;

    int64_t m_from = 0;
    int64_t m_to = 1;
    QList<schedule::Lane> m_lanes;
    QStringList m_barTips;
    QStringList m_waitTips;
};
