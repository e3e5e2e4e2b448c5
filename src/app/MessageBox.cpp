#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {
MessageBox::Handler &handler()
{
    static MessageBox::Handler h;
    return h;
}
} // namespace

void MessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

MessageBox::Answer MessageBox::show(const QString &text, Buttons buttons, QWidget *parent)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (handler())
        return handler()(text, buttons);

    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::NoButton,
        parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("AutopoolMessageBox"));
    // Texts come from the server too: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case Buttons::Ok:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

#include "net/ActionClient.h"

void ShowReplyMessage(const net::ActionReply &reply, QWidget *parent)
{
    if (reply.message)
        MessageBox::show(*reply.message, MessageBox::Buttons::Ok, parent);
}
