#include "CMsAddSplcWnd.h"

#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsAddSplcWnd.h"

using net::ActionReply;

namespace {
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
    m_arrows = {m_ui->IDC_PIC_MS_ASPLC_1, m_ui->IDC_PIC_MS_ASPLC_2, m_ui->IDC_WL_MS_ASPLC_3,
        m_ui->IDC_PIC_MS_ASPLC_4, m_ui->IDC_PIC_MS_ASPLC_5};
    m_addButtons = {m_ui->IDC_BTN_MS_ASPLC_ADD1, m_ui->IDC_BTN_MS_ASPLC_ADD2, m_ui->IDC_BTN_MS_ASPLC_ADD3,
        m_ui->IDC_BTN_MS_ASPLC_ADD4};

    // The page reads the chain once; later sends keep the texts they sent.
    const adminrequests::Steps steps = adminrequests::StepsFromFlows(m_user.flows());
    m_stepNames = steps.names;
    showSteps(steps.count);

    for (int i = 0; i < 3; ++i)
        connect(m_addButtons[i], &QPushButton::clicked, this, [this, i] { showSteps(i + 4); });
    connect(m_ui->IDC_BTN_MS_ASPLC_SUBMIT, &QPushButton::clicked, this, &CMsAddSplcWnd::onSubmit);
}

CMsAddSplcWnd::~CMsAddSplcWnd() = default;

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
            ShowReplyMessage(reply, this);
            if (reply.ok()) {
                m_positions = adminrequests::ReadPositions(net::json::Member(reply.root, "result"));
                m_allPositionNames = adminrequests::AllPositionNames(m_positions);
                // Each list goes back to its step's stored position.
                for (int i = 0; i < adminrequests::kMaxSteps; ++i) {
                    FillChoiceList(m_lists[i], m_allPositionNames);
                    const QString &name = m_stepNames.at(i);
                    m_lists[i]->setCurrentIndex(name.isEmpty() ? -1 : m_lists[i]->findText(name));
                }
            }
            reloadDone();
        });
}

void CMsAddSplcWnd::onSubmit()
{
    if (m_sending)
        return;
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
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    members["contents"] = chain.ids.toStdString();
    net::ActionTexts texts;
    texts.empty = net::msg::ConnectFailed;
    texts.unreadable = net::msg::ConnectFailed;
    texts.quietWhenNoMembers = false;
    net::RunRequest<ActionReply>(
        this, [client, members, texts] { return client.call(adminrequests::kUpdateFlows, members, texts); },
        [this, names = chain.names](ActionReply reply) {
            if (reply.ok()) {
                // Every later reader of the chain (tabs, forms) sees it.
                m_user.SetFlows(names);
                MessageBox::show(QString::fromStdString(net::json::Text(reply.root, "result")),
                    MessageBox::Buttons::Ok, this);
            } else {
                ShowReplyMessage(reply, this);
            }
            m_sending = false;
            m_ui->IDC_BTN_MS_ASPLC_SUBMIT->setEnabled(true);
        });
}
