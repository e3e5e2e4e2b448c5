#include "Toast.h"

#include <QAccessible>
#include <QLabel>
#include <QTimer>

namespace app {

namespace {
const QString kName = QStringLiteral("AutopoolToast");
constexpr int kBottomGap = 48;
} // namespace

void Toast::show(QWidget *anchor, const QString &text)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    for (QLabel *old : window->findChildren<QLabel *>(kName, Qt::FindDirectChildrenOnly))
        delete old;

    auto *label = new QLabel(window);
    label->setObjectName(kName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAccessibleName(text);
    label->setAlignment(Qt::AlignCenter);
    // Seen, never in the way: clicks go through and focus stays where it is.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFocusPolicy(Qt::NoFocus);
    label->ensurePolished();
    label->adjustSize();
    const QRect area = window->rect();
    label->move(
        area.center().x() - label->width() / 2, std::max(0, area.bottom() - kBottomGap - label->height()));
    label->raise();
    label->QWidget::show();
    QAccessibleEvent said(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&said);
    QTimer::singleShot(kShownMs, label, &QObject::deleteLater);
}

} // namespace app
