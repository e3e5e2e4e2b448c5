#pragma once

#include <QWidget>

class CurrentUser;

// The administrator's settings container (an empty page for now).
class CMainSetWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMainSetWnd)

public:
    CMainSetWnd(CurrentUser &user, QWidget *parent = nullptr);
    // Reloads the settings page now shown.
    void RefreshCurrentPage();

signals:
    void refreshed();

private:
    CurrentUser &m_user;
};
