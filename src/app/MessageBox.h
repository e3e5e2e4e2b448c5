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
    // RetryCancel: a request failed; "重试" sends it again.
    enum class Buttons { Ok, OkCancel, YesNo, SubmitDiscardCancel, RetryCancel };
    enum class Answer { Ok, Cancel, Yes, No, Submit, Discard, Retry };
    // Auto: information for Ok, error for RetryCancel, warning for leaving
    // unsent changes, question otherwise.
    enum class Icon { Auto, Information, Warning, Error, Question };

    static Answer show(const QString &text, Buttons buttons = Buttons::Ok, QWidget *parent = nullptr,
        Icon icon = Icon::Auto);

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

// When a failed request may be sent again: loads always, where a failure of
// the link may pass; a submit only when it never reached the server.
enum class RetryWhen { Never, Load, Submit };

// Whether the box for reply offers "重试".
bool OffersRetry(const net::ActionReply &reply, RetryWhen when);

// Shows the box a reply calls for, if any; true when the user chose "重试".
bool ShowReplyMessage(
    const net::ActionReply &reply, QWidget *parent = nullptr, RetryWhen when = RetryWhen::Never);

// Shows text, with "重试" when retry; true when the user chose it.
bool ShowFailure(const QString &text, bool retry, QWidget *parent = nullptr);
