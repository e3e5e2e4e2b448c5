#include "CAutopoolApp.h"
#include "app/PasswordStore.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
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
