/*
 * Polls the top-level widgets every 5 ms from a QTimer, so the step runs inside the event loop of
 * a modal dialog that is already open.
 */
#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>

namespace {
constexpr int kTickMs = 5;
}

ModalDriver::ModalDriver(const char *name, Step step, int guardMs) :
    m_name(QString::fromLatin1(name)), m_step(std::move(step)), m_guardTicks(guardMs / kTickMs)
{
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

void ModalDriver::tick()
{
    QDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == m_name && w->isVisible())
            dialog = qobject_cast<QDialog *>(w);
    if (!dialog)
        return;
    m_saw = true;
    // Ticks count only while the dialog is visible. Past the guard, the dialog is rejected and the
    // timer stopped, so done() reports false.
    if (++m_ticks > m_guardTicks) {
        m_timedOut = true;
        m_timer.stop();
        dialog->reject();
        return;
    }
    // Once step returns true the timer stops, and the driver never looks for the dialog again.
    if (m_step(dialog))
        m_timer.stop();
}
