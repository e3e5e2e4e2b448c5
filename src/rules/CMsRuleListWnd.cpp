/*
 * The rule list page: it fetches the rules into m_rules, mirrors them as children of one root item
 * in the tree, and sends the chosen rule to either the editor or the binding page, whose widgets
 * the factories given to TaskWndMgr set into m_editor and m_binder. rebuildTree keeps tree rows
 * and m_rules in step, m_find drops replies of older fetches, and m_syncing hides tree moves made
 * by the code itself from onCurrentChanged. Leaving a rule with unsubmitted binding changes goes
 * through askLeaving; an AfterSubmit answer is parked in m_afterSubmitRule or m_closeAfterSubmit
 * and acted on in onBindingSubmitted. Editor saves and deletions change m_rules and then rebuild
 * the tree after kRebuildDelayMs.
 */
#include "CMsRuleListWnd.h"

#include "CMsRBindWnd.h"
#include "CMsRDetailWnd.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMsRuleListWnd.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTimer>

namespace {

// The server keeps a rule that vehicles are bound to: say so before asking.
const QString kDeleteQuestion =
    QStringLiteral("绑定了车辆的规则不能删除，请先在“绑定车辆”中解除绑定。\n\n您是否确定删除规则");

// Delay of the tree rebuild after the list changed.
constexpr int kRebuildDelayMs = 100;

QIcon RootIcon()
{
    return QIcon(QStringLiteral(":/skin/icons/rule-root.svg"));
}

QIcon RuleIcon()
{
    return QIcon(QStringLiteral(":/skin/icons/rule.svg"));
}

} // namespace

// Carries a fetch from the request function to the reply handler: a message to show on failure,
// whether a retry may be offered, and the rules when the reply could be read.
struct CMsRuleListWnd::FindResult {
    std::optional<QString> message;
    bool retry = false;
    std::optional<RuleList> rules;
};

CMsRuleListWnd::CMsRuleListWnd(CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMsRuleListWnd>()), m_tree(new QStandardItemModel(this)),
    m_root(new QStandardItem(RootIcon(), QStringLiteral("正常行驶规则列表"))), m_user(user)
{
    m_ui->setupUi(this);
    m_root->setEditable(false);
    m_tree->appendRow(m_root);
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
    tree->setModel(m_tree);
    // The root has no RuleIdRole data, so ruleIndexOf gives -1 for it and currentRuleIndex falls
    // back to the first rule.
    tree->setCurrentIndex(m_root->index());

    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    pages->bind(m_ui->IDC_RAD_MS_R_DETAIL, [this](QWidget *parent) {
        // The editor gets m_working by reference, so onDoubleClicked and onRuleSaved change the
        // rule the editor shows by writing that member.
        m_editor = new CMsRDetailWnd(m_working, m_user, parent);
        connect(m_editor, &CMsRDetailWnd::ruleSaved, this, &CMsRuleListWnd::onRuleSaved);
        return m_editor;
    });
    pages->bind(m_ui->IDC_RAD_MS_R_BIND, [this](QWidget *parent) {
        m_binder = new CMsRBindWnd(m_user, parent);
        connect(m_binder, &CMsRBindWnd::submitFinished, this, &CMsRuleListWnd::onBindingSubmitted);
        return m_binder;
    });
    pages->showPage(m_ui->IDC_RAD_MS_R_DETAIL);

    // After the bindings, so that the page has switched when these run.
    connect(m_ui->IDC_RAD_MS_R_DETAIL, &QRadioButton::clicked, this, &CMsRuleListWnd::onDetailRadio);
    connect(m_ui->IDC_RAD_MS_R_BIND, &QRadioButton::clicked, this, &CMsRuleListWnd::onBindRadio);
    connect(tree, &QTreeView::doubleClicked, this, &CMsRuleListWnd::onDoubleClicked);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &CMsRuleListWnd::onCurrentChanged);
    tree->installEventFilter(this);
    connect(tree, &QWidget::customContextMenuRequested, this, &CMsRuleListWnd::onContextMenu);
}

CMsRuleListWnd::~CMsRuleListWnd() = default;

bool CMsRuleListWnd::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a rule does what a double-click does, for keyboard users.
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
    // Returning true swallows Enter, so the tree does not also act on it.
    if (watched == tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onDoubleClicked(tree->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMsRuleListWnd::RefreshRules()
{
    // Each fetch takes a new number; the reply and the deferred apply both compare it with m_find.
    // Example: two refreshes take 1 and 2; a late reply of 1 arrives when m_find is 2 and is
    // dropped.
    const int find = ++m_find;
    // The client is copied into the request function, so that function never touches this widget.
    const net::ActionClient client = m_user.actions();
    BusyIndicator::of(m_ui->IDC_TREECTRL_MS_R_TREE)
        ->run<FindResult>(
            this,
            [client] {
                net::ActionTexts texts;
                texts.empty = net::msg::BadFormat;
                FindResult r;
                const net::ActionReply reply =
                    client.call("busrule", rules::FindRuleMembers(), texts, net::ReplyForm::BareArray);
                r.message = reply.message;
                r.retry = OffersRetry(reply, RetryWhen::Load);
                // A NoMembers reply is read too, so an empty list can replace the old one; a reply
                // whose root is not an array becomes BadFormat.
                if (reply.ok() || reply.status == net::ActionReply::Status::NoMembers) {
                    r.rules = rules::ReadRules(reply.root);
                    if (!r.rules)
                        r.message = net::msg::BadFormat; // JSON, but not a list of rules
                }
                return r;
            },
            [this, find](FindResult r) {
                if (find != m_find)
                    return;
                // ShowFailure returning true means the user asked to retry: a whole new refresh
                // starts, with a new fetch number.
                if (r.message && ShowFailure(*r.message, r.retry, this))
                    return RefreshRules();
                // A failure without rules keeps the list and tree as they were.
                if (!r.rules)
                    return;
                // List and tree change together, so that row i of the tree is
                // always rule i of the list.
                net::ApplyAfter(this, kRebuildDelayMs, [this, find, rules = std::move(*r.rules)] {
                    // Checked again, since a later refresh may start while the delay runs.
                    if (find != m_find)
                        return;
                    m_rules = rules;
                    rebuildTree();
                });
            });

    // The page shown is refreshed at once, without waiting for the reply; the editor starts a new
    // rule.
    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_DETAIL) {
        m_editor->LoadRule(CMsRDetailWnd::Mode::Add);
    } else if (bindingShown() && m_binder->hasRule()) {
        // The page stays on its rule, and keeps its changes.
        DrivingRule shown;
        shown.ruleId = m_binder->ruleId();
        shown.ruleName = m_binder->ruleName();
        m_binder->LoadVehicles(shown);
    } else if (bindingShown()) {
        // The binding page has no rule yet: it takes the selected rule, else the first, and loads
        // its vehicles even if it is the same one.
        showBindingOf(currentRuleIndex(), true);
    }
}

bool CMsRuleListWnd::bindingShown() const
{
    // m_binder stays null until its page's factory has run.
    return m_binder && m_ui->IDC_TWMGR_MS_R_RULEWIN->currentRadio() == m_ui->IDC_RAD_MS_R_BIND;
}

bool CMsRuleListWnd::selectRuleId(int id)
{
    // Linear search by id among the root's children; m_syncing is true only while the current item
    // is set, so onCurrentChanged ignores that move, and the rollback restores it on return.
    for (int row = 0; row < m_root->rowCount(); ++row) {
        if (m_root->child(row)->data(RuleIdRole).toInt() == id) {
            const QScopedValueRollback syncing(m_syncing, true);
            m_ui->IDC_TREECTRL_MS_R_TREE->setCurrentIndex(m_root->child(row)->index());
            return true;
        }
    }
    return false;
}

CMsRuleListWnd::Leave CMsRuleListWnd::askLeaving()
{
    // Without a binding page or without pending changes nothing is asked.
    if (!m_binder || m_binder->pendingCount() == 0)
        return Leave::Go;
    // The message box may delete this widget while it waits; then nothing of it is touched and the
    // answer counts as Stay.
    const QPointer<CMsRuleListWnd> self(this);
    const auto answer = MessageBox::show(QStringLiteral("规则<%1>有 %2 项绑定变更尚未提交。\n\n是否先提交？")
                                             .arg(m_binder->ruleName())
                                             .arg(m_binder->pendingCount()),
        MessageBox::Buttons::SubmitDiscardCancel, this);
    if (!self)
        return Leave::Stay;
    switch (answer) {
    case MessageBox::Answer::Submit: return Leave::AfterSubmit;
    case MessageBox::Answer::Discard: m_binder->discardChanges(); return Leave::Go;
    default: return Leave::Stay;
    }
}

// at < 0 means the root was chosen: the tree goes back to the page's rule, and when the page has
// none or its rule is no longer in the tree, the first rule is shown instead.
void CMsRuleListWnd::showBindingOf(int at, bool reloadSame)
{
    if (at < 0) {
        // Not a rule (the root): the tree goes back to the page's rule.
        if (!m_binder->hasRule() || !selectRuleId(m_binder->ruleId()))
            if (m_root->rowCount() > 0)
                showBindingOf(ruleIndexOf(m_root->child(0)->index()), reloadSame);
        return;
    }
    const DrivingRule rule = m_rules[at];
    // same: the page already shows this rule, so nothing is asked. shownGone: the page's rule left
    // the list, so its changes cannot be kept and the user is not asked either.
    const bool same = m_binder->hasRule() && m_binder->ruleId() == rule.ruleId;
    const bool shownGone = m_binder->hasRule() &&
        std::none_of(m_rules.begin(), m_rules.end(),
            [id = m_binder->ruleId()](const DrivingRule &r) { return r.ruleId == id; });
    Leave leave = Leave::Go;
    if (m_binder->isSubmitting() && !same)
        leave = Leave::AfterSubmit; // the changes are on their way already
    else if (!same && !shownGone)
        leave = askLeaving();
    switch (leave) {
    // Go: the tree follows the choice; vehicles are fetched only for another rule or when
    // reloadSame asks for it.
    case Leave::Go:
        selectRuleId(rule.ruleId);
        if (!same || reloadSame)
            m_binder->LoadVehicles(rule);
        break;
    // Stay: the tree is moved back to the rule the page still shows.
    case Leave::Stay: selectRuleId(m_binder->ruleId()); break;
    // The tree stays on the page's rule until the submit is over; onBindingSubmitted then shows
    // the remembered rule. A submit already under way is not started again.
    case Leave::AfterSubmit:
        selectRuleId(m_binder->ruleId());
        m_afterSubmitRule = rule.ruleId;
        if (!m_binder->isSubmitting())
            m_binder->submit();
        break;
    }
}

void CMsRuleListWnd::onCurrentChanged()
{
    if (m_syncing || !bindingShown())
        return;
    // Once the click or key that moved the tree is through, so that a
    // question or a move back is not undone by the rest of its handling.
    QTimer::singleShot(0, this, [this] {
        // Checked again, since the page may have switched before this runs.
        if (bindingShown())
            showBindingOf(ruleIndexOf(m_ui->IDC_TREECTRL_MS_R_TREE->currentIndex()), false);
    });
}

void CMsRuleListWnd::onBindingSubmitted()
{
    // Both marks are taken and reset here, so each applies to one submit only, even a refused one.
    const int next = std::exchange(m_afterSubmitRule, 0);
    const bool close = std::exchange(m_closeAfterSubmit, false);
    // A refused submit keeps its changes, and the user where they are.
    if (m_binder->pendingCount() > 0)
        return;
    if (close) {
        window()->close();
        return;
    }
    // The remembered rule is looked up by id, as the list may have changed during the submit; a
    // rule deleted meanwhile is not shown.
    if (next == 0 || !bindingShown())
        return;
    const auto it = std::find_if(
        m_rules.begin(), m_rules.end(), [next](const DrivingRule &r) { return r.ruleId == next; });
    if (it != m_rules.end())
        showBindingOf(static_cast<int>(it - m_rules.begin()), false);
}

bool CMsRuleListWnd::canClose()
{
    switch (askLeaving()) {
    case Leave::Go: return true;
    case Leave::Stay: return false;
    // Closing waits for the submit; onBindingSubmitted closes the window once nothing is pending.
    case Leave::AfterSubmit:
        m_closeAfterSubmit = true;
        if (!m_binder->isSubmitting())
            m_binder->submit();
        return false;
    }
    return false;
}

void CMsRuleListWnd::rebuildTree()
{
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
    // The rule chosen stays chosen: the one the binding page shows, else
    // the one selected.
    int keep = tree->currentIndex().data(RuleIdRole).toInt();
    if (bindingShown() && m_binder->hasRule())
        keep = m_binder->ruleId();
    {
        // Removing and adding rows moves the current item; m_syncing keeps those moves from
        // loading the binding page.
        const QScopedValueRollback syncing(m_syncing, true);
        m_root->removeRows(0, m_root->rowCount());
        for (const DrivingRule &rule : m_rules) {
            auto *item = new QStandardItem(RuleIcon(), rule.ruleName);
            item->setEditable(false);
            item->setData(rule.ruleId, RuleIdRole);
            m_root->appendRow(item);
        }
        tree->expand(m_root->index());
    }
    // With no rules the binding page has nothing to show, so the editor page is shown.
    if (m_root->rowCount() == 0) {
        const QScopedValueRollback syncing(m_syncing, true);
        tree->setCurrentIndex(m_root->index());
        m_ui->IDC_TWMGR_MS_R_RULEWIN->showPage(m_ui->IDC_RAD_MS_R_DETAIL);
    } else if (!selectRuleId(keep)) {
        selectRuleId(m_root->child(0)->data(RuleIdRole).toInt());
    }
    // A rule deleted while the binding page showed it: the page moves on.
    if (bindingShown() && m_root->rowCount() > 0)
        showBindingOf(currentRuleIndex(), false);
    emit treeRebuilt();
}

int CMsRuleListWnd::ruleIndexOf(const QModelIndex &index) const
{
    // Only direct children of the root are rules.
    if (!index.isValid() || index.parent() != m_root->index())
        return -1;
    const int id = index.data(RuleIdRole).toInt();
    const int row = index.row();
    // The row is tried first, since rebuildTree adds one row per rule in list order. Example: row
    // 2 with id 17 and m_rules[2].ruleId 17 gives 2; otherwise the list is searched by id.
    if (row < static_cast<int>(m_rules.size()) && m_rules[row].ruleId == id)
        return row;
    for (size_t i = 0; i < m_rules.size(); ++i)
        if (m_rules[i].ruleId == id)
            return static_cast<int>(i);
    return -1;
}

int CMsRuleListWnd::currentRuleIndex() const
{
    const int selected = ruleIndexOf(m_ui->IDC_TREECTRL_MS_R_TREE->currentIndex());
    if (selected >= 0)
        return selected;
    return m_root->rowCount() > 0 ? ruleIndexOf(m_root->child(0)->index()) : -1;
}

void CMsRuleListWnd::onDetailRadio()
{
    // Choosing the editor radio always starts a new, blank rule.
    m_editor->LoadRule(CMsRDetailWnd::Mode::Add);
}

void CMsRuleListWnd::onBindRadio()
{
    const int at = currentRuleIndex();
    // Without any rule the binding page cannot be shown: the user is told and, if this widget
    // still exists, the editor page comes back.
    if (at < 0) {
        const QPointer<CMsRuleListWnd> self(this);
        MessageBox::show(QStringLiteral("请先添加规则"), MessageBox::Buttons::Ok, this);
        if (self)
            m_ui->IDC_TWMGR_MS_R_RULEWIN->showPage(m_ui->IDC_RAD_MS_R_DETAIL);
        return;
    }
    showBindingOf(at, true);
}

void CMsRuleListWnd::onDoubleClicked(const QModelIndex &index)
{
    const int at = ruleIndexOf(index);
    if (at < 0)
        return;
    // The rule is copied into m_working, the rule the editor holds by reference, before the editor
    // loads it in Modify mode.
    m_working = m_rules[at];
    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_DETAIL)
        m_editor->LoadRule(CMsRDetailWnd::Mode::Modify);
    else if (bindingShown())
        showBindingOf(at, false); // chosen by the click already, as a rule
}

void CMsRuleListWnd::onContextMenu(const QPoint &pos)
{
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
    // The menu is about the item under the pointer; select it first so that
    // the user sees which rule it is.
    // From the keyboard there is no item under the pointer: the selected one.
    QModelIndex index = tree->indexAt(pos);
    if (!index.isValid())
        index = tree->currentIndex();
    // Neither an item under the pointer nor a current item: no menu.
    if (!index.isValid())
        return;
    tree->setCurrentIndex(index);
    const int at = ruleIndexOf(index);
    // The root gets selected but no menu; no second deletion starts while one is out.
    if (at < 0 || m_deleting)
        return;
    // Id and name are kept here, as the list may be rebuilt before the menu action is chosen.
    m_target = {m_rules[at].ruleId, m_rules[at].ruleName};

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("IDM_MS_R_TREE"));
    // popup does not wait, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(QStringLiteral("删除规则"));
    remove->setObjectName(QStringLiteral("ID_MS_R_DELETE"));
    connect(remove, &QAction::triggered, this, &CMsRuleListWnd::onDeleteRule);
    menu->popup(tree->viewport()->mapToGlobal(pos));
}

void CMsRuleListWnd::onDeleteRule()
{
    const Target target = m_target;
    // A target without id or name, or a deletion still out, starts nothing.
    if (target.ruleId == 0 || target.ruleName.isEmpty() || m_deleting)
        return;
    const QPointer<CMsRuleListWnd> self(this);
    const auto answer = MessageBox::show(QStringLiteral("%1<%2> ？").arg(kDeleteQuestion, target.ruleName),
        MessageBox::Buttons::OkCancel, this);
    if (!self || answer != MessageBox::Answer::Ok)
        return;

    // Set for the whole request and cleared first thing in its reply, so the menu and a second
    // deletion stay off meanwhile.
    m_deleting = true;
    const net::ActionClient client = m_user.actions();
    net::RunRequest<net::ActionReply>(
        this,
        [client, id = target.ruleId] {
            net::ActionTexts texts;
            texts.empty = net::msg::BadFormat;
            // Refusals are not shown by the call path; a Refused reply gets its own text below.
            texts.showRefusal = false;
            texts.quietWhenNoMembers = false;
            return client.call(
                "busrule", rules::DeleteRuleMembers(id), texts, net::ReplyForm::Envelope, net::Gpsid::Omit);
        },
        [this, target](net::ActionReply reply) {
            m_deleting = false;
            std::optional<QString> message = reply.message;
            if (reply.status == net::ActionReply::Status::Refused)
                message = QStringLiteral("删除失败,\n要是有绑定车辆 请先解除绑定车辆再试！");
            if (message) {
                const QPointer<CMsRuleListWnd> self(this);
                MessageBox::show(*message, MessageBox::Buttons::Ok, this);
                if (!self)
                    return;
            }
            if (reply.ok()) {
                // The rule is erased by id after the delay, then the tree is rebuilt;
                // deleteFinished follows only then, and not at all when the message box deleted
                // this widget.
                net::ApplyAfter(this, kRebuildDelayMs, [this, id = target.ruleId] {
                    const auto it = std::find_if(m_rules.begin(), m_rules.end(),
                        [id](const DrivingRule &r) { return r.ruleId == id; });
                    if (it != m_rules.end())
                        m_rules.erase(it);
                    rebuildTree();
                    emit deleteFinished();
                });
                return;
            }
            emit deleteFinished();
        });
}

void CMsRuleListWnd::onRuleSaved(const DrivingRule &saved, bool formCleared)
{
    DrivingRule rule = saved;
    // The list keeps rules with saved false.
    rule.saved = false;
    // A rule double-clicked while the save was out stays the one edited.
    if (formCleared)
        m_working = DrivingRule();
    const auto it = std::find_if(
        m_rules.begin(), m_rules.end(), [&rule](const DrivingRule &r) { return r.ruleId == rule.ruleId; });
    if (it != m_rules.end()) {
        // A modified rule keeps its name and its place in the tree.
        *it = rule;
        return;
    }
    // A new rule goes to the end of the list; the tree is rebuilt after the delay, keeping the
    // chosen rule.
    m_rules.push_back(rule);
    net::ApplyAfter(this, kRebuildDelayMs, [this] { rebuildTree(); });
}
