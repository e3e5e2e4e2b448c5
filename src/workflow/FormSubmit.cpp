#include "FormSubmit.h"

#include "app/MessageBox.h"
#include "net/RequestWorker.h"

#include <QDialog>

void FormSubmit::run(std::function<net::ActionReply()> work)
{
    if (m_busy)
        return;
    m_busy = true;
    QDialog *form = m_form;
    const int delay = m_closeDelayMs;
    net::RunRequest<net::ActionReply>(form, std::move(work), [this, form, delay](net::ActionReply reply) {
        ShowReplyMessage(reply, form);
        if (!reply.ok()) {
            m_busy = false;
            return;
        }
        net::ApplyAfter(form, delay, [form] { form->accept(); });
    });
}
