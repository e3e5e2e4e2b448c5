#pragma once

#include <QDialog>

#include <memory>

class CurrentUser;
class LoginSettings;
class PasswordStore;
namespace Ui {
class CLoginWnd;
}

// The first window: server address, user name and password; posts "login"
// and, once the server agrees, fills the current user and closes with OK.
class CLoginWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CLoginWnd)

public:
    static constexpr int kTimerDelayMs = 100;

    CLoginWnd(CurrentUser &user, PasswordStore &passwords, QWidget *parent = nullptr);
    ~CLoginWnd() override;

    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void askRememberedPassword();
    void onLogin();
    void onSucceeded();
    void onFailed();

    std::unique_ptr<Ui::CLoginWnd> m_ui;
    std::unique_ptr<LoginSettings> m_settings;
    CurrentUser &m_user;
    QString m_userText;
    QString m_password;
    QString m_server;
    // Whose password to ask the store for once the window has painted.
    QString m_rememberedUser;
    QString m_rememberedServer;
    bool m_painted = false;
    int m_attempt = 0;
};
