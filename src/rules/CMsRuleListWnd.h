#pragma once

#include <QWidget>

class CurrentUser;

// The driving-rule list page of the settings container.
class CMsRuleListWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsRuleListWnd)

public:
    explicit CMsRuleListWnd(CurrentUser &user, QWidget *parent = nullptr);
    // Fetches the rules again and refreshes the page now shown.
    void RefreshRules();

private:
    CurrentUser &m_user;
};
