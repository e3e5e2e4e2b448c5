#pragma once

#include <QWidget>

#include <memory>

class CurrentUser;
class CMyListMenuWnd;
class CMainSetWnd;
class QRadioButton;
class TaskWndMgr;
namespace Ui {
class CMainWnd;
}

// The main window: five tab radios whose labels and pages depend on who
// logged in, and the pages below them.
class CMainWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMainWnd)

public:
    enum class Layout { FlowMember, Administrator, Applicant };

    explicit CMainWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMainWnd() override;

    Layout layout() const { return m_layout; }
    TaskWndMgr *pages() const;
    // Radio IDC_RAD_MAIN_n, n from 1 to 5.
    QRadioButton *radio(int n) const;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindPages();
    void onRadioClicked();
    CMyListMenuWnd *listPage(QRadioButton *radio) const;

    std::unique_ptr<Ui::CMainWnd> m_ui;
    CurrentUser &m_user;
    Layout m_layout;
};
