/*
 * Sets up the transport, then runs the application object between InitInstance and ExitInstance;
 * ExitInstance runs even when initialisation fails.
 */
#include "CAutopoolApp.h"
#include "PasswordStore.h"
#include "net/HttpPost.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    net::InitTransport();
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
