#include "CMsRuleListWnd.h"

#include "CMsRBindWnd.h"
#include "CMsRDetailWnd.h"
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
#include <QStandardItemModel>

namespace {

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

struct CMsRuleListWnd::FindResult {
    std::optional<QString> message;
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
    tree->setCurrentIndex(m_root->index());

    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    pages->bind(m_ui->IDC_RAD_MS_R_DETAIL, [this](QWidget *parent) {
        m_editor = new CMsRDetailWnd(m_working, m_user, parent);
        connect(m_editor, &CMsRDetailWnd::ruleSaved, this, &CMsRuleListWnd::onRuleSaved);
        return m_editor;
    });
    pages->bind(m_ui->IDC_RAD_MS_R_BIND, [this](QWidget *parent) {
        m_binder = new CMsRBindWnd(m_user, parent);
        return m_binder;
    });
    pages->showPage(m_ui->IDC_RAD_MS_R_DETAIL);

    // After the bindings, so that the page has switched when these run.
    connect(m_ui->IDC_RAD_MS_R_DETAIL, &QRadioButton::clicked, this, &CMsRuleListWnd::onDetailRadio);
    connect(m_ui->IDC_RAD_MS_R_BIND, &QRadioButton::clicked, this, &CMsRuleListWnd::onBindRadio);
    connect(tree, &QTreeView::doubleClicked, this, &CMsRuleListWnd::onDoubleClicked);
    tree->installEventFilter(this);
    connect(tree, &QWidget::customContextMenuRequested, this, &CMsRuleListWnd::onContextMenu);
}

CMsRuleListWnd::~CMsRuleListWnd() = default;

bool CMsRuleListWnd::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a rule does what a double-click does, for keyboard users.
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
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
    const int find = ++m_find;
    const net::ActionClient client = m_user.actions();
    net::RunRequest<FindResult>(
        this,
        [client] {
            net::ActionTexts texts;
            texts.empty = net::msg::BadFormat;
            FindResult r;
            const net::ActionReply reply =
                client.call("busrule", rules::FindRuleMembers(), texts, net::ReplyForm::BareArray);
            r.message = reply.message;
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
            if (r.message)
                MessageBox::show(*r.message, MessageBox::Buttons::Ok, this);
            if (!r.rules)
                return;
            // List and tree change together, so that row i of the tree is
            // always rule i of the list.
            net::ApplyAfter(this, kRebuildDelayMs, [this, find, rules = std::move(*r.rules)] {
                if (find != m_find)
                    return;
                m_rules = rules;
                rebuildTree();
            });
        });

    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_DETAIL) {
        m_editor->LoadRule(CMsRDetailWnd::Mode::Add);
    } else if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_BIND) {
        const int at = currentRuleIndex();
        if (at >= 0)
            m_binder->LoadVehicles(m_rules[at]);
    }
}

void CMsRuleListWnd::rebuildTree()
{
    m_root->removeRows(0, m_root->rowCount());
    for (const DrivingRule &rule : m_rules) {
        auto *item = new QStandardItem(RuleIcon(), rule.ruleName);
        item->setEditable(false);
        item->setData(rule.ruleId, RuleIdRole);
        m_root->appendRow(item);
    }
    QTreeView *tree = m_ui->IDC_TREECTRL_MS_R_TREE;
    tree->expand(m_root->index());
    if (m_root->rowCount() > 0)
        tree->setCurrentIndex(m_root->child(0)->index());
    else
        m_ui->IDC_TWMGR_MS_R_RULEWIN->showPage(m_ui->IDC_RAD_MS_R_DETAIL);
    emit treeRebuilt();
}

int CMsRuleListWnd::ruleIndexOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != m_root->index())
        return -1;
    const int id = index.data(RuleIdRole).toInt();
    const int row = index.row();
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
    m_editor->LoadRule(CMsRDetailWnd::Mode::Add);
}

void CMsRuleListWnd::onBindRadio()
{
    const int at = currentRuleIndex();
    if (at < 0) {
        const QPointer<CMsRuleListWnd> self(this);
        MessageBox::show(QStringLiteral("请先添加规则"), MessageBox::Buttons::Ok, this);
        if (self)
            m_ui->IDC_TWMGR_MS_R_RULEWIN->showPage(m_ui->IDC_RAD_MS_R_DETAIL);
        return;
    }
    m_binder->LoadVehicles(m_rules[at]);
}

void CMsRuleListWnd::onDoubleClicked(const QModelIndex &index)
{
    const int at = ruleIndexOf(index);
    if (at < 0)
        return;
    m_working = m_rules[at];
    TaskWndMgr *pages = m_ui->IDC_TWMGR_MS_R_RULEWIN;
    if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_DETAIL)
        m_editor->LoadRule(CMsRDetailWnd::Mode::Modify);
    else if (pages->currentRadio() == m_ui->IDC_RAD_MS_R_BIND)
        m_binder->LoadVehicles(m_rules[at]);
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
    if (!index.isValid())
        return;
    tree->setCurrentIndex(index);
    const int at = ruleIndexOf(index);
    if (at < 0 || m_deleting)
        return;
    m_target = {m_rules[at].ruleId, m_rules[at].ruleName};

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("IDM_MS_R_TREE"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(QStringLiteral("删除规则"));
    remove->setObjectName(QStringLiteral("ID_MS_R_DELETE"));
    connect(remove, &QAction::triggered, this, &CMsRuleListWnd::onDeleteRule);
    menu->popup(tree->viewport()->mapToGlobal(pos));
}

void CMsRuleListWnd::onDeleteRule()
{
    const Target target = m_target;
    if (target.ruleId == 0 || target.ruleName.isEmpty() || m_deleting)
        return;
    const QPointer<CMsRuleListWnd> self(this);
    const auto answer =
        MessageBox::show(QStringLiteral("删除规则的同时将删除车辆绑定关系。\n\n您是否确定删除规则<%1> ？")
                             .arg(target.ruleName),
            MessageBox::Buttons::OkCancel, this);
    if (!self || answer != MessageBox::Answer::Ok)
        return;

    m_deleting = true;
    const net::ActionClient client = m_user.actions();
    net::RunRequest<net::ActionReply>(
        this,
        [client, id = target.ruleId] {
            net::ActionTexts texts;
            texts.empty = net::msg::BadFormat;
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
    m_rules.push_back(rule);
    net::ApplyAfter(this, kRebuildDelayMs, [this] { rebuildTree(); });
}
