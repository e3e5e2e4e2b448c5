#include "CMsNameListWnd.h"

#include "AdminRequests.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/ReferenceLists.h"
#include "app/Skin.h"
#include "net/RequestWorker.h"
#include "ui_CMsNameListWnd.h"

#include <QHeaderView>
#include <QStandardItemModel>

using net::ActionReply;

namespace {
const QString kAdminOnly = QStringLiteral("只有超级管理员才能添加部门！");
} // namespace

CMsNameListWnd::CMsNameListWnd(const NameListKind &kind, CurrentUser &user, QWidget *parent) :
    CMsPage(parent), m_kind(kind), m_ui(std::make_unique<Ui::CMsNameListWnd>()),
    m_model(new QStandardItemModel(0, 1, this)), m_user(user)
{
    m_ui->setupUi(this);
    setObjectName(QString::fromLatin1(kind.window));
    m_ui->listLabel->setObjectName(QString::fromLatin1(kind.listLabel));
    m_ui->nameList->setObjectName(QString::fromLatin1(kind.list));
    m_ui->addFrame->setObjectName(QString::fromLatin1(kind.frame));
    m_ui->addLabel->setObjectName(QString::fromLatin1(kind.addLabel));
    m_ui->nameLabel->setObjectName(QString::fromLatin1(kind.nameLabel));
    m_ui->nameEdit->setObjectName(QString::fromLatin1(kind.nameEdit));
    m_ui->addButton->setObjectName(QString::fromLatin1(kind.addButton));
    m_ui->resetButton->setObjectName(QString::fromLatin1(kind.resetButton));
    m_ui->listLabel->setText(kind.listCaption);
    m_ui->addLabel->setText(kind.addCaption);
    m_ui->nameLabel->setText(kind.nameCaption);
    Skin::NameInputsFromBuddies(this);

    m_model->setHorizontalHeaderLabels({kind.nameCaption});
    m_model->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui->nameList->setModel(m_model);
    m_ui->nameList->setColumnWidth(0, kColumnWidth);

    connect(m_ui->addButton, &QPushButton::clicked, this, &CMsNameListWnd::onAdd);
    connect(m_ui->resetButton, &QPushButton::clicked, m_ui->nameEdit, &QLineEdit::clear);
}

CMsNameListWnd::~CMsNameListWnd() = default;

void CMsNameListWnd::startReload()
{
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    members["findContent"] = m_kind.type;
    net::ActionTexts texts;
    texts.empty = net::msg::BadFormat;
    net::RunRequest<ActionReply>(
        this,
        [client, members, texts] {
            return client.call(adminrequests::kFindPublic, members, texts, net::ReplyForm::BareArray);
        },
        [this](ActionReply reply) {
            if (reply.message) {
                ShowReplyMessage(reply, this); // the list keeps its rows
            } else {
                m_model->removeRows(0, m_model->rowCount());
                for (const QString &name : adminrequests::ListedNames(reply.root, m_kind.type)) {
                    auto *item = new QStandardItem(name);
                    item->setEditable(false);
                    m_model->appendRow(item);
                }
            }
            reloadDone();
        });
}

void CMsNameListWnd::onAdd()
{
    if (m_adding)
        return;
    if (m_user.power() != -1) {
        MessageBox::show(kAdminOnly, MessageBox::Buttons::Ok, this);
        return;
    }
    const QString name = m_ui->nameEdit->text();
    const QString problem = adminrequests::NameProblem(name, m_kind.nameCaption);
    if (!problem.isEmpty()) {
        MessageBox::show(problem, MessageBox::Buttons::Ok, this);
        return;
    }

    m_adding = true;
    m_ui->addButton->setEnabled(false);
    const net::ActionClient client = m_user.actions();
    const Json::Value members = adminrequests::AddNameMembers(m_kind.nameMember, name, m_kind.markMember);
    const std::string action = m_kind.addAction;
    net::RunRequest<std::string>(
        this, [client, members, action] { return client.post(action, client.body(members)); },
        [this](std::string reply) {
            const auto finish = [this] {
                m_adding = false;
                m_ui->addButton->setEnabled(true);
            };
            if (reply.empty()) {
                MessageBox::show(net::msg::AddConnectFailed, MessageBox::Buttons::Ok, this);
                finish(); // the typed name stays for a retry
                return;
            }
            // The list shows the outcome before its box does.
            reloadThen([this, reply, finish] {
                QStringList boxes;
                const QString outcome = AddReplyText(reply, boxes);
                for (const QString &box : std::as_const(boxes))
                    MessageBox::show(box, MessageBox::Buttons::Ok, this);
                if (!outcome.isEmpty())
                    MessageBox::show(outcome, MessageBox::Buttons::Ok, this);
                m_ui->nameEdit->clear();
                finish();
            });
        });
}
