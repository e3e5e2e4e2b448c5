#pragma once

#include "DrivingRule.h"
#include "app/ClosingGuard.h"

#include <QWidget>

#include <memory>

class CMsRBindWnd;
class CMsRDetailWnd;
class CurrentUser;
class QModelIndex;
class QPoint;
class QStandardItem;
class QStandardItemModel;
namespace Ui {
class CMsRuleListWnd;
}

// The driving-rule page of the settings container: the rules in a tree, and
// beside them the rule editor and the binding page under two radios. While
// the binding page is shown, the rule chosen in the tree is the rule it shows.
class CMsRuleListWnd final : public QWidget, public ClosingGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsRuleListWnd)

public:
    // Item data of a rule in the tree: its ruleId.
    static constexpr int RuleIdRole = Qt::UserRole + 1;

    explicit CMsRuleListWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMsRuleListWnd() override;

    // Fetches the rules again and refreshes the page now shown.
    void RefreshRules();

    const RuleList &rules() const { return m_rules; }
    const DrivingRule &workingRule() const { return m_working; }
    CMsRDetailWnd *editor() const { return m_editor; }
    CMsRBindWnd *bindingPage() const { return m_binder; }

    // Binding changes not yet submitted: asks to submit, discard or stay.
    bool canClose() override;

signals:
    // The tree shows the rule list anew.
    void treeRebuilt();
    // A deletion is over, whatever its outcome.
    void deleteFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct FindResult;
    struct Target {
        int ruleId = 0;
        QString ruleName;
    };
    enum class Leave { Go, Stay, AfterSubmit };

    void onDetailRadio();
    void onBindRadio();
    void onDoubleClicked(const QModelIndex &index);
    void onCurrentChanged();
    void onBindingSubmitted();
    bool bindingShown() const;
    // The binding page shows rule at (an index of the rule list), unless the
    // user keeps it on its rule; the tree follows the page either way.
    // reloadSame: fetch the vehicles again when it shows that rule already.
    void showBindingOf(int at, bool reloadSame);
    // The binding page is about to leave its rule.
    Leave askLeaving();
    // Makes the rule with id the tree's current item, loading nothing;
    // false when no item has that id.
    bool selectRuleId(int id);
    void onContextMenu(const QPoint &pos);
    void onDeleteRule();
    void onRuleSaved(const DrivingRule &rule, bool formCleared);
    void rebuildTree();
    // The rule of a tree item, or -1 for the root and unknown items.
    int ruleIndexOf(const QModelIndex &index) const;
    // The selected rule, else the first one; -1 with no rule.
    int currentRuleIndex() const;

    std::unique_ptr<Ui::CMsRuleListWnd> m_ui;
    QStandardItemModel *m_tree;
    QStandardItem *m_root;
    CurrentUser &m_user;
    CMsRDetailWnd *m_editor = nullptr;
    CMsRBindWnd *m_binder = nullptr;
    RuleList m_rules;
    DrivingRule m_working;
    Target m_target;
    int m_find = 0;
    bool m_deleting = false;
    // The tree's current item is being set to match the page.
    bool m_syncing = false;
    // Once the submit under way is through: the rule to show, the window to close.
    int m_afterSubmitRule = 0;
    bool m_closeAfterSubmit = false;
};
