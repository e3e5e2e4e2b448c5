#pragma once

#include "net/ActionClient.h"

#include <functional>

class QAbstractButton;
class QDialog;

// The submit of a form that closes once the server has stored it. One request
// at a time: while it is in flight further presses do nothing. A refused or
// failed submit leaves the form open, so that a retry sends the same data.
class FormSubmit {
public:
    FormSubmit(QDialog *form, int closeDelayMs) : m_form(form), m_closeDelayMs(closeDelayMs) { }

    bool busy() const { return m_busy; }
    // Runs work off the UI thread, busy on button, shows the box its reply
    // calls for, then closes the form confirmed after the delay when the
    // reply is a success. A submit that never reached the server offers
    // "重试", which runs work again.
    void run(QAbstractButton *button, std::function<net::ActionReply()> work);

private:
    QDialog *m_form;
    int m_closeDelayMs;
    bool m_busy = false;
};
