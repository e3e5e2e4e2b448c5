#include "ListColumns.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace listcolumns {

namespace {

double Scale(const QFontMetrics &fm)
{
    const double digits = fm.horizontalAdvance(QStringLiteral("0123456789")) / 10.0 / 6.0;
    const double cjk = fm.horizontalAdvance(QChar(0x7533)) / 12.0; // 申
    return std::max({1.0, digits, cjk});
}

} // namespace

int Fit(const QTableView *view, int column, int designWidth)
{
    // The skin's font reaches the view with its polish.
    view->ensurePolished();
    QHeaderView *header = view->horizontalHeader();
    header->ensurePolished();
    const int scaled = static_cast<int>(std::lround(designWidth * Scale(view->fontMetrics())));
    return std::max(scaled, header->sectionSizeHint(column));
}

void Apply(QTableView *view, const QList<int> &designWidths)
{
    for (int c = 0; c < designWidths.size(); ++c)
        view->setColumnWidth(c, Fit(view, c, designWidths[c]));
    view->horizontalHeader()->setStretchLastSection(true);
    if (!qobject_cast<CutTextTipDelegate *>(view->itemDelegate()))
        view->setItemDelegate(new CutTextTipDelegate(view));
}

} // namespace listcolumns

bool CutTextTipDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget ? opt.widget : view;
    const QRect room = widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The style keeps a margin on each side of the text.
    const int margin = widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, widget) + 1;
    if (!opt.text.isEmpty() && opt.fontMetrics.horizontalAdvance(opt.text) > room.width() - 2 * margin) {
        QToolTip::showText(event->globalPos(), TipFor(opt.text), view->viewport(), option.rect);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

QString CutTextTipDelegate::TipFor(const QString &text)
{
    // A tooltip reads markup on its own guess; escaped text inside a
    // paragraph is always shown as the text itself. Its line breaks are kept
    // and a long text wraps, so a long remark stays on the screen.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
