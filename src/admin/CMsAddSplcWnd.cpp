/*
 * Edits the approval chain as three to six step lists of position names. The constructor collects
 * the step widgets into arrays indexed by step, adds a remove button per step and reads the stored
 * chain once from the user's flows. startReload fetches the positions, fills every list and
 * reselects the stored names. onSubmit sends the chosen chain as position ids, and onRemoveStep
 * deletes one stored step by its position id. m_sending lets only one submit or removal run at a
 * time, and updateRemoveButtons is run again at each change of that flag.
 */
#include "CMsAddSplcWnd.h"

#include "app/BusyIndicator.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/ServerOffer.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsAddSplcWnd.h"

#include <QIcon>

#include <algorithm>

using net::ActionReply;

namespace {
// Shown when BuildChain returns an empty chain, so nothing is sent.
const QString kNoStep = QStringLiteral("请至少为一步选择职位");
} // namespace

CMsAddSplcWnd::CMsAddSplcWnd(CurrentUser &user, QWidget *parent) :
    CMsPage(parent), m_ui(std::make_unique<Ui::CMsAddSplcWnd>()), m_user(user)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    m_lists = {m_ui->IDC_CMB_MS_ASPLC_1, m_ui->IDC_CMB_MS_ASPLC_2, m_ui->IDC_CMB_MS_ASPLC_3,
        m_ui->IDC_CMB_MS_ASPLC_4, m_ui->IDC_CMB_MS_ASPLC_5, m_ui->IDC_CMB_MS_ASPLC_6};
    m_stepLabels = {m_ui->stepLabel1, m_ui->stepLabel2, m_ui->stepLabel3, m_ui->stepLabel4, m_ui->stepLabel5,
        m_ui->stepLabel6};
    // m_arrows holds one fewer widget than there are steps, since arrow i sits between step i and
    // step i+1.
    m_arrows = {m_ui->IDC_PIC_MS_ASPLC_1, m_ui->IDC_PIC_MS_ASPLC_2, m_ui->IDC_WL_MS_ASPLC_3,
        m_ui->IDC_PIC_MS_ASPLC_4, m_ui->IDC_PIC_MS_ASPLC_5};
    m_addButtons = {m_ui->IDC_BTN_MS_ASPLC_ADD1, m_ui->IDC_BTN_MS_ASPLC_ADD2, m_ui->IDC_BTN_MS_ASPLC_ADD3,
        m_ui->IDC_BTN_MS_ASPLC_ADD4};
    // The remove buttons are made in code and put in column 3 of grid row 2*i, beside the step's
    // list. Each lambda keeps its own i, so every button removes its own step.
    for (int i = 0; i < adminrequests::kMaxSteps; ++i) {
        auto *remove = new QPushButton(this);
        remove->setObjectName(QStringLiteral("IDC_BTN_MS_ASPLC_DEL%1").arg(i + 1));
        remove->setAccessibleName(QStringLiteral("删除第%1步").arg(i + 1));
        remove->setIcon(QIcon(QStringLiteral(":/skin/icons/period-delete.svg")));
        remove->setIconSize(QSize(18, 18));
        remove->setProperty("stepButton", true);
        m_ui->stepGrid->addWidget(remove, 2 * i, 3);
        connect(remove, &QPushButton::clicked, this, [this, i] { onRemoveStep(i); });
        m_removeButtons[i] = remove;
    }

    // The page reads the chain once; later sends keep the texts they sent.
    const adminrequests::Steps steps = adminrequests::StepsFromFlows(m_user.flows());
    // selectStepNames and onSubmit index m_stepNames up to kMaxSteps, so the names StepsFromFlows
    // returns must have that many entries.
    m_stepNames = steps.names;
    showSteps(steps.count);

    // Add button i is shown only while i+3 steps are shown, so clicking it shows one step more.
    // For example, at 3 steps button 0 is visible and shows 4.
    for (int i = 0; i < 3; ++i)
        connect(m_addButtons[i], &QPushButton::clicked, this, [this, i] { showSteps(i + 4); });
    connect(m_ui->IDC_BTN_MS_ASPLC_SUBMIT, &QPushButton::clicked, this, &CMsAddSplcWnd::onSubmit);
}

CMsAddSplcWnd::~CMsAddSplcWnd() = default;

// For example, with count 4, lists and labels 0 to 3 are shown, arrows 0 to 2 are shown (i+1 < 4),
// and only add button 1 is shown (1+3 == 4).
void CMsAddSplcWnd::showSteps(int count)
{
    m_stepCount = count;
    for (int i = 0; i < adminrequests::kMaxSteps; ++i) {
        m_lists[i]->setVisible(i < count);
        m_stepLabels[i]->setVisible(i < count);
    }
    for (int i = 0; i < adminrequests::kMaxSteps - 1; ++i)
        m_arrows[i]->setVisible(i + 1 < count);
    // The button beside the last step adds the next; six steps are the most.
    for (int i = 0; i < 4; ++i)
        m_addButtons[i]->setVisible(i + 3 == count && count < adminrequests::kMaxSteps);
    updateRemoveButtons();
}

void CMsAddSplcWnd::selectStepNames()
{
    for (int i = 0; i < adminrequests::kMaxSteps; ++i) {
        const QString &name = m_stepNames.at(i);
        // An empty stored name, or one the list does not hold (findText gives -1), leaves the list
        // with no selection.
        m_lists[i]->setCurrentIndex(name.isEmpty() ? -1 : m_lists[i]->findText(name));
    }
}

void CMsAddSplcWnd::updateRemoveButtons()
{
    // What is removed is a step of the chain as stored, not as edited here.
    const QStringList chain = m_user.flows().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (int i = 0; i < adminrequests::kMaxSteps; ++i) {
        QPushButton *remove = m_removeButtons[i];
        // Every shown step gets its button, but removal is passed as possible only for a step of
        // the stored chain whose name matches a fetched position and while no send is running. The
        // offer check and the tooltip are left to serveroffer::Apply.
        remove->setVisible(i < m_stepCount);
        const bool stored = i < chain.size() &&
            std::any_of(m_positions.begin(), m_positions.end(),
                [&](const adminrequests::PositionEntry &p) { return p.poName == chain.at(i); });
        serveroffer::Apply(remove, m_user, adminrequests::kRemoveStep, stored && !m_sending,
            stored ? QStringLiteral("从审批流程中删除“%1”这一步").arg(chain.at(i))
                   : QStringLiteral("从审批流程中删除这一步"));
    }
}

void CMsAddSplcWnd::onRemoveStep(int step)
{
    const QStringList chain = m_user.flows().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // The step index is checked against the stored chain, not the edited lists, so a step added
    // here but not yet sent cannot be removed.
    if (m_sending || step >= chain.size())
        return;
    const QString name = chain.at(step);
    const auto position = std::find_if(m_positions.begin(), m_positions.end(),
        [&](const adminrequests::PositionEntry &p) { return p.poName == name; });
    // The request needs the position's zid. Before startReload has filled m_positions, or for a
    // name the server no longer lists, nothing is sent.
    if (position == m_positions.end())
        return;
    const QString question = QStringLiteral("确定从审批流程中删除“%1”这一步吗？\n"
                                            "在这一步等待的申请将转到下一步。")
                                 .arg(name);
    if (MessageBox::show(question, MessageBox::Buttons::YesNo, this) != MessageBox::Answer::Yes)
        return;

    // The flag is set and submit is disabled before the request, so that neither submit nor
    // another removal can start while it runs.
    m_sending = true;
    m_ui->IDC_BTN_MS_ASPLC_SUBMIT->setEnabled(false);
    updateRemoveButtons();
    Json::Value members(Json::objectValue);
    members["zid"] = position->zid.toInt();
    sendChange(
        m_user.actions(), adminrequests::kRemoveStep, members,
        [this, step](const ActionReply &reply) {
            // The server says what the chain is now; without that, it is the
            // stored one less the step.
            QStringList names = m_user.flows().split(QLatin1Char('_'), Qt::SkipEmptyParts);
            // For example, stored "A_B_C" with step 1 becomes "A_C". This is used only when the
            // reply has no string "flows".
            names.removeAt(step);
            const Json::Value &flows = net::json::Member(reply.root, "flows");
            m_user.SetFlows(
                flows.isString() ? QString::fromStdString(flows.asString()) : names.join(QLatin1Char('_')));
            // The step names and count are rebuilt from the new stored chain.
            const adminrequests::Steps steps = adminrequests::StepsFromFlows(m_user.flows());
            m_stepNames = steps.names;
            showSteps(steps.count);
        },
        [this] {
            m_sending = false;
            m_ui->IDC_BTN_MS_ASPLC_SUBMIT->setEnabled(true);
            updateRemoveButtons();
        });
}

void CMsAddSplcWnd::startReload()
{
    const net::ActionClient client = m_user.actions();
    net::ActionTexts texts;
    texts.empty = net::msg::BadFormat;
    texts.quietWhenNoMembers = false;
    net::RunRequest<ActionReply>(
        this,
        [client, texts] {
            return client.call(adminrequests::kFindPositions, Json::Value(Json::objectValue), texts);
        },
        [this](ActionReply reply) {
            // A retry returns before reloadDone, so reloadDone runs once, for the last attempt
            // only.
            if (ShowReplyMessage(reply, this, RetryWhen::Load))
                return startReload();
            if (reply.ok()) {
                m_positions = adminrequests::ReadPositions(net::json::Member(reply.root, "result"));
                m_allPositionNames = adminrequests::AllPositionNames(m_positions);
                // Each list goes back to its step's stored position.
                for (int i = 0; i < adminrequests::kMaxSteps; ++i)
                    FillChoiceList(m_lists[i], m_allPositionNames);
                // Names are reselected only after the lists are filled, because findText can match
                // only items that are already present.
                selectStepNames();
                updateRemoveButtons();
            }
            // Called on failure too, so that the page's reload always ends.
            reloadDone();
        });
}

void CMsAddSplcWnd::onSubmit()
{
    if (m_sending)
        return;
    // Hidden lists are read as well. BuildChain is given m_stepCount along with them.
    for (int i = 0; i < adminrequests::kMaxSteps; ++i)
        m_stepNames[i] = m_lists[i]->currentText();
    const adminrequests::Chain chain = adminrequests::BuildChain(m_stepNames, m_stepCount, m_positions);
    // An empty chain would leave nobody to approve or dispatch.
    if (chain.isEmpty()) {
        MessageBox::show(kNoStep, MessageBox::Buttons::Ok, this);
        return;
    }

    m_sending = true;
    m_ui->IDC_BTN_MS_ASPLC_SUBMIT->setEnabled(false);
    updateRemoveButtons();
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    members["contents"] = chain.ids.toStdString();
    net::ActionTexts texts;
    texts.empty = net::msg::ConnectFailed;
    texts.unreadable = net::msg::ConnectFailed;
    texts.quietWhenNoMembers = false;
    BusyIndicator::of(m_ui->IDC_BTN_MS_ASPLC_SUBMIT)
        ->run<ActionReply>(
            this,
            [client, members, texts] { return client.call(adminrequests::kUpdateFlows, members, texts); },
            [this, names = chain.names](ActionReply reply) {
                if (reply.ok()) {
                    // Every later reader of the chain (tabs, forms) sees it.
                    m_user.SetFlows(names);
                    updateRemoveButtons();
                    MessageBox::show(QString::fromStdString(net::json::Text(reply.root, "result")),
                        MessageBox::Buttons::Ok, this);
                } else {
                    ShowReplyMessage(reply, this);
                }
                // Cleared after either outcome, and the remove buttons are worked out again for
                // the new state.
                m_sending = false;
                m_ui->IDC_BTN_MS_ASPLC_SUBMIT->setEnabled(true);
                updateRemoveButtons();
            });
}
