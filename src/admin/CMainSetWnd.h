#pragma once

#include "app/ClosingGuard.h"

#include <QWidget>

#include <memory>

class CurrentUser;
class CMsPage;
class QAbstractButton;
class TaskWndMgr;
namespace Ui {
class CMainSetWnd;
}

// The administrator's settings: a strip of five radios over the rule list,
// users, departments, positions and approval-flow pages. Every visit fetches
// the page's data again; nothing is kept between visits.
class CMainSetWnd final : public QWidget, public ClosingGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMainSetWnd)

public:
    CMainSetWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMainSetWnd() override;

    // Reloads the page now shown and, for three pages, checks the server.
    void RefreshCurrentPage();
    TaskWndMgr *pages() const;
    // Asks the pages holding changes not yet sent.
    bool canClose() override;

signals:
    void refreshed();

private:
    enum class Check { None, Users, Departments, Positions };
    void reloadCurrent(Check check);
    void postCheck(Check check);

    std::unique_ptr<Ui::CMainSetWnd> m_ui;
    CurrentUser &m_user;
};
