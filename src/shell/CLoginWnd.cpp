#include "CLoginWnd.h"

#include "app/CurrentUser.h"
#include "app/LoginSettings.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/RequestWorker.h"
#include "ui_CLoginWnd.h"

#include <QPointer>
#include <QTimer>

using net::ActionReply;

CLoginWnd::CLoginWnd(CurrentUser &user, PasswordStore &passwords, QWidget *parent) :
    QDialog(parent), m_ui(std::make_unique<Ui::CLoginWnd>()),
    m_settings(std::make_unique<LoginSettings>(passwords)), m_user(user)
{
    m_ui->setupUi(this);
    m_ui->loginLogo->setPixmap(Skin::AppPixmap(64));
    setWindowTitle(QStringLiteral("Rotaplan V1.3.1"));
    Skin::NameInputsFromBuddies(this);

    const LoginSettings::Values saved = m_settings->read();
    // Every call of this run, and its pages, go the way the file says.
    net::SetTransportSecurity(saved.transport);
    m_userText = saved.user;
    m_server = saved.server;
    m_ui->IDC_EDT_LG_USER->setText(m_userText);
    m_ui->IDC_EDT_LG_IP->setText(m_server);
    if (!saved.legacyPassword.isEmpty()) {
        m_ui->IDC_EDT_LG_PASSWD->setText(saved.legacyPassword);
    } else if (!saved.user.isEmpty()) {
        m_rememberedUser = saved.user;
        m_rememberedServer = saved.server;
    }

    // Start where typing is still needed.
    if (!m_server.isEmpty())
        (m_userText.isEmpty() ? m_ui->IDC_EDT_LG_USER : m_ui->IDC_EDT_LG_PASSWD)->setFocus();

    connect(m_ui->IDC_BTN_LG_LOGIN, &QPushButton::clicked, this, &CLoginWnd::onLogin);
    connect(m_ui->IDC_BTN_LG_EXIT, &QPushButton::clicked, this, &CLoginWnd::reject);
    connect(m_ui->IDC_BTN_LG_MIN, &QToolButton::clicked, this, &QWidget::showMinimized);
    // Enter in any field presses the login button.
    for (QLineEdit *edit : {m_ui->IDC_EDT_LG_IP, m_ui->IDC_EDT_LG_USER, m_ui->IDC_EDT_LG_PASSWD})
        connect(edit, &QLineEdit::returnPressed, m_ui->IDC_BTN_LG_LOGIN, &QPushButton::click);
}

CLoginWnd::~CLoginWnd() = default;

void CLoginWnd::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    // Finding the secret store connects to the session bus and starts a
    // thread: after the first paint, so the window is not kept waiting.
    QTimer::singleShot(0, this, &CLoginWnd::askRememberedPassword);
}

void CLoginWnd::askRememberedPassword()
{
    if (m_rememberedUser.isEmpty())
        return;
    QPointer<CLoginWnd> self(this);
    m_settings->loadPassword(m_rememberedUser, m_rememberedServer,
        [self, user = m_rememberedUser, server = m_rememberedServer](const QString &pwd) {
            // Only while the user has not started typing over it.
            if (self && !pwd.isEmpty() && self->m_ui->IDC_EDT_LG_PASSWD->text().isEmpty() &&
                self->m_ui->IDC_EDT_LG_USER->text() == user && self->m_ui->IDC_EDT_LG_IP->text() == server)
                self->m_ui->IDC_EDT_LG_PASSWD->setText(pwd);
        });
}

void CLoginWnd::reject()
{
    ++m_attempt; // a reply still on its way no longer counts
    QDialog::reject();
}

void CLoginWnd::onLogin()
{
    if (!m_ui->IDC_BTN_LG_LOGIN->isEnabled())
        return;
    m_userText = m_ui->IDC_EDT_LG_USER->text();
    m_password = m_ui->IDC_EDT_LG_PASSWD->text();
    m_server = m_ui->IDC_EDT_LG_IP->text();

    if (m_server.isEmpty()) {
        MessageBox::show(QStringLiteral("请配置服务器信息"), MessageBox::Buttons::Ok, this);
        reject();
        return;
    }
    m_user.SetServer(m_server);
    if (m_userText.isEmpty()) {
        m_ui->IDC_EDT_LG_USER->clear();
        m_ui->IDC_EDT_LG_PASSWD->clear();
        m_ui->IDC_EDT_LG_USER->setFocus();
        return;
    }
    if (m_password.isEmpty()) {
        m_ui->IDC_EDT_LG_PASSWD->clear();
        m_ui->IDC_EDT_LG_PASSWD->setFocus();
        return;
    }

    m_ui->IDC_BTN_LG_LOGIN->setText(QStringLiteral("登录中…"));
    m_ui->IDC_BTN_LG_LOGIN->setEnabled(false);

    Json::Value body(Json::objectValue);
    body["name"] = m_userText.toStdString();
    body["passWord"] = m_password.toStdString();
    const net::ActionClient client = m_user.actions();
    net::ActionTexts texts;
    texts.empty = net::msg::ConnectFailed;
    // This window's own words for a server it cannot reach; the address is
    // the one just typed.
    texts.unreachable = net::msg::ConnectFailed;
    texts.unreadable.reset();
    texts.quietWhenNoMembers = false;

    // The request runs off the UI thread so the window keeps painting; the
    // order the user sees is the same: button disabled, reply, timer.
    const int attempt = ++m_attempt;
    net::RunRequest<ActionReply>(
        this,
        [client, body, texts] {
            return client.call("login", body, texts, net::ReplyForm::Envelope, net::Gpsid::Omit);
        },
        [this, attempt](ActionReply reply) {
            if (attempt != m_attempt)
                return;
            ShowReplyMessage(reply, this);
            if (reply.ok()) {
                m_user.FillFromLogin(reply.root);
                net::ApplyAfter(this, kTimerDelayMs, [this, attempt] {
                    if (attempt == m_attempt)
                        onSucceeded();
                });
            } else {
                net::ApplyAfter(this, kTimerDelayMs, [this, attempt] {
                    if (attempt == m_attempt)
                        onFailed();
                });
            }
        });
}

void CLoginWnd::onSucceeded()
{
    m_settings->write(m_userText, m_password, m_server);
    accept();
}

void CLoginWnd::onFailed()
{
    m_ui->IDC_BTN_LG_LOGIN->setText(QStringLiteral("登陆"));
    m_ui->IDC_BTN_LG_LOGIN->setEnabled(true);
    m_ui->IDC_EDT_LG_PASSWD->clear();
    m_ui->IDC_EDT_LG_PASSWD->setFocus();
}
