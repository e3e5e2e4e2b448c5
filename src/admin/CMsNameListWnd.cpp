/*
 * Builds one settings page from a NameListKind, which supplies the control names, captions, the
 * findPublic list type and the add, rename and remove actions, so one class serves more than one
 * list of names. Reloads follow CMsPage's protocol: startReload fetches the names off the UI
 * thread, refills the one-column model and calls reloadDone. Adding sends the add action itself
 * and, on a non-empty reply, reloads before showing the server's boxes. Rename and remove go
 * through sendEdit. m_adding and CMsPage's editing flag each keep at most one request of their
 * kind out, and updateEditControls runs again whenever the selection or the editing state changes.
 */
#include "CMsNameListWnd.h"

#include "AdminRequests.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/ReferenceLists.h"
#include "app/ServerOffer.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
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
    // The object names come from the kind, so the same form carries different names on each page.
    setObjectName(QString::fromLatin1(kind.window));
    m_ui->listLabel->setObjectName(QString::fromLatin1(kind.listLabel));
    m_ui->nameList->setObjectName(QString::fromLatin1(kind.list));
    m_ui->addFrame->setObjectName(QString::fromLatin1(kind.frame));
    m_ui->addLabel->setObjectName(QString::fromLatin1(kind.addLabel));
    m_ui->nameLabel->setObjectName(QString::fromLatin1(kind.nameLabel));
    m_ui->nameEdit->setObjectName(QString::fromLatin1(kind.nameEdit));
    m_ui->addButton->setObjectName(QString::fromLatin1(kind.addButton));
    m_ui->resetButton->setObjectName(QString::fromLatin1(kind.resetButton));
    m_ui->editFrame->setObjectName(QString::fromLatin1(kind.editFrame));
    m_ui->editLabel->setObjectName(QString::fromLatin1(kind.editLabel));
    m_ui->newNameLabel->setObjectName(QString::fromLatin1(kind.newNameLabel));
    m_ui->newNameEdit->setObjectName(QString::fromLatin1(kind.newNameEdit));
    m_ui->renameButton->setObjectName(QString::fromLatin1(kind.renameButton));
    m_ui->removeButton->setObjectName(QString::fromLatin1(kind.removeButton));
    m_ui->listLabel->setText(kind.listCaption);
    m_ui->addLabel->setText(kind.addCaption);
    m_ui->nameLabel->setText(kind.nameCaption);
    m_ui->editLabel->setText(kind.editCaption);
    Skin::NameInputsFromBuddies(this);

    // One column whose header reuses the name caption given in the kind.
    m_model->setHorizontalHeaderLabels({kind.nameCaption});
    m_model->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui->nameList->setModel(m_model);
    m_ui->nameList->setColumnWidth(0, kColumnWidth);

    connect(m_ui->addButton, &QPushButton::clicked, this, &CMsNameListWnd::onAdd);
    connect(m_ui->resetButton, &QPushButton::clicked, m_ui->nameEdit, &QLineEdit::clear);
    // Whenever the selection changes, the new-name box is refilled with the selected name; when
    // nothing is selected, selectedName gives an empty string and the box is cleared.
    connect(m_ui->nameList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_ui->newNameEdit->setText(selectedName()); // edited from the name it has
        updateEditControls();
    });
    connect(m_ui->renameButton, &QPushButton::clicked, this, &CMsNameListWnd::onRename);
    connect(m_ui->removeButton, &QPushButton::clicked, this, &CMsNameListWnd::onRemove);
    // Nothing is selected yet, so ready is false on this first call.
    updateEditControls();
}

CMsNameListWnd::~CMsNameListWnd() = default;

QWidget *CMsNameListWnd::busyTarget()
{
    // The busy note covers the list rather than the whole page.
    return m_ui->nameList;
}

void CMsNameListWnd::startReload()
{
    // The client, members and texts are copied into the worker lambda, so the request running off
    // the UI thread does not touch the page.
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
            // If the user asks to retry, startReload runs again without calling reloadDone, so the
            // reload stays in flight. Declining falls through to reloadDone with the old rows
            // kept.
            if (reply.message) {
                if (ShowReplyMessage(reply, this, RetryWhen::Load)) // the list keeps its rows
                    return startReload();
            } else {
                // All rows are removed before refilling, so a reload replaces the list instead of
                // appending to it.
                m_model->removeRows(0, m_model->rowCount());
                for (const QString &name : adminrequests::ListedNames(reply.root, m_kind.type)) {
                    auto *item = new QStandardItem(name);
                    // Rows are read-only; names change only through the rename action.
                    item->setEditable(false);
                    m_model->appendRow(item);
                }
            }
            // Reached both after a refill and after a message the user chose not to retry, so the
            // reload always ends here.
            reloadDone();
        });
}

void CMsNameListWnd::onAdd()
{
    // A second click while an add is out is ignored; the button is disabled too.
    if (m_adding)
        return;
    // -1 is the administrator mark, the same test CurrentUser::isAdministrator makes.
    if (m_user.power() != -1) {
        MessageBox::show(kAdminOnly, MessageBox::Buttons::Ok, this);
        return;
    }
    const QString name = m_ui->nameEdit->text();
    // An empty result means the name is accepted; any other text is shown and nothing is sent.
    const QString problem = adminrequests::NameProblem(name, m_kind.nameCaption);
    if (!problem.isEmpty()) {
        MessageBox::show(problem, MessageBox::Buttons::Ok, this);
        return;
    }

    // Set before the request starts, so nothing can slip in between the check and the send.
    m_adding = true;
    m_ui->addButton->setEnabled(false);
    const net::ActionClient client = m_user.actions();
    const Json::Value members = adminrequests::AddNameMembers(m_kind.nameMember, name, m_kind.markMember);
    const std::string action = m_kind.addAction;
    // The indication sits on the add button, and the raw HTTP exchange is used; its text is read
    // later by AddReplyText.
    BusyIndicator::of(m_ui->addButton)
        ->run<net::HttpResult>(
            this, [client, members, action] { return client.exchange(action, client.body(members)); },
            [this, client](net::HttpResult result) {
                // An empty reply text is taken as failure; AddFailureText builds the message from
                // the client and the result.
                const std::string reply = result.text;
                const auto finish = [this] {
                    m_adding = false;
                    m_ui->addButton->setEnabled(true);
                };
                if (reply.empty()) {
                    MessageBox::show(
                        adminrequests::AddFailureText(client, result), MessageBox::Buttons::Ok, this);
                    finish(); // the typed name stays for a retry
                    return;
                }
                // The list shows the outcome before its box does.
                reloadThen([this, reply, finish] {
                    QStringList boxes;
                    // AddReplyText fills boxes and returns the outcome; every box is shown first,
                    // then the outcome if it is non-empty.
                    const QString outcome = AddReplyText(reply, boxes);
                    for (const QString &box : std::as_const(boxes))
                        MessageBox::show(box, MessageBox::Buttons::Ok, this);
                    if (!outcome.isEmpty())
                        MessageBox::show(outcome, MessageBox::Buttons::Ok, this);
                    // The typed name is cleared only on this path; finish then re-enables the
                    // button.
                    m_ui->nameEdit->clear();
                    finish();
                });
            });
}

QString CMsNameListWnd::selectedName() const
{
    const QModelIndexList rows = m_ui->nameList->selectionModel()->selectedRows();
    // Only the first selected row is used; with no selection the result is an empty string.
    return rows.isEmpty() ? QString() : rows.front().data().toString();
}

void CMsNameListWnd::updateEditControls()
{
    // ready is false while an edit is out or while no row is selected.
    const bool ready = !isEditing() && !selectedName().isEmpty();
    // The new-name box is given no ready flag; it depends only on the user and the rename action.
    serveroffer::Apply(m_ui->newNameEdit, m_user, m_kind.renameAction);
    serveroffer::Apply(m_ui->renameButton, m_user, m_kind.renameAction, ready,
        QStringLiteral("把所选%1改为新名称").arg(m_kind.what));
    serveroffer::Apply(m_ui->removeButton, m_user, m_kind.removeAction, ready,
        QStringLiteral("删除没有人使用的所选%1").arg(m_kind.what));
}

void CMsNameListWnd::onRename()
{
    const QString name = m_ui->newNameEdit->text();
    // A new name goes through the same check as an added one.
    const QString problem = adminrequests::NameProblem(name, m_kind.nameCaption);
    if (!problem.isEmpty()) {
        MessageBox::show(problem, MessageBox::Buttons::Ok, this);
        return;
    }
    Json::Value members(Json::objectValue);
    // The old name is read from the current selection, not from the text the box was first filled
    // with.
    members[m_kind.nameMember] = selectedName().toStdString();
    members["newName"] = name.toStdString();
    sendEdit(m_user.actions(), m_kind.renameAction, members);
}

void CMsNameListWnd::onRemove()
{
    const QString name = selectedName();
    const QString question = QStringLiteral("确定删除%1“%2”吗？").arg(m_kind.what, name);
    // Any answer other than Yes cancels, and nothing is sent.
    if (MessageBox::show(question, MessageBox::Buttons::YesNo, this) != MessageBox::Answer::Yes)
        return;
    Json::Value members(Json::objectValue);
    members[m_kind.nameMember] = name.toStdString();
    // If another edit is still out, sendEdit drops this one.
    sendEdit(m_user.actions(), m_kind.removeAction, members);
}
