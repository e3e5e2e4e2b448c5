/*
 * Implements a modal dialog that takes the current password and the new one twice. It checks the
 * fields locally and then sends the update action through a BusyIndicator on the OK button. While
 * a request is in flight, m_sending blocks a second send and stops reject from closing the dialog,
 * so the reply still finds the dialog. A Refused reply clears the current-password field and keeps
 * the dialog open. Success shows the server's result text, or a default text, and then accepts.
 */
#include "CChangePwdWnd.h"

#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Every password field gets masked echo and a fixed object name, which lets the skin and tests
// find it.
QLineEdit *PasswordEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(220);
    return edit;
}

// With plain text format, the caption is never read as rich text. The buddy link ties the label's
// mnemonic to its field.
QLabel *Caption(const char *name, const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    return label;
}
} // namespace

CChangePwdWnd::CChangePwdWnd(const CurrentUser &user, QWidget *parent) :
    QDialog(parent), m_user(user), m_current(PasswordEdit("IDC_EDT_CP_OLD", this)),
    m_wanted(PasswordEdit("IDC_EDT_CP_NEW", this)), m_again(PasswordEdit("IDC_EDT_CP_NEWS", this))
{
    setObjectName(QStringLiteral("IDW_CHANGE_PWD"));
    setWindowTitle(QStringLiteral("修改密码"));
    auto *form = new QFormLayout;
    form->addRow(Caption("IDC_STA_CP_OLD", QStringLiteral("原 密 码"), m_current, this), m_current);
    form->addRow(Caption("IDC_STA_CP_NEW", QStringLiteral("新 密 码"), m_wanted, this), m_wanted);
    form->addRow(Caption("IDC_STA_CP_NEWS", QStringLiteral("确认新密码"), m_again, this), m_again);
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("IDC_BTN_CP_OK"));
    m_ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("IDC_BTN_CP_CANCEL"));
    cancel->setProperty("secondary", true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Skin::NameInputsFromBuddies(this);

    connect(m_ok, &QPushButton::clicked, this, &CChangePwdWnd::onOk);
    // Cancel goes through the overridden reject, so it does nothing while a change is in flight.
    connect(cancel, &QPushButton::clicked, this, &CChangePwdWnd::reject);
}

void CChangePwdWnd::reject()
{
    // The answer to a change in flight must find the dialog that asked.
    if (!m_sending)
        QDialog::reject();
}

void CChangePwdWnd::onOk()
{
    // A second click during a send is ignored, since m_ok is disabled but the slot could still be
    // called directly.
    if (m_sending)
        return;
    const auto refuse = [this](
                            const QString &text) { MessageBox::show(text, MessageBox::Buttons::Ok, this); };
    // Checks run in order, and the first failure stops the send. For example, an empty new
    // password is reported even when the confirmation also differs.
    if (m_current->text().isEmpty())
        return refuse(QStringLiteral("请输入原密码"));
    if (m_wanted->text().isEmpty())
        return refuse(QStringLiteral("新密码不能为空"));
    // Only the two new fields are compared, so "abc" against "abd" is refused without any request
    // being sent.
    if (m_wanted->text() != m_again->text())
        return refuse(QStringLiteral("新密码和确认密码不相同"));

    m_sending = true;
    m_ok->setEnabled(false);
    // The client, members and texts are copied into the work lambda, so that lambda holds no
    // reference to the dialog's fields.
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    members["name"] = m_user.name().toStdString();
    members["passWord"] = m_current->text().toStdString();
    members["newPassWord"] = m_wanted->text().toStdString();
    net::ActionTexts texts;
    texts.empty = net::msg::ConnectFailed;
    texts.quietWhenNoMembers = false;
    BusyIndicator::of(m_ok)->run<net::ActionReply>(
        this, [client, members, texts] { return client.call(kAction, members, texts); },
        [this](net::ActionReply reply) {
            // The flag and button are restored before any message box, so the dialog can be used
            // again whatever the outcome.
            m_sending = false;
            m_ok->setEnabled(true);
            if (!reply.ok()) {
                ShowReplyMessage(reply, this);
                // Only a Refused status clears the current password. Other failures keep every
                // field as typed so the user can simply retry.
                if (reply.status == net::ActionReply::Status::Refused) {
                    m_current->clear(); // asked again, whatever was wrong
                    m_current->setFocus();
                }
                return;
            }
            // An empty or missing "result" member falls back to the built-in confirmation text.
            const std::string result = net::json::Text(reply.root, "result");
            MessageBox::show(result.empty() ? QStringLiteral("密码已修改") : QString::fromStdString(result),
                MessageBox::Buttons::Ok, this);
            accept();
        });
}
