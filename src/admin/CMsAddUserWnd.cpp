#include "CMsAddUserWnd.h"

#include "AdminRequests.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/ReferenceLists.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsAddUserWnd.h"

#include <QStandardItemModel>

namespace {
const QString kAdminOnly = QStringLiteral("只有超级管理员才能添加用户！");
const QString kUsersFailed = QStringLiteral("获取用户列表失败！");

struct Fetched {
    ReferenceLists lists;
    QStringList boxes;
    std::string users;
};

QStandardItem *Cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}
} // namespace

CMsAddUserWnd::CMsAddUserWnd(CurrentUser &user, QWidget *parent) :
    CMsPage(parent), m_ui(std::make_unique<Ui::CMsAddUserWnd>()), m_model(new QStandardItemModel(0, 3, this)),
    m_user(user)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("用户名"), QStringLiteral("职位"), QStringLiteral("部门")});
    for (int column = 0; column < 3; ++column)
        m_model->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QTableView *list = m_ui->IDC_LSTCTRL_MS_AU_USERLIST;
    list->setModel(m_model);
    list->setColumnWidth(0, kNameWidth);
    list->setColumnWidth(1, kPositionWidth);
    list->setColumnWidth(2, kDepartmentWidth);

    connect(m_ui->IDC_BTN_MS_AU_ADD, &QPushButton::clicked, this, &CMsAddUserWnd::onAdd);
    connect(m_ui->IDC_BTN_MS_AU_RESET, &QPushButton::clicked, this, &CMsAddUserWnd::onReset);
}

CMsAddUserWnd::~CMsAddUserWnd() = default;

void CMsAddUserWnd::startReload()
{
    const net::ActionClient client = m_user.actions();
    net::RunRequest<Fetched>(
        this,
        [client] {
            Fetched f;
            Json::Value lists(Json::objectValue);
            lists["findContent"] = adminrequests::kUserPageLists;
            f.lists =
                ParseReferenceLists(client.post(adminrequests::kFindPublic, client.body(lists)), f.boxes);
            f.users = client.post(adminrequests::kFindUsers, client.body(Json::Value(Json::objectValue)));
            return f;
        },
        [this](Fetched f) {
            for (const QString &box : std::as_const(f.boxes))
                MessageBox::show(box, MessageBox::Buttons::Ok, this);
            Json::Value root;
            const bool read = net::json::Parse(f.users, root);
            const auto users = read ? adminrequests::ReadUsers(root) : std::nullopt;
            if (users) {
                m_model->removeRows(0, m_model->rowCount());
                for (const adminrequests::UserRow &u : *users)
                    m_model->appendRow({Cell(u.name), Cell(u.poName), Cell(u.mentName)});
            } else {
                // Keep the rows: an empty list would read as "no users".
                MessageBox::show(kUsersFailed, MessageBox::Buttons::Ok, this);
            }
            // The lists only grow; an empty text leaves a list as it was.
            FillChoiceList(m_ui->IDC_CMB_MS_AU_BM, f.lists.mentType);
            FillChoiceList(m_ui->IDC_CMB_MS_AU_ZW, f.lists.postName);
            reloadDone();
        });
}

void CMsAddUserWnd::onAdd()
{
    if (m_adding)
        return;
    const auto refuse = [this](
                            const QString &text) { MessageBox::show(text, MessageBox::Buttons::Ok, this); };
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
    m_ui->IDC_BTN_MS_AU_ADD->setEnabled(false);
    const net::ActionClient client = m_user.actions();
    const Json::Value members = adminrequests::AddUserMembers(form);
    net::RunRequest<std::string>(
        this, [client, members] { return client.post(adminrequests::kAddUser, client.body(members)); },
        [this](std::string reply) {
            const auto finish = [this](bool keepName) {
                if (!keepName)
                    m_ui->IDC_EDT_MS_AU_UN->clear();
                clearPasswords();
                m_adding = false;
                m_ui->IDC_BTN_MS_AU_ADD->setEnabled(true);
            };
            if (reply.empty()) {
                // Nothing is known to be stored: keep the name for a retry.
                MessageBox::show(net::msg::AddConnectFailed, MessageBox::Buttons::Ok, this);
                return finish(true);
            }
            QStringList boxes;
            const QString outcome = AddReplyText(reply, boxes);
            for (const QString &box : std::as_const(boxes))
                MessageBox::show(box, MessageBox::Buttons::Ok, this);
            if (outcome.isEmpty())
                return finish(false);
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
    for (QComboBox *list : {m_ui->IDC_CMB_MS_AU_BM, m_ui->IDC_CMB_MS_AU_ZW})
        if (list->count() > 0)
            list->setCurrentIndex(0);
}
