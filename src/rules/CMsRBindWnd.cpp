/*
 * Shows the organisation's vehicles against one rule and sends the user's binding changes to the
 * server. LoadVehicles fetches the list with "getESB" on a worker and feeds it to BindingModel.
 * submit sends the pending changes with "bindingBusRule" and, on success, has the model accept
 * them. m_load numbers the loads, so a reply to an older load is ignored and a submit made before
 * a newer load leaves the rows alone. While m_loading or m_submitting is set, updateControls
 * disables the list, the all-select box and the submit button.
 */
#include "CMsRBindWnd.h"

#include "BindingModel.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsRBindWnd.h"

#include <QHeaderView>
#include <QIcon>
#include <QPointer>

struct CMsRBindWnd::LoadResult {
    bool ok = false;
    // Set only when a retry is offered; holds the message to show with it.
    std::optional<QString> linkFailed; // the server could not be asked
    std::vector<BoundVehicle> vehicles;
};

struct CMsRBindWnd::SubmitResult {
    net::ActionReply reply;
};

CMsRBindWnd::CMsRBindWnd(const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMsRBindWnd>()), m_model(new BindingModel(this)), m_user(user)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    m_ui->IDC_BTN_ML_FINDCAR->setIcon(QIcon(QStringLiteral(":/skin/icons/find.svg")));

    QTableView *list = m_ui->IDC_LSTCTRL_ML_LIST;
    list->setModel(m_model);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->horizontalHeader()->setSectionsClickable(false);
    for (int c = 0; c < BindingModel::ColumnCount; ++c)
        list->setColumnWidth(c, BindingModel::columnWidth(c));

    // updateControls runs after every model change, so the submit button follows hasPending.
    connect(m_model, &BindingModel::changed, this, &CMsRBindWnd::updateControls);
    connect(m_ui->IDC_CHK__ML_ALLSELECT, &QCheckBox::clicked, this, [this](bool checked) {
        // During a load the model is left alone, and updateControls puts the box back to what the
        // rows show.
        if (!m_loading)
            m_model->setAll(checked);
        updateControls();
    });
    connect(m_ui->IDC_BTN_ML_FINDCAR, &QToolButton::clicked, this, &CMsRBindWnd::onFind);
    connect(m_ui->IDC_EDT_ML_FINDCAR, &QLineEdit::returnPressed, this, &CMsRBindWnd::onFind);
    connect(m_ui->IDC_BTN_1, &QPushButton::clicked, this, &CMsRBindWnd::submit);
    updateControls();
}

CMsRBindWnd::~CMsRBindWnd() = default;

int CMsRBindWnd::ruleId() const
{
    return m_model->changes().ruleId();
}

int CMsRBindWnd::pendingCount() const
{
    return static_cast<int>(m_model->changes().pending().size());
}

void CMsRBindWnd::discardChanges()
{
    m_model->discard();
}

void CMsRBindWnd::updateControls()
{
    m_ui->IDC_CHK__ML_ALLSELECT->setChecked(m_model->changes().allBound());
    m_ui->IDC_BTN_1->setEnabled(!isBusy() && m_model->changes().hasPending());
    m_ui->IDC_LSTCTRL_ML_LIST->setEnabled(!isBusy());
    m_ui->IDC_CHK__ML_ALLSELECT->setEnabled(!isBusy());
}

void CMsRBindWnd::LoadVehicles(const DrivingRule &rule)
{
    // Each call takes a new number, which the reply handler compares with m_load.
    const int load = ++m_load;
    const QString previousName = m_ruleName;
    // Changes are made for one rule; none may reach the server under another.
    const bool sameRule = m_hasRule && rule.ruleId == m_model->changes().ruleId();
    int dropped = 0;
    if (!sameRule)
        dropped = m_model->load(rule.ruleId, m_model->changes().vehicles());
    m_hasRule = true;
    m_ruleName = rule.ruleName;
    m_ui->IDC_STA_ML_RULE->setText(QStringLiteral("当前规则：%1").arg(rule.ruleName));
    // Set before the message box, so the page stays disabled while the box is open.
    m_loading = true;
    updateControls();
    if (dropped > 0)
        MessageBox::show(
            QStringLiteral("规则<%1>有 %2 项未提交的绑定变更，已放弃。").arg(previousName).arg(dropped),
            MessageBox::Buttons::Ok, this);

    Json::Value members(Json::objectValue);
    members["ruleId"] = rule.ruleId;
    const net::ActionClient client = m_user.actions();
    BusyIndicator::of(m_ui->IDC_LSTCTRL_ML_LIST)
        ->run<LoadResult>(
            this,
            [client, members] {
                net::ActionTexts texts;
                texts.empty = net::msg::NetworkError;
                texts.unreadable = net::msg::NetworkError;
                const net::ActionReply reply =
                    client.call("getESB", members, texts, net::ReplyForm::BareArray);
                LoadResult r;
                // An empty body is not offered a retry.
                if (OffersRetry(reply, RetryWhen::Load) && reply.failure != net::Failure::EmptyBody)
                    r.linkFailed = reply.message;
                // NoMembers counts as an answer too, so a rule without vehicles can load when
                // ReadVehicles accepts the root.
                if (reply.ok() || reply.status == net::ActionReply::Status::NoMembers) {
                    if (auto vehicles = rules::ReadVehicles(reply.root)) {
                        r.ok = true;
                        r.vehicles = std::move(*vehicles);
                    }
                }
                return r;
            },
            [this, load, rule, sameRule](LoadResult r) {
                const int ruleId = rule.ruleId;
                // A newer LoadVehicles has started; its own reply will update the page.
                if (load != m_load)
                    return;
                m_loading = false;
                int gone = 0;
                // For the same rule, pending changes are replayed over the fresh list; for another
                // rule, the list replaces the interim rows. A failed reply leaves the rows as they
                // were.
                if (r.ok && sameRule)
                    gone = m_model->reload(std::move(r.vehicles));
                else if (r.ok)
                    m_model->load(ruleId, std::move(r.vehicles));
                updateControls();
                // The boxes below are modal, and the page may be destroyed while one is open, so
                // self is checked before the page is used again.
                const QPointer<CMsRBindWnd> self(this);
                if (r.linkFailed) {
                    // Sent again for the same rule; its changes stay.
                    if (ShowFailure(*r.linkFailed, true, this) && self && load == m_load)
                        return LoadVehicles(rule);
                } else if (!r.ok) {
                    MessageBox::show(net::msg::NetworkError, MessageBox::Buttons::Ok, this);
                } else if (gone > 0) {
                    MessageBox::show(
                        QStringLiteral("%1 项未提交的绑定变更所涉车辆已不在列表中，已放弃。").arg(gone),
                        MessageBox::Buttons::Ok, this);
                }
                if (self)
                    emit loadFinished();
            });
}

void CMsRBindWnd::onFind()
{
    const QString text = m_ui->IDC_EDT_ML_FINDCAR->text();
    // Rows removed by narrowing come back only with the next load.
    if (text.isEmpty() || m_loading)
        return;
    m_model->narrow(text);
}

void CMsRBindWnd::submit()
{
    if (isBusy() || !m_model->changes().hasPending())
        return;
    // Taken before the request, so accept later receives exactly what was sent.
    const std::vector<BoundVehicle> submitted = m_model->changes().pending();
    const Json::Value members = m_model->changes().submitMembers(m_user.gpsid());
    const net::ActionClient client = m_user.actions();
    // accept is skipped when a load has happened since, because the rows no longer hold these
    // changes.
    const int load = m_load;
    m_submitting = true;
    updateControls();
    BusyIndicator::of(m_ui->IDC_BTN_1)
        ->run<SubmitResult>(
            this,
            [client, members] {
                net::ActionTexts texts;
                texts.empty = net::msg::ConnectFailed;
                texts.quietWhenNoMembers = false;
                return SubmitResult {client.call(
                    "bindingBusRule", members, texts, net::ReplyForm::Envelope, net::Gpsid::Omit)};
            },
            [this, load, submitted](SubmitResult r) {
                m_submitting = false;
                // Only an accepted submit becomes the server's state; a failed one
                // keeps its changes so that the user can submit them again.
                if (r.reply.ok() && load == m_load)
                    m_model->accept(submitted);
                updateControls();
                // On success the text is the reply's "result" member; on failure it is the reply's
                // message, or BadFormat when there is none.
                QString text = r.reply.message.value_or(QString());
                if (r.reply.ok())
                    text = QString::fromStdString(net::json::Text(r.reply.root, "result"));
                else if (text.isEmpty())
                    text = net::msg::BadFormat;
                const QPointer<CMsRBindWnd> self(this);
                MessageBox::show(text, MessageBox::Buttons::Ok, this);
                if (self)
                    emit submitFinished();
            });
}
