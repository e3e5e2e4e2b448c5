// The web pages come from a library opened at first use: nothing of Qt
// WebEngine, nor of OpenGL, is in the process before the first web page is
// made. Started as the client starts, without shared GL contexts asked for.
#include "app/CurrentUser.h"
#include "web/WebModule.h"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QRegularExpression>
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
    QVERIFY(!QOpenGLContext::globalShareContext());
    // Qt WebEngine complains when it finds no shared context to draw through.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL|ShareOpenGLContexts|from a plugin")));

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
    QVERIFY(QOpenGLContext::globalShareContext());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

QTEST_MAIN(TestWebModule)
#include "tst_webmodule.moc"
