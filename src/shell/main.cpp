#include "CAutopoolApp.h"
#include "FontWarmUp.h"
#include "app/PasswordStore.h"
#include "app/Translations.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The browser engine refuses to start its sandbox as root and ends the
    // whole program; root gets the pages unsandboxed, and is told so.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("autopool: running as root, so web pages run without the browser's sandbox\n", stderr);
    }
    // No shared GL contexts asked for here: they would load the GL driver
    // before the login window paints. The web pages ask when first opened.
    FontWarmUp fonts;
    QApplication qapp(argc, argv);
    // Standard buttons and dialogs in Chinese, like every text of ours.
    app::InstallQtTranslation(QStringLiteral("qtbase"));
    const auto passwords = MakeSystemPasswordStore();
    fonts.wait();
    CAutopoolApp app(*passwords);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 0;
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
