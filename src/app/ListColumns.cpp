#include "ListColumns.h"

#include <QApplication>
#include <QEvent>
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

QList<int> Share(const QList<int> &base, const QList<int> &wanted, int room)
{
    // The smallest lacks first, each then taking no more than an even share
    // of what is left: a date gets whole before a long text takes the rest.
    QList<int> order;
    for (int c = 0; c < base.size(); ++c)
        order << c;
    const auto lack = [&](int c) { return std::max(0, wanted.value(c) - base[c]); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lack(a) < lack(b); });
    QList<int> widths = base;
    int left = std::max(0, room);
    for (int i = 0; i < order.size(); ++i) {
        const int give = std::min(lack(order[i]), left / int(order.size() - i));
        widths[order[i]] += give;
        left -= give;
    }
    return widths;
}

namespace {

// Keeps one view's columns fitted to their cells and the view's width.
class Fitter final : public QObject {
public:
    Fitter(QTableView *view, QList<int> designWidths) :
        QObject(view), m_view(view), m_viewport(view->viewport()), m_design(std::move(designWidths))
    {
        setObjectName(QStringLiteral("listColumnsFitter"));
        // The viewport: the view's own resize comes before it sizes its viewport.
        view->viewport()->installEventFilter(this);
        watch(view->model());
    }

    void watch(QAbstractItemModel *model)
    {
        if (!model || model == m_model)
            return;
        m_model = model;
        connect(model, &QAbstractItemModel::modelReset, this, &Fitter::fit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &Fitter::fit);
        connect(model, &QAbstractItemModel::rowsInserted, this, &Fitter::fit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &Fitter::fit);
        connect(model, &QAbstractItemModel::dataChanged, this, &Fitter::fit);
    }

    void fit()
    {
        watch(m_view->model());
        QHeaderView *header = m_view->horizontalHeader();
        const int count = std::min<int>(m_design.size(), header->count());
        const QAbstractItemView *cells = m_view; // QTableView hides it
        QList<int> base, wanted;
        int used = 0;
        for (int c = 0; c < count; ++c) {
            const bool shown = !header->isSectionHidden(c);
            const int b = Fit(m_view, c, m_design[c]);
            base << b;
            wanted << (shown ? std::min(cells->sizeHintForColumn(c), 3 * b) : b);
            if (shown)
                used += b;
        }
        // The last column stretches over what is left, its share included.
        const int room = m_view->viewport()->width() - used;
        const QList<int> widths = Share(base, wanted, room);
        for (int c = 0; c + 1 < count; ++c)
            m_view->setColumnWidth(c, widths[c]);
        if (count > 0 && !header->stretchLastSection())
            m_view->setColumnWidth(count - 1, widths[count - 1]);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Compared with the viewport kept: while the view is being destroyed
        // its viewport still sends events, and the view may no longer be asked.
        if (watched == m_viewport && event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    QTableView *m_view;
    const QObject *m_viewport;
    QList<int> m_design;
    QAbstractItemModel *m_model = nullptr;
};

} // namespace

void Apply(QTableView *view, const QList<int> &designWidths)
{
    for (int c = 0; c < designWidths.size(); ++c)
        view->setColumnWidth(c, Fit(view, c, designWidths[c]));
    view->horizontalHeader()->setStretchLastSection(true);
    if (!qobject_cast<CutTextTipDelegate *>(view->itemDelegate()))
        view->setItemDelegate(new CutTextTipDelegate(view));
    delete view->findChild<QObject *>(QStringLiteral("listColumnsFitter"), Qt::FindDirectChildrenOnly);
    (new Fitter(view, designWidths))->fit();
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
