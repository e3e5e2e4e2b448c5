/*
 * Runs the application from start to finish. InitInstance loads the skin, shows the modal login
 * and, once login succeeds, opens the main window maximised and starts its notifications. The
 * login and main windows share one CurrentUser that this object owns. Construction registers the
 * object for instance(), and destruction unregisters it.
 */
#include "CAutopoolApp.h"

#include "CLoginWnd.h"
#include "CMainWnd.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "workflow/NotifySettings.h"

#include <QApplication>
#include <QIcon>

namespace {
CAutopoolApp *g_app = nullptr;
}

CAutopoolApp::CAutopoolApp(PasswordStore &passwords, QString skinRoot) :
    m_passwords(passwords), m_skinRoot(std::move(skinRoot))
{
    // instance() returns the most recently constructed application until that one is destroyed.
    g_app = this;
}

CAutopoolApp::~CAutopoolApp()
{
    m_mainWnd.reset();
    m_loginWnd.reset();
    // The global is cleared only if it still points here, so another application registered later
    // is left in place.
    if (g_app == this)
        g_app = nullptr;
}

CAutopoolApp *CAutopoolApp::instance()
{
    return g_app;
}

bool CAutopoolApp::InitInstance()
{
    QApplication::setApplicationName(MessageBox::caption());
    // If the skin fails to load, no window is ever created and the program ends.
    if (!Skin::Init(m_skinRoot)) {
        MessageBox::show(QStringLiteral("Failed to set the ui path or the ui path isn't exist!"));
        return false;
    }
    QApplication::setWindowIcon(Skin::AppIcon(m_skinRoot));

    m_loginWnd = std::make_unique<CLoginWnd>(m_user, m_passwords);
    // A rejected login, whether by Exit or because no server is configured, returns false before
    // any main window exists.
    if (m_loginWnd->exec() != QDialog::Accepted)
        return false;

    m_mainWnd = std::make_unique<CMainWnd>(m_user);
    m_mainWnd->showMaximized();
    m_mainWnd->update();
    m_mainWnd->startNotifications(NotifySettings::ConfigDir());
    return true;
}

int CAutopoolApp::ExitInstance()
{
    m_mainWnd.reset();
    Skin::Release();
    return 0;
}
