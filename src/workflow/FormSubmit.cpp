/*
 * Runs one submit at a time behind m_busy and shows the message the reply calls for; on success it
 * accepts the form after m_closeDelayMs, with m_busy left set so presses during the delay do
 * nothing.
 */
#include "FormSubmit.h"

#include "app/BusyIndicator.h"
#include "app/MessageBox.h"
#include "net/RequestWorker.h"

#include <QAbstractButton>
#include <QDialog>

void FormSubmit::run(QAbstractButton *button, std::function<net::ActionReply()> work)
{
    if (m_busy)
        return;
    m_busy = true;
    QDialog *form = m_form;
    const int delay = m_closeDelayMs;
    BusyIndicator::of(button)->run<net::ActionReply>(
        form, work, [this, form, delay, button, work](net::ActionReply reply) {
            const bool retry = ShowReplyMessage(reply, form, RetryWhen::Submit);
            if (!reply.ok()) {
                // Cleared before the retry, because run returns at once while m_busy is set.
                m_busy = false;
                if (retry)
                    run(button, work);
                return;
            }
            net::ApplyAfter(form, delay, [form] { form->accept(); });
        });
}
