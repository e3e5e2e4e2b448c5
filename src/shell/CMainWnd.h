#pragma once

#include <QWidget>

#include <memory>

class CurrentUser;
class CMyListMenuWnd;
class CMainSetWnd;
class QLabel;
class QMenu;
class QRadioButton;
class TaskWndMgr;
class WorkNotifier;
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

    // Tray, background check and notifications, with what is remembered
    // under configDir. Not for the administrator, who has no list tab.
    void startNotifications(const QString &configDir, int intervalMs = 0);
    WorkNotifier *notifier() const { return m_notifier; }
    // The bell's menu: the own password, then the notifier's settings.
    QMenu *bellMenu() const { return m_bellMenu; }
    // The tab of the work list and of the user's own applications, if any.
    QRadioButton *workTab() const;
    QRadioButton *ownTab() const;
    // Brings the window up on that tab and reloads it.
    void bringUpTab(QRadioButton *tab);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindPages();
    void onRadioClicked();
    CMyListMenuWnd *listPage(QRadioButton *radio) const;
    void bringUp();
    void setWaitingBadge(int count);
    void changePassword();

    std::unique_ptr<Ui::CMainWnd> m_ui;
    CurrentUser &m_user;
    Layout m_layout;
    WorkNotifier *m_notifier = nullptr;
    QLabel *m_badge = nullptr;
    QMenu *m_bellMenu;
    bool m_quitting = false;
};
