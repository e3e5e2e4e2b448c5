/*
 * Builds the administrator's settings window, in which a TaskWndMgr switches between five pages,
 * each built by a factory bound to one radio button and given the current user. A radio click
 * reloads the page then shown. RefreshCurrentPage also picks a server check from the current radio
 * and emits refreshed. reloadCurrent refreshes the rule list directly and reloads any other
 * CMsPage. When a check is asked for, it is sent by postCheck only after that page emits reloaded.
 * postCheck repeats its request for as long as ShowReplyMessage asks for a retry.
 */
#include "CMainSetWnd.h"

#include "AdminRequests.h"
#include "CMsAddBmWnd.h"
#include "CMsAddSplcWnd.h"
#include "CMsAddUserWnd.h"
#include "CMsAddZwWnd.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/TaskWndMgr.h"
#include "net/RequestWorker.h"
#include "rules/CMsRuleListWnd.h"
#include "ui_CMainSetWnd.h"

using net::ActionReply;

CMainSetWnd::CMainSetWnd(CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMainSetWnd>()), m_user(user)
{
    m_ui->setupUi(this);
    TaskWndMgr *mgr = m_ui->IDC_TWMGR_SET;
    // The factories keep a pointer to the user this window refers to, so that object must outlive
    // every page the manager builds from them.
    CurrentUser *u = &m_user;
    mgr->bind(m_ui->IDC_RAD_MS_RULELIST, [u](QWidget *p) -> QWidget * { return new CMsRuleListWnd(*u, p); });
    mgr->bind(m_ui->IDC_RAD_MS_ADDUSER, [u](QWidget *p) -> QWidget * { return new CMsAddUserWnd(*u, p); });
    mgr->bind(m_ui->IDC_RAD_MS_ADDBM, [u](QWidget *p) -> QWidget * { return new CMsAddBmWnd(*u, p); });
    mgr->bind(m_ui->IDC_RAD_MS_ADDZW, [u](QWidget *p) -> QWidget * { return new CMsAddZwWnd(*u, p); });
    mgr->bind(m_ui->IDC_RAD_MS_ADDSPLC, [u](QWidget *p) -> QWidget * { return new CMsAddSplcWnd(*u, p); });
    // After the bindings, so the page is switched before it is reloaded.
    for (QRadioButton *radio : {m_ui->IDC_RAD_MS_RULELIST, m_ui->IDC_RAD_MS_ADDUSER, m_ui->IDC_RAD_MS_ADDBM,
             m_ui->IDC_RAD_MS_ADDZW, m_ui->IDC_RAD_MS_ADDSPLC})
        connect(radio, &QRadioButton::clicked, this, [this] { reloadCurrent(Check::None); });
    // Nothing is fetched here: the main window refreshes right after.
    mgr->showPage(m_ui->IDC_RAD_MS_RULELIST);
}

CMainSetWnd::~CMainSetWnd() = default;

TaskWndMgr *CMainSetWnd::pages() const
{
    return m_ui->IDC_TWMGR_SET;
}

bool CMainSetWnd::canClose()
{
    // Closing is allowed only when the page manager reports that its pages agree.
    return pages()->canClosePages();
}

void CMainSetWnd::RefreshCurrentPage()
{
    const QAbstractButton *current = pages()->currentRadio();
    // The rule list and approval-flow radios keep Check::None. For example, with the departments
    // radio current, the departments page is reloaded and then asked for with findContent
    // "mentType".
    Check check = Check::None;
    if (current == m_ui->IDC_RAD_MS_ADDUSER)
        check = Check::Users;
    else if (current == m_ui->IDC_RAD_MS_ADDBM)
        check = Check::Departments;
    else if (current == m_ui->IDC_RAD_MS_ADDZW)
        check = Check::Positions;
    reloadCurrent(check);
    // Emitted as soon as reloadCurrent returns, without waiting for the page's reloaded signal, so
    // any check may still be pending.
    emit refreshed();
}

void CMainSetWnd::reloadCurrent(Check check)
{
    QWidget *page = pages()->currentWidget();
    // The rule list has its own refresh and never takes a check.
    if (auto *rules = qobject_cast<CMsRuleListWnd *>(page)) {
        rules->RefreshRules();
        return;
    }
    auto *settingsPage = qobject_cast<CMsPage *>(page);
    // Nothing happens when no page is shown, since qobject_cast of a null widget gives null, or
    // when the page is not a CMsPage.
    if (!settingsPage)
        return;
    if (check != Check::None) {
        // The check follows the page's own reload, as its requests do.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(settingsPage, &CMsPage::reloaded, this, [this, check, connection] {
            disconnect(*connection);
            postCheck(check);
        });
    }
    settingsPage->Reload();
}

void CMainSetWnd::postCheck(Check check)
{
    // The client is copied into the request lambda, so the request does not read this window.
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    std::string action = adminrequests::kFindUsers;
    net::ActionTexts texts;
    texts.empty = net::msg::NetworkErrorFull;
    texts.unreadable = net::msg::NetworkErrorFull;
    net::ReplyForm form = net::ReplyForm::Envelope;
    if (check == Check::Departments) {
        action = adminrequests::kFindPublic;
        members["findContent"] = "mentType";
        form = net::ReplyForm::BareArray; // a refusal is not read here
    } else if (check == Check::Positions) {
        action = adminrequests::kFindPositions;
    }
    net::RunRequest<ActionReply>(
        this, [client, action, members, texts, form] { return client.call(action, members, texts, form); },
        [this, check](ActionReply reply) {
            // Only messages come of this reply. When ShowReplyMessage returns true, the same check
            // is sent again, and otherwise the reply is dropped.
            if (ShowReplyMessage(reply, this, RetryWhen::Load))
                postCheck(check);
        });
}
