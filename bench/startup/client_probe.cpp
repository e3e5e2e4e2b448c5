// The client started exactly as main() starts it, reporting when the login
// window is first painted ("login"), or, with "list", the main window of an
// applicant whose list page has loaded its applications from the server at
// AUTOPOOL_TEST_HOST (no web page is opened).
#include "FirstPaintProbe.h"
#include "app/CurrentUser.h"
#include "app/PasswordStore.h"
#include "app/Skin.h"
#include "shell/CAutopoolApp.h"
#include "shell/CMainWnd.h"
#include "shell/FontWarmUp.h"
#include "workflow/CMyListMenuWnd.h"

#include <json/value.h>

#include <QTimer>

#include <cstring>

int main(int argc, char *argv[])
{
    const bool list = argc > 1 && std::strcmp(argv[1], "list") == 0;
    FontWarmUp fonts;
    QApplication qapp(argc, argv);
    const auto passwords = MakeSystemPasswordStore();
    fonts.wait();
    if (!list) {
        startup_probe::FirstPaint probe(
            [](QWidget *w) { return w->objectName() == QLatin1String("IDW_LOGIN"); },
            [] { startup_probe::report(); });
        CAutopoolApp app(*passwords);
        app.InitInstance();
        return 1; // the probe ends the process first
    }

    CurrentUser user;
    Json::Value login(Json::objectValue);
    login["mpoid"] = 9;
    login["gpsid"] = 12;
    login["power"] = 0;
    login["poName"] = "科员";
    user.FillFromLogin(login);
    user.SetServer(qEnvironmentVariable("AUTOPOOL_TEST_HOST", QStringLiteral("127.0.0.2")));
    Skin::Init(QStringLiteral(":/skin"));
    CMainWnd wnd(user);
    wnd.show();
    auto *page = wnd.findChild<CMyListMenuWnd *>();
    if (!page)
        return 2;
    QObject::connect(page, &CMyListMenuWnd::loadFinished, page, [] {
        // Let the rows paint before reading the memory.
        QTimer::singleShot(200, [] { startup_probe::report(); });
    });
    return QApplication::exec();
}
