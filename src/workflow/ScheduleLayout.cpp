#include "ScheduleLayout.h"

#include <algorithm>
#include <tuple>

namespace schedule {

namespace {

// Puts each bar in the first row whose last bar ends by its start.
void stack(Lane &lane)
{
    std::stable_sort(lane.bars.begin(), lane.bars.end(),
        [](const Bar &a, const Bar &b) { return std::tie(a.from, a.to) < std::tie(b.from, b.to); });
    QList<int64_t> rowEnds;
    for (Bar &bar : lane.bars) {
        int row = 0;
        while (row < rowEnds.size() && rowEnds[row] > bar.from)
            ++row;
        if (row == rowEnds.size())
            rowEnds.append(bar.to);
        else
            rowEnds[row] = bar.to;
        bar.row = row;
    }
    lane.rows = std::max(1, static_cast<int>(rowEnds.size()));
}

// The bar of a span, or false when it does not reach into the one shown.
bool place(const Input &in, int64_t start, int64_t end, Bar &bar)
{
    if (end < start)
        end = start;
    // A moment's bar at the start of the span is in it; one ending there is not.
    if (start >= in.to || end < in.from || (end == in.from && start < in.from))
        return false;
    bar.from = std::max(start, in.from);
    bar.to = std::min(end, in.to);
    bar.cutStart = start < in.from;
    bar.cutEnd = end > in.to;
    return true;
}

} // namespace

QList<Lane> Layout(const Input &in)
{
    QList<Lane> lanes;
    Lane waiting;
    waiting.waiting = true;
    for (int i = 0; i < in.waiting.size(); ++i) {
        const Item &item = in.waiting[i];
        Bar bar;
        bar.waiting = true;
        bar.item = i;
        if (place(in, item.start, item.end, bar))
            waiting.bars.append(bar);
    }
    stack(waiting);
    lanes.append(waiting);

    QStringList plates = in.plates;
    for (const Item &item : in.dispatches)
        if (!plates.contains(item.plate))
            plates.append(item.plate);
    for (const QString &plate : plates) {
        const bool known = in.plates.contains(plate);
        Lane lane;
        lane.title = plate;
        for (int i = 0; i < in.dispatches.size(); ++i) {
            const Item &item = in.dispatches[i];
            if (item.plate != plate)
                continue;
            Bar bar;
            bar.item = i;
            bar.returned = item.returned >= 0;
            bar.overdue = !bar.returned && item.end < in.now;
            const int64_t end = bar.returned ? item.returned : bar.overdue ? in.now : item.end;
            if (place(in, item.start, end, bar))
                lane.bars.append(bar);
        }
        // A car that is no longer in the pool shows only while it has bars.
        if (!known && lane.bars.isEmpty())
            continue;
        stack(lane);
        lanes.append(lane);
    }
    return lanes;
}

} // namespace schedule
