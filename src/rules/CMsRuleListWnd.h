#pragma once

#include "DrivingRule.h"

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
// beside them the rule editor and the binding page under two radios.
class CMsRuleListWnd final : public QWidget {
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

    void onDetailRadio();
    void onBindRadio();
    void onDoubleClicked(const QModelIndex &index);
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
};
