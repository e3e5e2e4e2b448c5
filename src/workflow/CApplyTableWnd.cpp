/*
 * Runs the vehicle-use application form as a modal dialog that edits a caller's record in place.
 * Run first asks the server, on the calling thread, whether an approval flow exists, and only then
 * builds the form. The constructor starts the reference-list request and shows the record. Choice
 * lists are filled after short delays: once right after opening a changed application, and again
 * when the lists arrive. Submit and withdrawal both go through send, which allows one request at a
 * time and closes the form confirmed after a stored change.
 */
#include "CApplyTableWnd.h"

#include "DatePickers.h"
#include "FormRequests.h"
#include "Timestamps.h"
#include "app/BusyIndicator.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/RequestWorker.h"
#include "ui_CApplyTableWnd.h"

#include <QDateTime>

using net::ActionReply;

namespace {

// The list request lambda returns this to the form. arrived is set only when a non-empty reply was
// parsed, messages are shown in either case, and a set linkFailed makes the other members unused.
struct ListsReply {
    bool arrived = false;
    ReferenceLists lists;
    QStringList messages;
    std::optional<QString> linkFailed; // the server could not be asked
};

void ShowAll(const QStringList &messages, QWidget *parent)
{
    for (const QString &m : messages)
        MessageBox::show(m, MessageBox::Buttons::Ok, parent);
}

// Keeps the application's own choice when the list offers it.
void SelectIfPresent(QComboBox *list, const QString &text)
{
    const int at = list->findText(text);
    if (at >= 0)
        list->setCurrentIndex(at);
}

} // namespace

bool CApplyTableWnd::Run(
    ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user, QWidget *parent)
{
    // The check runs before the form exists, so a refusal never opens the dialog and leaves record
    // untouched.
    if (!CheckApprovalFlow(user, parent))
        return false;
    CApplyTableWnd form(record, mode, user, parent);
    return form.exec() == QDialog::Accepted;
}

bool CApplyTableWnd::CheckApprovalFlow(const CurrentUser &user, QWidget *parent)
{
    // A missing or unreadable reply fails quietly; any parsed reply without a
    // true "backState" is a refusal.
    net::ActionTexts texts;
    texts.empty.reset();
    texts.unreadable.reset();
    texts.quietWhenNoMembers = false;
    const ActionReply reply =
        user.actions().call(formrequests::kIsEmpFlows, Json::Value(Json::objectValue), texts);
    // Any message in the reply is shown here, before the result is returned, so callers only need
    // the bool.
    ShowReplyMessage(reply, parent);
    return reply.ok();
}

CApplyTableWnd::CApplyTableWnd(
    ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user, QWidget *parent) :
    QDialog(parent),
    m_ui(std::make_unique<Ui::CApplyTableWnd>()), m_record(record), m_mode(mode), m_user(user)
{
    // setupUi must run first, because every later line reaches the widgets through m_ui.
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    // The applicant field always shows the signed-in user and cannot be edited, so readInput takes
    // the applicant from the user's name.
    m_ui->IDC_EDT_AYT_USER->setText(m_user.name());
    m_ui->IDC_EDT_AYT_USER->setEnabled(false);
    m_ui->IDC_STA_AYT_FLOWCHART->setText(m_user.flows());
    datepickers::LimitToWire(m_ui->IDC_DATETIME_AYT_BEGDATA);
    datepickers::LimitToWire(m_ui->IDC_DATETIME_AYT_ENDDATA);

    connect(m_ui->IDC_BTN_AYT_SUBMIT, &QPushButton::clicked, this, &CApplyTableWnd::onSubmit);
    connect(m_ui->IDC_BTN_AYT_CLOSE, &QPushButton::clicked, this, &CApplyTableWnd::reject);
    connect(m_ui->IDC_BTN_AYT_WITHDRAW, &QPushButton::clicked, this, &CApplyTableWnd::onWithdraw);
    m_ui->IDC_GRP_AYT_DISPATCH->hide();

    // The reply lambda of requestLists queues its own fillLists, which reads the mode and record
    // set in the initialiser list.
    requestLists();
    showRecord();
}

CApplyTableWnd::~CApplyTableWnd() = default;

void CApplyTableWnd::showRecord()
{
    const QString title =
        m_mode == ApplyFormMode::Modify ? QStringLiteral("修改申请信息") : QStringLiteral("添加申请信息");
    m_ui->IDC_STA_AYT->setText(title);
    setWindowTitle(title);

    // A new application starts with both pickers at the current time and no withdraw button, and
    // none of the record's fields are shown.
    if (m_mode == ApplyFormMode::New) {
        const QDateTime now = QDateTime::currentDateTime();
        m_ui->IDC_DATETIME_AYT_BEGDATA->setDateTime(now);
        m_ui->IDC_DATETIME_AYT_ENDDATA->setDateTime(now);
        m_ui->IDC_BTN_AYT_WITHDRAW->hide(); // nothing to withdraw yet
        return;
    }
    // The withdraw button's tooltip and enabled state follow the record's withdrawal value. The
    // dispatch group, hidden in the constructor, appears only when a dispatch is attached.
    offerWithdrawal();
    if (m_record.isDispatched())
        showDispatch();

    // An application that has moved on in the flow is only shown.
    if (m_record.appstate != 0) {
        // State 0 is the only state in which the inputs and the submit button stay enabled. The
        // withdraw button is not in this list and depends on offerWithdrawal alone.
        for (QWidget *w : std::initializer_list<QWidget *> {m_ui->IDC_CMB_AYT_DISMENT,
                 m_ui->IDC_CMB_AYT_CARTYPE, m_ui->IDC_CMB_AYT_ADDRESS, m_ui->IDC_EDT_AYT_CAUSE,
                 m_ui->IDC_DATETIME_AYT_BEGDATA, m_ui->IDC_DATETIME_AYT_ENDDATA,
                 m_ui->IDC_EDT_AYT_ACCOMMEMBER, m_ui->IDC_EDT_AYT_REMATK, m_ui->IDC_BTN_AYT_SUBMIT})
            w->setEnabled(false);
    }
    m_ui->IDC_EDT_AYT_CAUSE->setText(m_record.appCause);
    m_ui->IDC_EDT_AYT_REMATK->setPlainText(m_record.appotherDesc);
    m_ui->IDC_EDT_AYT_ACCOMMEMBER->setText(m_record.appAccomUser);
    m_ui->IDC_EDT_AYT_STATE->setText(m_record.appstateName);
    m_ui->IDC_DATETIME_AYT_BEGDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appstartDate));
    m_ui->IDC_DATETIME_AYT_ENDDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appendDate));
    // This first fill runs 10 ms after opening, with whatever lists are in m_lists by then. A list
    // reply queues a second fill.
    net::ApplyAfter(this, kFirstFillDelayMs, [this] { fillLists(); });
}

void CApplyTableWnd::showDispatch()
{
    const DispatchDetails &d = *m_record.dispatch;
    m_ui->IDC_EDT_AYT_CARNUM->setText(d.carNumber);
    m_ui->IDC_EDT_AYT_DRIVER->setText(d.driver);
    m_ui->IDC_EDT_AYT_DRIVERTEL->setText(d.telephone);
    m_ui->IDC_EDT_AYT_DISPATCHDATA->setText(timestamps::FormatLocalTime(d.date));
    m_ui->IDC_EDT_AYT_DISREMARK->setPlainText(d.remark);
    m_ui->IDC_GRP_AYT_DISPATCH->show();
}

void CApplyTableWnd::offerWithdrawal()
{
    QPushButton *withdraw = m_ui->IDC_BTN_AYT_WITHDRAW;
    // Allowed returns early and keeps the button enabled. Both other cases fall through and
    // disable it, each with its own tooltip.
    switch (m_record.withdrawal) {
    case Withdrawal::Allowed: withdraw->setToolTip(QStringLiteral("撤回后该申请不再审批或派车")); return;
    case Withdrawal::NotAllowed: withdraw->setToolTip(QStringLiteral("已派车或已结束的申请不能撤回")); break;
    case Withdrawal::NotOffered: withdraw->setToolTip(QStringLiteral("服务器不支持撤回申请")); break;
    }
    withdraw->setEnabled(false);
}

void CApplyTableWnd::onWithdraw()
{
    // It shares the submit guard, so a withdrawal cannot start while a submission or another
    // withdrawal is in flight.
    if (m_submitting)
        return;
    const auto answer =
        MessageBox::show(QStringLiteral("撤回后该申请不再审批或派车，且不能恢复。确定撤回吗？"),
            MessageBox::Buttons::OkCancel, this);
    if (answer != MessageBox::Answer::Ok)
        return;
    // A stored withdrawal takes the same path as a stored submission, so the form closes
    // confirmed.
    send(formrequests::kWithdraw, formrequests::WithdrawMembers(m_record, m_user));
}

void CApplyTableWnd::requestLists()
{
    // The request lambda captures only a copy of the client, never the form; only the reply lambda
    // touches this.
    const net::ActionClient client = m_user.actions();
    net::RunRequest<ListsReply>(
        this,
        [client] {
            Json::Value members(Json::objectValue);
            members["findContent"] = formrequests::kApplyFormLists;
            const net::HttpResult reply = client.exchange(formrequests::kFindPublic, client.body(members));
            const std::string &text = reply.text;
            ListsReply r;
            r.linkFailed = client.linkMessage(reply, net::ActionTexts {});
            if (r.linkFailed)
                return r;
            // This form words an empty reply as a format error.
            if (text.empty()) {
                r.messages << net::msg::BadFormat;
                return r;
            }
            // Parse problems go into messages, but arrived is still set, so whatever lists were
            // read replace m_lists.
            r.lists = ParseReferenceLists(text, r.messages);
            r.arrived = true;
            return r;
        },
        [this](ListsReply r) {
            if (r.linkFailed) {
                // When ShowFailure returns true, the whole request is made again from scratch, and
                // this reply ends here.
                if (ShowFailure(*r.linkFailed, true, this))
                    requestLists();
                return;
            }
            // Messages are shown even when nothing arrived, so an empty reply still reports its
            // format error.
            ShowAll(r.messages, this);
            if (!r.arrived)
                return;
            // m_lists is set before the delayed fill is queued, so fillLists reads the new lists.
            m_lists = r.lists;
            net::ApplyAfter(this, kListsDelayMs, [this] { fillLists(); });
        });
}

void CApplyTableWnd::fillLists()
{
    FillChoiceList(m_ui->IDC_CMB_AYT_CARTYPE, m_lists.carType);
    FillChoiceList(m_ui->IDC_CMB_AYT_ADDRESS, m_lists.destination);
    FillChoiceList(m_ui->IDC_CMB_AYT_DISMENT, m_lists.mentType);
    if (m_mode == ApplyFormMode::Modify) {
        // Otherwise an unchanged resubmit would quietly take the first entries.
        SelectIfPresent(m_ui->IDC_CMB_AYT_CARTYPE, m_record.appcarTypeName);
        SelectIfPresent(m_ui->IDC_CMB_AYT_ADDRESS, m_record.appdestinationName);
        SelectIfPresent(m_ui->IDC_CMB_AYT_DISMENT, m_record.appdisMentName);
    }
}

QString CApplyTableWnd::readInput()
{
    ApplicationRecord &r = m_record;
    // Fields are written into the caller's record as they are read. A failed check therefore
    // leaves the fields read before it already changed.
    r.appUser = m_ui->IDC_EDT_AYT_USER->text();
    r.appdisMentName = m_ui->IDC_CMB_AYT_DISMENT->currentText();
    if (r.appdisMentName.isEmpty())
        return QStringLiteral("请添加申请部门");
    r.appcarTypeName = m_ui->IDC_CMB_AYT_CARTYPE->currentText();
    if (r.appcarTypeName.isEmpty())
        return QStringLiteral("请添加申请车类型");
    r.appdestinationName = m_ui->IDC_CMB_AYT_ADDRESS->currentText();
    if (r.appdestinationName.isEmpty())
        return QStringLiteral("请添加目的地");
    r.appCause = m_ui->IDC_EDT_AYT_CAUSE->text();
    r.appstartDate = static_cast<int32_t>(m_ui->IDC_DATETIME_AYT_BEGDATA->dateTime().toSecsSinceEpoch());
    r.appendDate = static_cast<int32_t>(m_ui->IDC_DATETIME_AYT_ENDDATA->dateTime().toSecsSinceEpoch());
    r.appAccomUser = m_ui->IDC_EDT_AYT_ACCOMMEMBER->text();
    r.appotherDesc = m_ui->IDC_EDT_AYT_REMATK->toPlainText();
    // The application date is stamped with the time of reading, on every submit attempt.
    r.appDate = timestamps::FormatLocalTime(timestamps::Now());
    // The applicant comes from the disabled field that holds the user's name, so this check fails
    // only when that name is empty.
    if (r.appUser.isEmpty())
        return QStringLiteral("申请人不能为空！");
    if (r.appCause.isEmpty())
        return QStringLiteral("用车事由不能为空！");
    // Both pickers are tested before deciding, so the second is checked even when the first fails.
    const bool beginFits = datepickers::TakeWireTime(m_ui->IDC_DATETIME_AYT_BEGDATA);
    const bool endFits = datepickers::TakeWireTime(m_ui->IDC_DATETIME_AYT_ENDDATA);
    if (!beginFits || !endFits)
        return datepickers::kRangeText;
    // Equal times pass, while a start of 1700003600 against an end of 1700000000 is refused.
    if (r.appstartDate > r.appendDate)
        return QStringLiteral("还车时间不能小于出车时间！");
    return {};
}

void CApplyTableWnd::onSubmit()
{
    if (m_submitting)
        return;
    const QString refusal = readInput();
    if (!refusal.isEmpty()) {
        MessageBox::show(refusal, MessageBox::Buttons::Ok, this);
        return;
    }
    send(formrequests::ApplySubmitAction(m_mode), formrequests::ApplySubmitMembers(m_record, m_mode, m_user));
}

void CApplyTableWnd::send(const std::string &action, const Json::Value &members)
{
    // The flag is set before the request and cleared only on failure. After a stored change,
    // clicks during the close delay are therefore ignored.
    m_submitting = true;
    const net::ActionClient client = m_user.actions();
    BusyIndicator::of(m_ui->IDC_BTN_AYT_SUBMIT)
        ->run<ActionReply>(
            this, [client, action, members] { return client.call(action, members, net::ActionTexts {}); },
            [this, action, members](ActionReply reply) {
                // retry is true when, after the message shown here, the same action and members
                // should be sent again.
                const bool retry = ShowReplyMessage(reply, this, RetryWhen::Submit);
                if (!reply.ok()) {
                    // The record still holds this application: a retry sends it again.
                    m_submitting = false;
                    if (retry)
                        send(action, members);
                    return;
                }
                // This runs only on success. accept ends exec 100 ms later, so Run returns true.
                net::ApplyAfter(this, kCloseDelayMs, [this] { accept(); });
            });
}
