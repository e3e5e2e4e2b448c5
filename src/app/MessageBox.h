#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every box the program shows goes through here: captioned "Autopool",
// modal, on the UI thread. Tests install a handler that reads and answers.
class MessageBox {
public:
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    static Answer show(const QString &text, Buttons buttons = Buttons::Ok, QWidget *parent = nullptr);

    using Handler = std::function<Answer(const QString &text, Buttons buttons)>;
    // Replaces the real box; an empty handler restores it.
    static void setHandler(Handler handler);

    static QString caption() { return QStringLiteral("Autopool"); }
};

namespace net {
struct ActionReply;
}

// Shows the box a reply calls for, if any.
void ShowReplyMessage(const net::ActionReply &reply, QWidget *parent = nullptr);
