// The web pages come from a library opened at first use: nothing of Qt
// WebEngine is in the process before the first web page is made.
#include "WebTestMain.h"
#include "app/CurrentUser.h"
#include "web/WebModule.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("libQt6WebEngine");
}

} // namespace

class TestWebModule : public QObject {
    Q_OBJECT

private slots:
    void opensOnFirstPageOnly();
};

void TestWebModule::opensOnFirstPageOnly()
{
    QVERIFY(!webEngineMapped());
    QVERIFY(!web::IsModuleLoaded());

    CurrentUser user;
    user.SetServer(QStringLiteral("127.0.0.1"));
    QWidget host;
    for (HtmlKind kind : {HtmlKind::Statistics, HtmlKind::Map}) {
        std::unique_ptr<QWidget> page(web::CreatePage(kind, user, &host));
        QVERIFY(web::IsModuleLoaded());
        QCOMPARE(page->metaObject()->className(), "CHtmlDlgWnd");
        QCOMPARE(page->objectName(), QStringLiteral("IDW_HTMLDLG"));
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("IDC_HTML_HTMLCTRL")));
        QCOMPARE(page->parentWidget(), &host);
    }
    QVERIFY(webEngineMapped());
}

AUTOPOOL_WEB_TEST_MAIN(TestWebModule)
#include "tst_webmodule.moc"
