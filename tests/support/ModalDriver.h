// Drives a modal dialog from inside its own event loop.
#pragma once

#include <QString>
#include <QTimer>

#include <functional>

class QDialog;

// Drives the dialog named name once it is up: step runs every few
// milliseconds until it returns true. A dialog still open after guardMs is
// closed, so that a failing test ends instead of hanging. Make it before
// what opens the dialog; it drives one dialog.
class ModalDriver {
public:
    using Step = std::function<bool(QDialog *)>;
    ModalDriver(const char *name, Step step, int guardMs = 10000);

    bool sawDialog() const { return m_saw; }
    bool timedOut() const { return m_timedOut; }
    // The dialog came up and step was done with it in time.
    bool done() const { return m_saw && !m_timedOut && !m_timer.isActive(); }

private:
    void tick();

    QString m_name;
    Step m_step;
    int m_guardTicks;
    QTimer m_timer;
    bool m_saw = false;
    bool m_timedOut = false;
    int m_ticks = 0;
};
