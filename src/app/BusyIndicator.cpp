/*
 * Counts overlapping requests on one widget and, after a single-shot delay, shows a busy state: a
 * changed caption and a cursor on a button, or a centred label over anything else. of() finds or
 * makes the indicator as a direct child of its target, so every user of one widget shares its
 * counter. begin and end must come in pairs: the first begin starts the timer, and the last end
 * stops it and undoes what was shown.
 */
#include "BusyIndicator.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>

namespace {
// One delay shared by every indicator; begin reads it each time, so a change applies to timers
// started afterwards.
int &delay()
{
    static int ms = BusyIndicator::kDefaultDelayMs;
    return ms;
}
} // namespace

void BusyIndicator::setDelayMs(int ms)
{
    delay() = ms;
}

int BusyIndicator::delayMs()
{
    return delay();
}

BusyIndicator::BusyIndicator(QWidget *target) :
    QObject(target), m_target(target), m_button(qobject_cast<QAbstractButton *>(target))
{
    setObjectName(QStringLiteral("busyIndicator"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BusyIndicator::show);
}

BusyIndicator *BusyIndicator::of(QWidget *target)
{
    if (auto *found = target->findChild<BusyIndicator *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new BusyIndicator(target);
}

void BusyIndicator::begin()
{
    // Only the step from 0 to 1 starts the timer; begin, begin, end leaves the count at 1 and the
    // timer running.
    if (m_count++ == 0)
        m_timer.start(delay());
}

void BusyIndicator::end()
{
    // An end without a begin is ignored, and 2 to 1 returns early. Because reaching 0 stops the
    // timer, a request that finishes within the delay shows nothing.
    if (m_count == 0 || --m_count > 0)
        return;
    m_timer.stop();
    hide();
}

void BusyIndicator::show()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_button) {
        // The caption is saved so that hide can restore it.
        m_caption = m_button->text();
        m_button->setText(buttonText());
        m_button->setCursor(Qt::BusyCursor);
        m_button->setProperty("busy", true);
        return;
    }
    if (!m_note) {
        // Over the visible part of a list, the whole of anything else.
        auto *area = qobject_cast<QAbstractScrollArea *>(m_target);
        // For a scroll area the note goes on the viewport, so it covers only the visible part.
        QWidget *host = area ? area->viewport() : m_target;
        m_note = new QLabel(listText(), host);
        m_note->setObjectName(QStringLiteral("busyNote"));
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setTextFormat(Qt::PlainText);
        // The list behind stays usable; the note only tells.
        m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The filter keeps the note the same size as its host when the host is resized.
        host->installEventFilter(this);
    }
    // The size is refreshed on every show, since the host may have changed while the note was
    // hidden.
    m_note->setGeometry(m_note->parentWidget()->rect());
    m_note->raise();
    m_note->show();
    m_target->setCursor(Qt::BusyCursor);
}

void BusyIndicator::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_button) {
        // A caption the page gave it meanwhile stays.
        if (m_button->text() == buttonText())
            m_button->setText(m_caption);
        m_button->unsetCursor();
        m_button->setProperty("busy", false);
        return;
    }
    if (m_note)
        m_note->hide();
    m_target->unsetCursor();
}

bool BusyIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes the note; the event always continues to the base class.
    if (m_note && watched == m_note->parentWidget() && event->type() == QEvent::Resize)
        m_note->setGeometry(m_note->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}
