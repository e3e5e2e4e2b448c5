#pragma once

#include <QStyledItemDelegate>

class QTableView;

// Column widths in the layouts are given for a 12-pixel font (6-pixel
// digits); our skin's font is larger, so they are scaled to the font in use.
namespace listcolumns {

// The width for a column given at designWidth: scaled to the view's font,
// never narrower than its header's own text.
int Fit(const QTableView *view, int column, int designWidth);

// Sets every column from its design width, lets the last column take the
// room that remains, and shows a cut cell's whole text in a tooltip.
void Apply(QTableView *view, const QList<int> &designWidths);

} // namespace listcolumns

// Shows a cell's whole text as its tooltip, only when the cell cuts it.
class CutTextTipDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The tooltip markup for a text: shown as the text itself, never as
    // markup, wrapped when it is long.
    static QString TipFor(const QString &text);
};
