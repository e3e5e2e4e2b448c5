#pragma once

#include "app/CurrentUser.h"

#include <QString>

#include <memory>

class CLoginWnd;
class CMainWnd;
class PasswordStore;

// The run: skin, login, main window, and the one current user.
class CAutopoolApp final {
    Q_DISABLE_COPY_MOVE(CAutopoolApp)

public:
    explicit CAutopoolApp(PasswordStore &passwords, QString skinRoot = QStringLiteral(":/skin"));
    ~CAutopoolApp();

    // Skin, modal login, main window shown maximised. False ends the program.
    bool InitInstance();
    int ExitInstance();

    CurrentUser &user() { return m_user; }
    CMainWnd *mainWindow() const { return m_mainWnd.get(); }
    CLoginWnd *loginWindow() const { return m_loginWnd.get(); }

    // The running application object, for code far from the windows.
    static CAutopoolApp *instance();

private:
    PasswordStore &m_passwords;
    QString m_skinRoot;
    CurrentUser m_user;
    std::unique_ptr<CLoginWnd> m_loginWnd;
    std::unique_ptr<CMainWnd> m_mainWnd;
};
