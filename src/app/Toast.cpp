/*
 * Shows a transient label centred near the bottom of its window, hidden again by a single-shot
 * timer or by a click. show finds the window's one toast by object name among its direct children,
 * or makes it on first use. An event filter on the window places it again whenever the window is
 * resized while the note is visible.
 */
#include "Toast.h"

#include <QAccessible>
#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {
const char kName[] = "IDC_STA_TOAST";
constexpr int kBottomMargin = 48;
} // namespace

Toast::Toast(QWidget *window) : QLabel(window)
{
    setObjectName(QLatin1String(kName));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    hide();
}

Toast *Toast::of(const QWidget *anchor)
{
    const QWidget *window = anchor ? anchor->window() : nullptr;
    return window ? window->findChild<Toast *>(QLatin1String(kName), Qt::FindDirectChildrenOnly) : nullptr;
}

Toast *Toast::show(QWidget *anchor, const QString &text, int ms)
{
    if (!anchor)
        return nullptr;
    Toast *toast = of(anchor);
    if (!toast)
        toast = new Toast(anchor->window());
    toast->setText(text);
    toast->place();
    // QLabel::show is named because the static show hides the widget's own show.
    toast->QLabel::show();
    toast->raise();
    // start restarts a running timer, so a replacing note gets its full time.
    toast->m_timer.start(ms);
    // Screen readers read it out, as they would a box.
    QAccessibleEvent alert(toast, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return toast;
}

void Toast::place()
{
    const QWidget *window = parentWidget();
    // At least 120 pixels wide, otherwise two thirds of the window: a 600-wide window allows 400.
    const int maxWidth = std::max(120, window->width() * 2 / 3);
    setMaximumWidth(maxWidth);
    adjustSize();
    // Centred horizontally and 48 pixels above the bottom edge, clamped to the top when the window
    // is too short.
    move((window->width() - width()) / 2, std::max(0, window->height() - height() - kBottomMargin));
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void Toast::mousePressEvent(QMouseEvent *event)
{
    m_timer.stop();
    hide();
    event->accept();
}
