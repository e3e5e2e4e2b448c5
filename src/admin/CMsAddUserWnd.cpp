/*
 * Shows the organisation's users in a table and manages them. The state column is added only when
 * the user is offered kDisableUser. startReload makes one request function that asks first for the
 * department and position lists and then for the users. It stops at the first link failure.
 * Otherwise it rebuilds the rows, keeps the selection, grows the add form's lists and replaces the
 * edit lists. onAdd checks the form, sends the new user and reloads before showing the outcome.
 * The selection drives the edit controls. Changes of department, state and password go through
 * sendEdit.
 */
#include "CMsAddUserWnd.h"

#include "AdminRequests.h"
#include "app/BusyIndicator.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/ListColumns.h"
#include "app/MessageBox.h"
#include "app/ReferenceLists.h"
#include "app/ServerOffer.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsAddUserWnd.h"

#include <QStandardItemModel>

namespace {
// Shown when the user's power is anything but -1, since only power -1 may add users.
const QString kAdminOnly = QStringLiteral("只有超级管理员才能添加用户！");
const QString kUsersFailed = QStringLiteral("获取用户列表失败！");
const QString kDisable = QStringLiteral("停用");
const QString kEnable = QStringLiteral("启用");
const QString kNoneSelected = QStringLiteral("（请在列表中选择用户）");
// The disabled flag is kept under this role on each row's name cell, where selectedIsDisabled
// reads it even when no state column is shown.
constexpr int kDisabledRole = Qt::UserRole + 1;

// The drop-down lists of a change show exactly the server's names: unlike
// the add form's, they drop what the server no longer has.
void ShowNames(QComboBox *list, const QString &joined)
{
    // An empty text leaves the list untouched. Otherwise the previous choice is selected again.
    // For example, "财务" selected and joined "人事_行政" gives two items and index -1, so nothing is
    // selected.
    if (joined.isEmpty())
        return;
    const QString current = list->currentText();
    list->clear();
    list->addItems(joined.split(QLatin1Char('_'), Qt::SkipEmptyParts));
    list->setCurrentIndex(list->findText(current));
}

// Carries both server answers from the request function to the reply handler. boxes collects
// messages from parsing the lists, to be shown later by the reply handler.
struct Fetched {
    ReferenceLists lists;
    QStringList boxes;
    std::string users;
    std::optional<QString> linkFailed; // the server could not be asked
};

QStandardItem *Cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}
} // namespace

CMsAddUserWnd::CMsAddUserWnd(CurrentUser &user, QWidget *parent) :
    CMsPage(parent), m_ui(std::make_unique<Ui::CMsAddUserWnd>()), m_model(new QStandardItemModel(this)),
    m_user(user), m_showsState(user.offers(adminrequests::kDisableUser))
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    QStringList titles {QStringLiteral("用户名"), QStringLiteral("职位"), QStringLiteral("部门")};
    if (m_showsState)
        titles << QStringLiteral("状态");
    m_model->setColumnCount(titles.size());
    m_model->setHorizontalHeaderLabels(titles);
    for (int column = 0; column < titles.size(); ++column)
        m_model->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QTableView *list = m_ui->IDC_LSTCTRL_MS_AU_USERLIST;
    list->setModel(m_model);
    QList<int> widths {kNameWidth, kPositionWidth, kDepartmentWidth};
    if (m_showsState)
        widths << kStateWidth;
    // The widths are given in the same order as the titles, so the state width comes only with the
    // state column.
    listcolumns::Apply(list, widths);

    connect(m_ui->IDC_BTN_MS_AU_ADD, &QPushButton::clicked, this, &CMsAddUserWnd::onAdd);
    connect(m_ui->IDC_BTN_MS_AU_RESET, &QPushButton::clicked, this, &CMsAddUserWnd::onReset);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CMsAddUserWnd::onSelectionChanged);
    connect(m_ui->IDC_BTN_MS_AU_CHANGE, &QPushButton::clicked, this, &CMsAddUserWnd::onChange);
    connect(m_ui->IDC_BTN_MS_AU_DISABLE, &QPushButton::clicked, this, &CMsAddUserWnd::onDisable);
    connect(m_ui->IDC_BTN_MS_AU_SETPWD, &QPushButton::clicked, this, &CMsAddUserWnd::onSetPassword);
    // Run once at the start so that the label shows kNoneSelected and the edit controls match the
    // empty selection.
    onSelectionChanged();
}

CMsAddUserWnd::~CMsAddUserWnd() = default;

QWidget *CMsAddUserWnd::busyTarget()
{
    return m_ui->IDC_LSTCTRL_MS_AU_USERLIST;
}

void CMsAddUserWnd::startReload()
{
    const net::ActionClient client = m_user.actions();
    net::RunRequest<Fetched>(
        this,
        [client] {
            Fetched f;
            Json::Value lists(Json::objectValue);
            lists["findContent"] = adminrequests::kUserPageLists;
            // If the lists request fails, the function returns before asking for users, and the
            // handler shows only that failure.
            const net::HttpResult listed = client.exchange(adminrequests::kFindPublic, client.body(lists));
            f.linkFailed = client.linkMessage(listed, net::ActionTexts {});
            if (f.linkFailed)
                return f;
            f.lists = ParseReferenceLists(listed.text, f.boxes);
            const net::HttpResult users =
                client.exchange(adminrequests::kFindUsers, client.body(Json::Value(Json::objectValue)));
            // Reaching here means the lists request got through, so linkFailed now reflects only
            // the users request.
            f.linkFailed = client.linkMessage(users, net::ActionTexts {});
            f.users = users.text;
            return f;
        },
        [this](Fetched f) {
            if (f.linkFailed) {
                // Rows and lists stay as they were.
                if (ShowFailure(*f.linkFailed, true, this))
                    return startReload();
                return reloadDone();
            }
            for (const QString &box : std::as_const(f.boxes))
                MessageBox::show(box, MessageBox::Buttons::Ok, this);
            Json::Value root;
            const bool read = net::json::Parse(f.users, root);
            // users is empty both when the text is not valid JSON and when ReadUsers rejects it.
            const auto users = read ? adminrequests::ReadUsers(root) : std::nullopt;
            if (users) {
                // The same user stays selected, with what the server now says of them.
                const QString selected = selectedName();
                m_model->removeRows(0, m_model->rowCount());
                for (const adminrequests::UserRow &u : *users) {
                    QList<QStandardItem *> row {Cell(u.name), Cell(u.poName), Cell(u.mentName)};
                    row.front()->setData(u.disabled, kDisabledRole);
                    if (m_showsState)
                        row << Cell(u.disabled ? QStringLiteral("已停用") : QStringLiteral("正常"));
                    m_model->appendRow(row);
                }
                const QList<QStandardItem *> again = m_model->findItems(selected);
                if (!selected.isEmpty() && !again.isEmpty())
                    m_ui->IDC_LSTCTRL_MS_AU_USERLIST->selectRow(again.front()->row());
            } else {
                // Keep the rows: an empty list would read as "no users".
                MessageBox::show(kUsersFailed, MessageBox::Buttons::Ok, this);
            }
            // The lists only grow; an empty text leaves a list as it was.
            FillChoiceList(m_ui->IDC_CMB_MS_AU_BM, f.lists.mentType);
            FillChoiceList(m_ui->IDC_CMB_MS_AU_ZW, f.lists.postName);
            ShowNames(m_ui->IDC_CMB_MS_AU_EDIT_BM, f.lists.mentType);
            ShowNames(m_ui->IDC_CMB_MS_AU_EDIT_ZW, f.lists.postName);
            // Run after ShowNames, which may have cleared the edit lists' choices, so that they
            // point again at the selected user's department and position.
            onSelectionChanged();
            reloadDone();
        });
}

void CMsAddUserWnd::onAdd()
{
    if (m_adding)
        return;
    const auto refuse = [this](
                            const QString &text) { MessageBox::show(text, MessageBox::Buttons::Ok, this); };
    // The power check comes before the form is read, so a user without rights gets only this
    // message.
    if (m_user.power() != -1)
        return refuse(kAdminOnly);
    adminrequests::UserForm form;
    form.name = m_ui->IDC_EDT_MS_AU_UN->text();
    form.password = m_ui->IDC_EDT_MS_AU_PWD->text();
    const QString confirmation = m_ui->IDC_EDT_MS_AU_PWDS->text();
    form.department = m_ui->IDC_CMB_MS_AU_BM->currentText();
    form.position = m_ui->IDC_CMB_MS_AU_ZW->currentText();
    if (form.name.isEmpty())
        return refuse(QStringLiteral("用户名不能为空"));
    if (form.password.isEmpty())
        return refuse(QStringLiteral("密码不能为空"));
    if (form.password != confirmation)
        return refuse(QStringLiteral("密码和确认密码不相同"));

    m_adding = true;
    // m_adding and the disabled button stay set until finish runs, which may be only after a
    // reload.
    m_ui->IDC_BTN_MS_AU_ADD->setEnabled(false);
    const net::ActionClient client = m_user.actions();
    const Json::Value members = adminrequests::AddUserMembers(form);
    BusyIndicator::of(m_ui->IDC_BTN_MS_AU_ADD)
        ->run<net::HttpResult>(
            this,
            [client, members] { return client.exchange(adminrequests::kAddUser, client.body(members)); },
            [this, client](net::HttpResult result) {
                const std::string &reply = result.text;
                // finish always clears both password fields and allows another add. keepName
                // decides whether the user name stays.
                const auto finish = [this](bool keepName) {
                    if (!keepName)
                        m_ui->IDC_EDT_MS_AU_UN->clear();
                    clearPasswords();
                    m_adding = false;
                    m_ui->IDC_BTN_MS_AU_ADD->setEnabled(true);
                };
                // An empty reply text means no answer arrived. AddFailureText builds the message
                // from the client and the result.
                if (reply.empty()) {
                    // Nothing is known to be stored: keep the name for a retry.
                    MessageBox::show(
                        adminrequests::AddFailureText(client, result), MessageBox::Buttons::Ok, this);
                    return finish(true);
                }
                QStringList boxes;
                // AddReplyText fills boxes with messages to show now and returns the outcome text.
                // An empty outcome clears the form without a reload.
                const QString outcome = AddReplyText(reply, boxes);
                for (const QString &box : std::as_const(boxes))
                    MessageBox::show(box, MessageBox::Buttons::Ok, this);
                if (outcome.isEmpty())
                    return finish(false);
                // The list is reloaded before the outcome is shown, so the new user is already
                // listed when the message appears.
                reloadThen([this, outcome, finish] {
                    MessageBox::show(outcome, MessageBox::Buttons::Ok, this);
                    finish(false);
                });
            });
}

void CMsAddUserWnd::clearPasswords()
{
    m_ui->IDC_EDT_MS_AU_PWD->clear();
    m_ui->IDC_EDT_MS_AU_PWDS->clear();
}

void CMsAddUserWnd::onReset()
{
    m_ui->IDC_EDT_MS_AU_UN->clear();
    clearPasswords();
    // The add lists go back to their first entry, and an empty list is left as it is.
    for (QComboBox *list : {m_ui->IDC_CMB_MS_AU_BM, m_ui->IDC_CMB_MS_AU_ZW})
        if (list->count() > 0)
            list->setCurrentIndex(0);
}

QString CMsAddUserWnd::selectedName() const
{
    const QModelIndexList rows = m_ui->IDC_LSTCTRL_MS_AU_USERLIST->selectionModel()->selectedRows();
    // selectedRows uses column 0 by default, which holds the user name.
    return rows.isEmpty() ? QString() : rows.front().data().toString();
}

bool CMsAddUserWnd::selectedIsDisabled() const
{
    const QModelIndexList rows = m_ui->IDC_LSTCTRL_MS_AU_USERLIST->selectionModel()->selectedRows();
    return !rows.isEmpty() && rows.front().data(kDisabledRole).toBool();
}

void CMsAddUserWnd::onSelectionChanged()
{
    const QModelIndexList rows = m_ui->IDC_LSTCTRL_MS_AU_USERLIST->selectionModel()->selectedRows();
    const QString name = selectedName();
    m_ui->IDC_STA_MS_AU_SELNAME->setText(name.isEmpty() ? kNoneSelected : name);
    // With nothing selected, the edit lists keep their last choices.
    if (!rows.isEmpty()) {
        // The lists show where the user is now.
        const int row = rows.front().row();
        // Column 1 holds the position and column 2 the department. A name missing from a list
        // gives -1, which clears that list's choice.
        m_ui->IDC_CMB_MS_AU_EDIT_ZW->setCurrentIndex(
            m_ui->IDC_CMB_MS_AU_EDIT_ZW->findText(m_model->index(row, 1).data().toString()));
        m_ui->IDC_CMB_MS_AU_EDIT_BM->setCurrentIndex(
            m_ui->IDC_CMB_MS_AU_EDIT_BM->findText(m_model->index(row, 2).data().toString()));
    }
    updateEditControls();
}

void CMsAddUserWnd::updateEditControls()
{
    // The buttons can act only with a user selected and while isEditing reports no edit in
    // progress.
    const bool ready = !isEditing() && !selectedName().isEmpty();
    const bool disabled = selectedIsDisabled();
    m_ui->IDC_BTN_MS_AU_DISABLE->setText(disabled ? kEnable : kDisable);
    using serveroffer::Apply;
    Apply(m_ui->IDC_BTN_MS_AU_CHANGE, m_user, adminrequests::kUpdateUser, ready,
        QStringLiteral("把所选用户调到上面选定的部门和职务"));
    Apply(m_ui->IDC_BTN_MS_AU_SETPWD, m_user, adminrequests::kResetPassword, ready,
        QStringLiteral("为所选用户设置新密码，其已登录的会话随之结束"));
    // The offer checked follows the selected user's state: kEnableUser for a disabled user,
    // kDisableUser otherwise.
    Apply(m_ui->IDC_BTN_MS_AU_DISABLE, m_user,
        disabled ? adminrequests::kEnableUser : adminrequests::kDisableUser, ready,
        disabled ? QStringLiteral("允许所选用户再次登录")
                 : QStringLiteral("所选用户不能再登录，已登录的会话随之结束"));
    // The inputs are passed to Apply with only the offer, without a ready flag or tooltip.
    for (QWidget *input :
        std::initializer_list<QWidget *> {m_ui->IDC_CMB_MS_AU_EDIT_BM, m_ui->IDC_CMB_MS_AU_EDIT_ZW})
        Apply(input, m_user, adminrequests::kUpdateUser);
    for (QWidget *input :
        std::initializer_list<QWidget *> {m_ui->IDC_EDT_MS_AU_NEWPWD, m_ui->IDC_EDT_MS_AU_NEWPWDS})
        Apply(input, m_user, adminrequests::kResetPassword);
}

void CMsAddUserWnd::onChange()
{
    // Sends the selected user with the edit lists' current department and position.
    sendEdit(m_user.actions(), adminrequests::kUpdateUser,
        adminrequests::UserMembers(selectedName(),
            {{"mentName", m_ui->IDC_CMB_MS_AU_EDIT_BM->currentText()},
                {"postName", m_ui->IDC_CMB_MS_AU_EDIT_ZW->currentText()}}));
}

void CMsAddUserWnd::onDisable()
{
    const QString name = selectedName();
    // Enabling is sent without a question, while disabling ends sessions and so asks first.
    if (selectedIsDisabled())
        return sendEdit(m_user.actions(), adminrequests::kEnableUser, adminrequests::UserMembers(name));
    const QString question =
        QStringLiteral("确定停用用户“%1”吗？\n停用后该用户不能登录，已登录的会话随之结束。").arg(name);
    if (MessageBox::show(question, MessageBox::Buttons::YesNo, this) != MessageBox::Answer::Yes)
        return;
    sendEdit(m_user.actions(), adminrequests::kDisableUser, adminrequests::UserMembers(name));
}

void CMsAddUserWnd::onSetPassword()
{
    const QString password = m_ui->IDC_EDT_MS_AU_NEWPWD->text();
    if (password.isEmpty()) {
        MessageBox::show(QStringLiteral("新密码不能为空"), MessageBox::Buttons::Ok, this);
        return;
    }
    if (password != m_ui->IDC_EDT_MS_AU_NEWPWDS->text()) {
        MessageBox::show(QStringLiteral("新密码和确认密码不相同"), MessageBox::Buttons::Ok, this);
        return;
    }
    // The fields are cleared right after the request is started, whatever the reply turns out to
    // be.
    sendEdit(m_user.actions(), adminrequests::kResetPassword,
        adminrequests::UserMembers(selectedName(), {{"passWord", password}}));
    // Typed once for one user: not kept for the next.
    m_ui->IDC_EDT_MS_AU_NEWPWD->clear();
    m_ui->IDC_EDT_MS_AU_NEWPWDS->clear();
}
