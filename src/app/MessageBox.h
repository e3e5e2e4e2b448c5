#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Every box the program shows goes through here: captioned "Autopool",
// modal, on the UI thread. Tests install a handler that reads and answers.
class MessageBox {
public:
    // SubmitDiscardCancel: changes not yet sent are about to be left;
    // "提交", "放弃" or "取消" (stay where they are).
    enum class Buttons { Ok, OkCancel, YesNo, SubmitDiscardCancel };
    enum class Answer { Ok, Cancel, Yes, No, Submit, Discard };

    static Answer show(const QString &text, Buttons buttons = Buttons::Ok, QWidget *parent = nullptr);

    using Handler = std::function<Answer(const QString &text, Buttons buttons)>;
    // Replaces the real box; an empty handler restores it.
    static void setHandler(Handler handler);

    static QString caption() { return QStringLiteral("Autopool"); }

    // The standard save dialog; empty when the user cancelled.
    static QString saveFileName(
        const QString &title, const QString &suggested, const QString &filter, QWidget *parent = nullptr);
    using FileHandler = std::function<QString(const QString &title, const QString &suggested)>;
    static void setFileHandler(FileHandler handler);

    // The print dialog on printer; false when the user cancelled.
    static bool choosePrinter(QPrinter &printer, QWidget *parent = nullptr);
    using PrintHandler = std::function<bool(QPrinter &printer)>;
    static void setPrintHandler(PrintHandler handler);
};

namespace net {
struct ActionReply;
}

// Shows the box a reply calls for, if any.
void ShowReplyMessage(const net::ActionReply &reply, QWidget *parent = nullptr);
