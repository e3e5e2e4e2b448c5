/*
 * Edits a driving rule for adding or modifying it. It works on a DrivingRule held by reference
 * from its caller: fillForm copies the rule into the controls, and onSave writes the controls back
 * before sending the rule with "busrule" on a worker. In Add mode, LoadRule also fetches the range
 * and parking-lot lists for the two pickers, and only the newest request of each kind fills its
 * picker. m_load counts LoadRule calls, so a save reply can tell whether the form still shows what
 * it sent.
 */
#include "CMsRDetailWnd.h"

#include "CMsRDAddTimeWnd.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "app/Toast.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsRDetailWnd.h"

#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QStandardItemModel>

namespace {

const QString kHolidayTitle = QStringLiteral("节假日例外(该时段内行驶将产生非法报警信息)");

} // namespace

struct CMsRDetailWnd::SaveResult {
    net::ActionReply reply;
};

struct CMsRDetailWnd::ListResult {
    // Set when a fetch failed; tellListFailure shows it.
    std::optional<QString> message;
    // True when the failure offers a retry.
    bool linkFailed = false;
    bool ok = false;
    std::vector<FenceEntry> entries;
};

CMsRDetailWnd::CMsRDetailWnd(DrivingRule &working, const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMsRDetailWnd>()),
    m_holidays(new QStandardItemModel(0, 1, this)), m_working(working), m_user(user)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    m_ui->IDC_EDT_ENDTIME->setAccessibleName(QStringLiteral("结束时间"));
    m_ui->IDC_BTN_3->setIcon(QIcon(QStringLiteral(":/skin/icons/period-add.svg")));
    m_ui->IDC_BTN_4->setIcon(QIcon(QStringLiteral(":/skin/icons/period-delete.svg")));

    m_holidays->setHorizontalHeaderLabels({kHolidayTitle});
    m_ui->IDC_LSTCTRL_1->setModel(m_holidays);
    m_ui->IDC_LSTCTRL_1->setColumnWidth(0, 288);
    // The list takes the text of its label as its name for screen readers.
    m_ui->IDC_LSTCTRL_1->setAccessibleName(m_ui->IDC_STA_8->text());

    // Both pickers stay empty until fetchLists fills their lists.
    fillCombo(m_ui->IDC_CMB_SCOPE, m_ranges);
    fillCombo(m_ui->IDC_CMB_PARK, m_parks);

    connect(m_ui->IDC_BTN_1, &QPushButton::clicked, this, &CMsRDetailWnd::onSave);
    // The second half of a double-click is no second save.
    m_ui->IDC_BTN_1->installEventFilter(this);
    connect(m_ui->IDC_BTN_2, &QPushButton::clicked, this, &CMsRDetailWnd::resetForm);
    connect(m_ui->IDC_BTN_3, &QToolButton::clicked, this, &CMsRDetailWnd::onAddHoliday);
    connect(m_ui->IDC_BTN_4, &QToolButton::clicked, this, &CMsRDetailWnd::onDeleteHoliday);
    // The row to delete is the one chosen in the list, by mouse, keyboard or
    // a screen reader alike.
    m_ui->IDC_LSTCTRL_1->setSelectionMode(QAbstractItemView::SingleSelection);
}

CMsRDetailWnd::~CMsRDetailWnd() = default;

bool CMsRDetailWnd::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the event from the button.
    if (watched == m_ui->IDC_BTN_1 && event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QWidget::eventFilter(watched, event);
}

QCheckBox *CMsRDetailWnd::dayBox(int day) const
{
    // day must be 0 to 6. Box day belongs to bit day of ruleFor.
    QCheckBox *const boxes[7] = {m_ui->IDC_CHK_1, m_ui->IDC_CHK_2, m_ui->IDC_CHK_3, m_ui->IDC_CHK_4,
        m_ui->IDC_CHK_5, m_ui->IDC_CHK_6, m_ui->IDC_CHK_7};
    return boxes[day];
}

void CMsRDetailWnd::LoadRule(Mode mode)
{
    // Bumped first, so a save still out no longer counts as showing this form.
    ++m_load;
    if (mode == Mode::Add) {
        fetchLists();
        // In Add mode the caller's rule is replaced by an empty one. In Modify mode it is shown as
        // the caller left it.
        m_working = DrivingRule();
    }
    showMode(mode);
    fillForm();
}

void CMsRDetailWnd::showMode(Mode mode)
{
    m_mode = mode;
    const bool modify = mode == Mode::Modify;
    m_ui->IDC_EDT_RULENAME->setEnabled(!modify);
    m_ui->IDC_BTN_1->setText(modify ? QStringLiteral("修改") : QStringLiteral("添加"));
    m_ui->IDC_STA_1->setText(
        modify ? QStringLiteral("修改正常行驶规则") : QStringLiteral("添加正常行驶规则"));
}

void CMsRDetailWnd::fillForm()
{
    m_ui->IDC_EDT_RULENAME->setText(m_working.ruleName);
    for (int day = 0; day < 7; ++day)
        dayBox(day)->setChecked((m_working.ruleFor >> day) & 1);
    m_ui->IDC_EDT_BEGTIME->setValue(m_working.ruleBeginTime);
    m_ui->IDC_EDT_ENDTIME->setValue(m_working.ruleEndTime);
    // An id missing from the list leaves the picker with nothing chosen.
    selectEntry(m_ui->IDC_CMB_SCOPE, m_ranges, m_working.ruleScope);
    selectEntry(m_ui->IDC_CMB_PARK, m_parks, m_working.rulePark);
    setHolidayRows(rules::SplitHolidays(m_working.holidays));
}

void CMsRDetailWnd::resetForm()
{
    m_ui->IDC_EDT_RULENAME->clear();
    for (int day = 0; day < 7; ++day)
        dayBox(day)->setChecked(false);
    m_ui->IDC_CMB_SCOPE->setCurrentIndex(-1);
    m_ui->IDC_CMB_PARK->setCurrentIndex(-1);
    m_ui->IDC_EDT_BEGTIME->setValue(0);
    m_ui->IDC_EDT_ENDTIME->setValue(0);
    setHolidayRows({});
}

QStringList CMsRDetailWnd::holidayRows() const
{
    QStringList rows;
    for (int r = 0; r < m_holidays->rowCount(); ++r)
        rows << m_holidays->item(r)->text();
    return rows;
}

void CMsRDetailWnd::setHolidayRows(const QStringList &rows)
{
    m_holidays->removeRows(0, m_holidays->rowCount());
    for (const QString &row : rows) {
        auto *item = new QStandardItem(row);
        item->setEditable(false);
        m_holidays->appendRow(item);
    }
}

void CMsRDetailWnd::fillCombo(QComboBox *combo, const std::vector<FenceEntry> &entries)
{
    combo->clear();
    for (const FenceEntry &e : entries)
        combo->addItem(e.name);
    // With nothing chosen, entryOf keeps the rule's own id until the user picks one.
    combo->setCurrentIndex(-1);
}

void CMsRDetailWnd::selectEntry(QComboBox *combo, const std::vector<FenceEntry> &entries, int id)
{
    for (const FenceEntry &e : entries) {
        if (e.id == id) {
            // The combo holds only names, so the entry is found again by its text. With duplicate
            // names, the first match wins.
            combo->setCurrentIndex(combo->findText(e.name, Qt::MatchExactly | Qt::MatchCaseSensitive));
            return;
        }
    }
    combo->setCurrentIndex(-1);
}

int CMsRDetailWnd::entryOf(const QComboBox *combo, const std::vector<FenceEntry> &entries, int unchanged)
{
    // With nothing chosen, or a name not in the list, the rule keeps unchanged, so saving does not
    // lose an id that the current list lacks.
    if (combo->currentIndex() < 0)
        return unchanged;
    const QString text = combo->currentText();
    for (const FenceEntry &e : entries)
        if (e.name == text)
            return e.id;
    return unchanged;
}

void CMsRDetailWnd::onSave()
{
    if (m_saving)
        return;
    const QPointer<CMsRDetailWnd> self(this);
    if (m_mode == Mode::Modify &&
        MessageBox::show(
            QStringLiteral("修改规则会造成正在行驶的已绑定车辆\n产生非法报警信息，是否确认修改？"),
            MessageBox::Buttons::YesNo, this) != MessageBox::Answer::Yes)
        return;
    // The confirmation box is modal, and the form may be gone when it returns.
    if (!self)
        return;
    const QString name = m_ui->IDC_EDT_RULENAME->text();
    const int begin = m_ui->IDC_EDT_BEGTIME->value();
    const int end = m_ui->IDC_EDT_ENDTIME->value();
    if (const auto refusal = rules::CheckRuleForm(name, begin, end)) {
        MessageBox::show(*refusal, MessageBox::Buttons::Ok, this);
        return;
    }

    // The caller's rule is updated before the request, whatever its outcome.
    m_working.ruleName = name;
    m_working.ruleBeginTime = begin;
    m_working.ruleEndTime = end;
    m_working.ruleFor = 0;
    for (int day = 0; day < 7; ++day)
        if (dayBox(day)->isChecked())
            m_working.ruleFor |= 1 << day;
    m_working.ruleScope = entryOf(m_ui->IDC_CMB_SCOPE, m_ranges, m_working.ruleScope);
    m_working.rulePark = entryOf(m_ui->IDC_CMB_PARK, m_parks, m_working.rulePark);
    m_working.holidays = rules::JoinHolidays(holidayRows());

    const rules::SaveType type = m_mode == Mode::Modify ? rules::SaveType::Modify : rules::SaveType::Add;
    // A copy goes with the request, so later edits to m_working do not change what onSaved
    // reports.
    const DrivingRule sent = m_working;
    const Json::Value members = rules::SaveRuleMembers(sent, type);
    const net::ActionClient client = m_user.actions();
    net::ActionTexts texts;
    texts.empty = net::msg::BadFormat;

    // One save at a time: a second click would store the rule twice.
    m_saving = true;
    m_ui->IDC_BTN_1->setEnabled(false);
    // Captured so onSaved can tell whether LoadRule ran while the request was out.
    const int load = m_load;
    BusyIndicator::of(m_ui->IDC_BTN_1)
        ->run<SaveResult>(
            this, [client, members, texts] { return SaveResult {client.call("busrule", members, texts)}; },
            [this, load, type, sent](SaveResult result) { onSaved(load, type, sent, result); });
}

void CMsRDetailWnd::onSaved(int loadAtStart, rules::SaveType type, DrivingRule sent, const SaveResult &result)
{
    m_saving = false;
    m_ui->IDC_BTN_1->setEnabled(true);
    const QPointer<CMsRDetailWnd> self(this);
    // Sent again only when it never reached the server and the form still
    // shows what was sent.
    const bool retry = ShowReplyMessage(result.reply, this, RetryWhen::Submit);
    if (!self)
        return;
    if (retry && loadAtStart == m_load) {
        // onSave reads the form again and, in Modify mode, asks for confirmation again.
        onSave();
        return;
    }
    if (result.reply.ok()) {
        if (type == rules::SaveType::Add) {
            const Json::Value &id = net::json::Member(result.reply.root, "result");
            // A new rule's id comes from "result", either as a string whose leading number is
            // taken or as a number.
            sent.ruleId = id.isString() ? rules::LeadingInt(id.asString()) : net::json::Int(id);
        }
        sent.saved = true;
        // The form is cleared only while it still shows the rule that was
        // sent, not one loaded while the request was out; then it is ready
        // for the next new rule.
        const bool shown = loadAtStart == m_load;
        if (shown) {
            resetForm();
            showMode(Mode::Add);
        }
        emit ruleSaved(sent, shown);
        Toast::show(this,
            type == rules::SaveType::Modify ? QStringLiteral("规则<%1>已修改").arg(sent.ruleName)
                                            : QStringLiteral("规则<%1>已添加").arg(sent.ruleName));
    }
    // Not reached when the form is gone or the save is sent again; the repeated save emits its
    // own.
    emit saveFinished();
}

void CMsRDetailWnd::fetchLists()
{
    const net::ActionClient client = m_user.actions();
    // Both counters move on every fetch, so they stay equal. tellListFailure relies on this to
    // offer one retry per round.
    const int range = ++m_rangeRequest;
    const int park = ++m_parkRequest;

    net::RunRequest<ListResult>(
        this,
        [client] {
            net::ActionTexts texts;
            texts.empty = net::msg::BadFormat;
            texts.showRefusal = false;
            ListResult r;
            const net::ActionReply reply =
                client.call("backfencedata", Json::Value(Json::objectValue), texts);
            r.message = reply.message;
            r.linkFailed = OffersRetry(reply, RetryWhen::Load) && reply.failure != net::Failure::EmptyBody;
            // A refused reply is reported with this fixed text instead of the server's message.
            if (reply.status == net::ActionReply::Status::Refused)
                r.message = QStringLiteral("解析数据失败！");
            const Json::Value &result = net::json::Member(reply.root, "result");
            // An empty range list leaves the picker as it was.
            if (reply.ok() && result.isArray() && result.size() > 0) {
                r.ok = true;
                r.entries = rules::ReadFences(result);
            }
            return r;
        },
        [this, range](ListResult r) {
            tellListFailure(r, range);
            // A failed or outdated reply leaves m_ranges and the picker as they were.
            if (!r.ok || range != m_rangeRequest)
                return;
            net::ApplyAfter(this, 100, [this, range, entries = std::move(r.entries)] {
                // Checked again when ApplyAfter runs, because a newer fetch may have begun in
                // between.
                if (range != m_rangeRequest)
                    return;
                m_ranges = entries;
                // fillCombo leaves nothing chosen in the refilled picker.
                fillCombo(m_ui->IDC_CMB_SCOPE, m_ranges);
                emit listsChanged();
            });
        });

    net::RunRequest<ListResult>(
        this,
        [client] {
            net::ActionTexts texts;
            texts.empty = net::msg::BadFormat;
            ListResult r;
            const net::ActionReply reply =
                client.call("findlableESB", Json::Value(Json::objectValue), texts, net::ReplyForm::BareArray);
            r.message = reply.message;
            r.linkFailed = OffersRetry(reply, RetryWhen::Load) && reply.failure != net::Failure::EmptyBody;
            // A NoMembers reply still goes to ReadParkingLots; a root it cannot read is reported
            // as BadFormat.
            if (reply.ok() || reply.status == net::ActionReply::Status::NoMembers) {
                if (auto lots = rules::ReadParkingLots(reply.root)) {
                    r.ok = true;
                    r.entries = std::move(*lots);
                } else {
                    r.message = net::msg::BadFormat;
                }
            }
            return r;
        },
        [this, park](ListResult r) {
            tellListFailure(r, park);
            if (!r.ok || park != m_parkRequest)
                return;
            net::ApplyAfter(this, 100, [this, park, entries = std::move(r.entries)] {
                if (park != m_parkRequest)
                    return;
                m_parks = entries;
                fillCombo(m_ui->IDC_CMB_PARK, m_parks);
                emit listsChanged();
            });
        });
}

void CMsRDetailWnd::tellListFailure(const ListResult &r, int fetch)
{
    if (!r.message)
        return;
    if (!r.linkFailed) {
        // Failures without a retry show their message every time.
        MessageBox::show(*r.message, MessageBox::Buttons::Ok, this);
        return;
    }
    // Example: round 3 starts range 3 and park 3. If both lose the link, the first reply shows the
    // retry box and sets m_linkTold to 3, and the second returns here, so one retry starts one new
    // round.
    if (m_linkTold == fetch)
        return;
    m_linkTold = fetch;
    if (ShowFailure(*r.message, true, this))
        fetchLists();
}

void CMsRDetailWnd::onAddHoliday()
{
    const QPointer<CMsRDetailWnd> self(this);
    const std::optional<QString> period = CMsRDAddTimeWnd::Ask(this);
    if (!self || !period)
        return;
    // The whole text is compared, so only a period with the same start and end is refused.
    if (holidayRows().contains(*period)) {
        MessageBox::show(QStringLiteral("该时段已经存在,请不要重复添加!"), MessageBox::Buttons::Ok, this);
        return;
    }
    auto *item = new QStandardItem(*period);
    item->setEditable(false);
    m_holidays->appendRow(item);
}

void CMsRDetailWnd::onDeleteHoliday()
{
    QTreeView *rows = m_ui->IDC_LSTCTRL_1;
    const QModelIndexList chosen = rows->selectionModel()->selectedRows();
    if (chosen.isEmpty()) {
        MessageBox::show(QStringLiteral("请选择要删除的时间段"), MessageBox::Buttons::Ok, this);
        return;
    }
    // Single selection gives at most one row, and only the first is used.
    m_holidays->removeRow(chosen.first().row());
    // Forgotten once deleted: the next delete asks for a row again.
    rows->selectionModel()->clearSelection();
}
