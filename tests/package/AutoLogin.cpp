// Loaded into the installed client by the package test ("-plugin autologin"),
// so that the program under test is the packaged one, unchanged: types the
// server, user and password into the login window as a user would, presses
// the login button, and closes the main window once it is up. A message box
// or a window that never comes ends the run with a failure status.
#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class AutoLogin final : public QObject {
public:
    // Qt owns the plugin's object and deletes it after the application.
    AutoLogin()
    {
        connect(&m_poll, &QTimer::timeout, this, &AutoLogin::step);
        m_poll.start(100);
        QTimer::singleShot(90000, this, [] { fail("timed out", 3); });
    }

private:
    static void fail(const QString &why, int code)
    {
        std::fprintf(stderr, "autologin: %s\n", qPrintable(why));
        std::fflush(stderr);
        std::_Exit(code);
    }

    static void type(QWidget *root, const char *name, const char *env)
    {
        auto *edit = root->findChild<QLineEdit *>(QLatin1String(name));
        if (!edit)
            fail(QStringLiteral("no %1").arg(QLatin1String(name)), 5);
        edit->setText(qEnvironmentVariable(env));
    }

    void step()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w))
                fail(QStringLiteral("message box: ") + box->text(), 4);
            if (w->objectName() == QLatin1String("IDW_LOGIN") && !m_typed) {
                m_typed = true;
                type(w, "IDC_EDT_LG_IP", "AUTOLOGIN_SERVER");
                type(w, "IDC_EDT_LG_USER", "AUTOLOGIN_USER");
                type(w, "IDC_EDT_LG_PASSWD", "AUTOLOGIN_PASSWORD");
                if (auto *login = w->findChild<QPushButton *>(QStringLiteral("IDC_BTN_LG_LOGIN")))
                    login->click();
            } else if (w->objectName() == QLatin1String("IDW_MAIN")) {
                mainWindowUp(w);
            }
        }
    }

    // With AUTOLOGIN_MAP_AFTER set, waits for that file (the test stops the
    // server meanwhile), opens the map tab and closes once its view shows a
    // local file: the offline page.
    void mainWindowUp(QWidget *main)
    {
        if (!m_up) {
            m_up = true;
            std::fprintf(stderr, "autologin: main window is up\n");
            std::fflush(stderr);
        }
        const QString go = qEnvironmentVariable("AUTOLOGIN_MAP_AFTER");
        if (go.isEmpty()) {
            main->close();
            return;
        }
        if (!m_mapChosen) {
            if (!QFileInfo::exists(go))
                return;
            auto *map = main->findChild<QAbstractButton *>(QStringLiteral("IDC_RAD_MAIN_1"));
            if (!map)
                fail(QStringLiteral("no map tab"), 5);
            map->click();
            m_mapChosen = true;
            return;
        }
        for (QWidget *view : main->findChildren<QWidget *>(QStringLiteral("IDC_HTML_HTMLCTRL"))) {
            const QUrl url = view->property("url").toUrl();
            if (url.isLocalFile()) {
                std::fprintf(stderr, "autologin: offline page %s\n", qPrintable(url.toLocalFile()));
                main->close();
                return;
            }
        }
    }

    QTimer m_poll;
    bool m_typed = false;
    bool m_up = false;
    bool m_mapChosen = false;
};

} // namespace

class AutoLoginPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "autologin.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("autologin"), Qt::CaseInsensitive) == 0 ? new AutoLogin : nullptr;
    }
};

#include "AutoLogin.moc"
