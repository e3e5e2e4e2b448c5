#include "CAutopoolApp.h"
#include "app/PasswordStore.h"
#include "net/HttpPost.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    net::InitTransport();
    // The browser engine refuses to start its sandbox as root and ends the
    // whole program; root gets the pages unsandboxed, and is told so.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("autopool: running as root, so web pages run without the browser's sandbox\n", stderr);
    }
    // The web pages' view shares GL contexts; it must be said before QApplication.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    const auto passwords = MakeSystemPasswordStore();
    CAutopoolApp app(*passwords);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 0;
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
