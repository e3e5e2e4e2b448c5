/*
 * Sends every dialog through a hook that can be replaced: the message box, the save dialog and the
 * print dialog each call their handler when one is set, and the real Qt dialog otherwise. show
 * builds a plain-text QMessageBox with a skin icon and turns the button that was clicked into an
 * Answer. The helpers at the end decide whether a failed reply offers a retry, then show the box
 * that fits.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QThread>

namespace {
// Statics inside functions, built on first use, hold the installed handlers; an empty
// std::function means that none is set.
MessageBox::Handler &handler()
{
    static MessageBox::Handler h;
    return h;
}
MessageBox::FileHandler &fileHandler()
{
    static MessageBox::FileHandler h;
    return h;
}
MessageBox::PrintHandler &printHandler()
{
    static MessageBox::PrintHandler h;
    return h;
}
// Our own icons in the skin's colours, in place of the platform's.
QPixmap iconFor(MessageBox::Buttons buttons, MessageBox::Icon icon)
{
    using Icon = MessageBox::Icon;
    // With Auto the button set picks the icon; for example RetryCancel gives Error.
    if (icon == Icon::Auto) {
        switch (buttons) {
        case MessageBox::Buttons::Ok: icon = Icon::Information; break;
        case MessageBox::Buttons::RetryCancel: icon = Icon::Error; break;
        case MessageBox::Buttons::SubmitDiscardCancel: icon = Icon::Warning; break;
        case MessageBox::Buttons::OkCancel:
        case MessageBox::Buttons::YesNo: icon = Icon::Question; break;
        }
    }
    // The question icon is the default, so Question and Auto both keep it.
    const char *name = "msg-question";
    switch (icon) {
    case Icon::Information: name = "msg-information"; break;
    case Icon::Warning: name = "msg-warning"; break;
    case Icon::Error: name = "msg-error"; break;
    case Icon::Auto:
    case Icon::Question: break;
    }
    const int size = 40;
    const QWidget *any = QApplication::activeWindow();
    // The icon is drawn at the active window's pixel ratio so it stays sharp on high-DPI screens;
    // with no active window the application's ratio is used.
    const qreal dpr = any ? any->devicePixelRatioF() : qApp->devicePixelRatio();
    return QIcon(QStringLiteral(":/skin/icons/%1.svg").arg(QLatin1String(name)))
        .pixmap(QSize(size, size), dpr);
}
} // namespace

void MessageBox::setFileHandler(FileHandler h)
{
    fileHandler() = std::move(h);
}

void MessageBox::setPrintHandler(PrintHandler h)
{
    printHandler() = std::move(h);
}

QString MessageBox::saveFileName(
    const QString &title, const QString &suggested, const QString &filter, QWidget *parent)
{
    // The handler gets only the title and the suggested name; filter and parent are not passed to
    // it.
    if (fileHandler())
        return fileHandler()(title, suggested);
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

bool MessageBox::choosePrinter(QPrinter &printer, QWidget *parent)
{
    if (printHandler())
        return printHandler()(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印派车单"));
    return dialog.exec() == QDialog::Accepted;
}

void MessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

MessageBox::Answer MessageBox::show(const QString &text, Buttons buttons, QWidget *parent, Icon icon)
{
    // A box is a widget that runs a nested event loop, so it may only be shown on the UI thread;
    // debug builds check this here.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (handler())
        return handler()(text, buttons);

    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::NoButton,
        parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("AutopoolMessageBox"));
    // Texts come from the server too: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(iconFor(buttons, icon));
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    // exec's result cannot tell these custom buttons apart, so the answer comes from
    // clickedButton. Both of these cases return early, so the loop below that clears button icons
    // never reaches them.
    case Buttons::RetryCancel: {
        QPushButton *retry = box.addButton(QStringLiteral("重试"), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == retry ? Answer::Retry : Answer::Cancel;
    }
    case Buttons::SubmitDiscardCancel: {
        QPushButton *submit = box.addButton(QStringLiteral("提交"), QMessageBox::AcceptRole);
        QPushButton *discard = box.addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
        QPushButton *stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(submit);
        box.setEscapeButton(stay);
        box.exec();
        if (box.clickedButton() == submit)
            return Answer::Submit;
        // Anything that is neither submit nor discard gives Cancel, Escape included.
        return box.clickedButton() == discard ? Answer::Discard : Answer::Cancel;
    }
    }
    // The style's stock button icons clash with the skin too.
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
    // With standard buttons, exec returns the value of the button that was clicked.
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Any other result, such as Cancel or a box closed another way, gives No for YesNo and Cancel
    // for every other set.
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

#include "net/ActionClient.h"

bool OffersRetry(const net::ActionReply &reply, RetryWhen when)
{
    // Load offers a retry on any link failure. Submit offers one only when the request never left,
    // so a submit the server may already hold is not sent twice.
    switch (when) {
    case RetryWhen::Never: return false;
    case RetryWhen::Load: return reply.linkFailed();
    case RetryWhen::Submit: return reply.neverSent();
    }
    return false;
}

bool ShowFailure(const QString &text, bool retry, QWidget *parent)
{
    if (!retry) {
        MessageBox::show(text, MessageBox::Buttons::Ok, parent, MessageBox::Icon::Warning);
        return false;
    }
    return MessageBox::show(text, MessageBox::Buttons::RetryCancel, parent) == MessageBox::Answer::Retry;
}

bool ShowReplyMessage(const net::ActionReply &reply, QWidget *parent, RetryWhen when)
{
    // A reply with no message shows no box and gives false; the && skips ShowFailure in that case.
    return reply.message && ShowFailure(*reply.message, OffersRetry(reply, when), parent);
}
