#include "MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QThread>

namespace {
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
    case Buttons::SubmitDiscardCancel: {
        box.setIcon(QMessageBox::Question);
        QPushButton *submit = box.addButton(QStringLiteral("提交"), QMessageBox::AcceptRole);
        QPushButton *discard = box.addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
        QPushButton *stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(submit);
        box.setEscapeButton(stay);
        box.exec();
        if (box.clickedButton() == submit)
            return Answer::Submit;
        return box.clickedButton() == discard ? Answer::Discard : Answer::Cancel;
    }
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
