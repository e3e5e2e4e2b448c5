/*
 * Paints a schedule as a time grid: a header of day labels, then one band per lane as tall as its
 * rows times kRowHeight, with each bar placed by xOf over [m_from, m_to). barRect is the single
 * geometry used by painting, by tooltips and by double-clicks, so what is hit is what is drawn.
 * Bar labels and tooltips come from m_waitTips or m_barTips at the bar's item, and a label shows
 * only the tip's first line. Until setLanes is called there are no lanes to draw.
 */
#include "ScheduleChart.h"

#include "app/ListColumns.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {
// Seconds in a day; every time here is in seconds.
constexpr int64_t kDay = 24 * 3600;
const QColor kOut(0x1b, 0x5f, 0xa8);
const QColor kOverdue(0xc9, 0x30, 0x2c);
const QColor kBack(0x8a, 0x96, 0xa3);
const QColor kWaiting(0xe0, 0x8e, 0x0b);
const QColor kGrid(0xd5, 0xdb, 0xe1);
} // namespace

ScheduleChart::ScheduleChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDC_SCH_CHART"));
    setAccessibleName(QStringLiteral("车辆排班"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScheduleChart::setLanes(
    int64_t from, int64_t to, QList<schedule::Lane> lanes, QStringList barTips, QStringList waitTips)
{
    m_from = from;
    // to is forced past from so xOf never divides by zero; from = to = 1000 gives the span
    // 1000..1001.
    m_to = std::max(to, from + 1);
    m_lanes = std::move(lanes);
    m_barTips = std::move(barTips);
    m_waitTips = std::move(waitTips);
    updateGeometry();
    update();
}

QSize ScheduleChart::sizeHint() const
{
    return minimumSizeHint();
}

QSize ScheduleChart::minimumSizeHint() const
{
    // Days are rounded up: a 36-hour span counts as 2 days, so the least width is 110 + 2 * 90 =
    // 290; the height is the bottom of the last lane plus one pixel for its line.
    const int days = static_cast<int>((m_to - m_from + kDay - 1) / kDay);
    return {kLabelWidth + std::max(1, days) * kLeastDayWidth, laneTop(static_cast<int>(m_lanes.size())) + 1};
}

int ScheduleChart::laneTop(int lane) const
{
    int top = kHeaderHeight;
    // Sums the heights of the lanes above; passing the lane count gives the bottom of the last
    // lane, and a larger index stops there.
    for (int i = 0; i < lane && i < m_lanes.size(); ++i)
        top += m_lanes[i].rows * kRowHeight;
    return top;
}

int ScheduleChart::xOf(int64_t t) const
{
    // Times outside the span are clamped to its edges. With a span of 0..86400 and a width of 510,
    // t = 43200 gives share 0.5 and x = 110 + int(0.5 * 399) = 309.
    const double share = double(std::clamp(t, m_from, m_to) - m_from) / double(m_to - m_from);
    return kLabelWidth + int(share * (width() - kLabelWidth - 1));
}

QRect ScheduleChart::barRect(int lane, int bar) const
{
    const schedule::Bar &b = m_lanes[lane].bars[bar];
    const int top = laneTop(lane) + b.row * kRowHeight + 3;
    const int left = xOf(b.from);
    // At least 4 pixels wide, so a very short bar still shows and can be hovered; 3 pixels are
    // left above and below it within its row.
    return QRect(left, top, std::max(4, xOf(b.to) - left), kRowHeight - 6);
}

const schedule::Bar *ScheduleChart::barAt(const QPoint &at) const
{
    // Where bars overlap, the first in lane and bar order wins, though later bars are painted over
    // it.
    for (int l = 0; l < m_lanes.size(); ++l)
        for (int b = 0; b < m_lanes[l].bars.size(); ++b)
            if (barRect(l, b).contains(at))
                return &m_lanes[l].bars[b];
    return nullptr;
}

void ScheduleChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The whole area is filled because the widget is marked opaque, so Qt does not clear it before
    // painting.
    p.fillRect(rect(), palette().base());
    const QLocale zh(QLocale::Chinese, QLocale::China);

    // Days across, with their dates.
    p.setPen(kGrid);
    // Lines step a day from m_from, so they fall on midnights only when m_from is one.
    for (int64_t day = m_from; day < m_to; day += kDay) {
        const int x = xOf(day);
        p.drawLine(x, 0, x, height());
        const QDateTime at = QDateTime::fromSecsSinceEpoch(day);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(x, 0, xOf(day + kDay) - x, kHeaderHeight), Qt::AlignCenter,
            zh.toString(at.date(), QStringLiteral("M月d日 ddd")));
        p.setPen(kGrid);
    }
    p.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);

    // Lanes down the side.
    for (int l = 0; l < m_lanes.size(); ++l) {
        const schedule::Lane &lane = m_lanes[l];
        const int top = laneTop(l), bottom = laneTop(l + 1);
        if (lane.waiting)
            p.fillRect(QRect(0, top, width(), bottom - top), QColor(0xfd, 0xf6, 0xe8));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(6, top, kLabelWidth - 10, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
            lane.waiting ? QStringLiteral("待派车") : lane.title);
        p.setPen(kGrid);
        p.drawLine(0, bottom - 1, width(), bottom - 1);
        for (int b = 0; b < lane.bars.size(); ++b) {
            const schedule::Bar &bar = lane.bars[b];
            // When several flags are set, waiting colours the bar first, then overdue, then
            // returned.
            const QColor colour = bar.waiting ? kWaiting
                : bar.overdue                 ? kOverdue
                : bar.returned                ? kBack
                                              : kOut;
            const QRect r = barRect(l, b);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(r, 3, 3);
            const QStringList &tips = bar.waiting ? m_waitTips : m_barTips;
            // value() gives an empty string for an item beyond the list, so such a bar is drawn
            // without a label.
            const QString text = tips.value(bar.item).section(QLatin1Char('\n'), 0, 0);
            p.setPen(Qt::white);
            p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                p.fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 6));
        }
    }
    // Now, where the span shows it.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // The line for the present is drawn only while the present lies within the span.
    if (now >= m_from && now < m_to) {
        p.setPen(QPen(kOverdue, 1, Qt::DashLine));
        p.drawLine(xOf(now), kHeaderHeight, xOf(now), height());
    }
}

bool ScheduleChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const schedule::Bar *bar = barAt(help->pos())) {
            const QStringList &tips = bar->waiting ? m_waitTips : m_barTips;
            QToolTip::showText(help->globalPos(), CutTextTipDelegate::TipFor(tips.value(bar->item)), this);
        } else {
            QToolTip::hideText();
        }
        // Every tooltip event is taken here so that the base class shows none of its own; off a
        // bar any tip showing is hidden.
        return true;
    }
    return QWidget::event(event);
}

void ScheduleChart::mouseDoubleClickEvent(QMouseEvent *event)
{
    // waiting tells the receiver which list item indexes: m_waitTips when set, m_barTips
    // otherwise.
    if (const schedule::Bar *bar = barAt(event->position().toPoint()))
        emit barActivated(bar->waiting, bar->item);
}
