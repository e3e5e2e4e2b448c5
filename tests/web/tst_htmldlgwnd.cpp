// The statistics and map pages against a fake server: which URL each opens,
// when it falls back to the offline page, and that it loads only once.
#include "FakeServer.h"
#include "TestSupport.h"
#include "WebTestMain.h"
#include "app/AppPaths.h"
#include "app/CurrentUser.h"
#include "app/TaskWndMgr.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"
#include "web/OfflinePage.h"
#include "web/WebModule.h"
#include "web/WebPageLoad.h"

#include <json/value.h>

#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

constexpr int kLoadTimeoutMs = 20000;

// Builds a user by passing a hand-made login reply to FillFromLogin, so no real login is needed.
// superUser carries the name and password joined by underscores, as the URL rows show. A power of
// -1 together with the administrator post name gives the Administrator layout in the admin tests;
// the defaults give a flow member.
CurrentUser makeUser(const QString &superUser, const QString &poName = QStringLiteral("科长"),
    const QString &flows = QStringLiteral("科长_调度"), int power = 1)
{
    CurrentUser user;
    // Pages built from this user take their host from here, so every URL they open lands on
    // FakeServer::defaultHost, the same host hostPart builds expected URLs from.
    user.SetServer(QString::fromStdString(FakeServer::defaultHost()));
    Json::Value reply(Json::objectValue);
    reply["name"] = "测试";
    reply["power"] = power;
    reply["poName"] = poName.toStdString();
    reply["flows"] = flows.toStdString();
    reply["superUser"] = superUser.toStdString();
    reply["gpsid"] = 7;
    user.FillFromLogin(reply);
    return user;
}

// Expected scheme and authority of every page URL in these tests: the fake server's default host
// on port 89.
QByteArray hostPart()
{
    return "http://" + QByteArray::fromStdString(FakeServer::defaultHost()) + ":89";
}

// Tells the probe apart from the view's own request by its user agent, which the probe sends as
// "QTRX". The lookup key is lower case, so this relies on the server's header map using lower-case
// names.
bool isProbe(const FakeServer::Request &r)
{
    const auto ua = r.headers.find("user-agent");
    return ua != r.headers.end() && ua->second == "QTRX";
}

// What the pages asked for; the view's own icon requests may trail in late.
std::vector<FakeServer::Request> pageRequests(const FakeServer &server)
{
    // Filtering by path keeps request counts stable: an icon request from an earlier row may
    // arrive at any time, and counting raw requests would make the sizes flaky.
    std::vector<FakeServer::Request> out;
    for (const auto &r : server.requests())
        if (r.path != "/favicon.ico")
            out.push_back(r);
    return out;
}

// Counts requests whose path starts with prefix; rfind(prefix, 0) only looks at position 0, so a
// query string after the path still matches. For example, kStatsPath + "?uName=x" counts for
// kStatsPath. One page load gives two hits: the probe and the view.
int countPath(const FakeServer &server, const std::string &prefix)
{
    int n = 0;
    for (const auto &r : server.requests())
        n += r.path.rfind(prefix, 0) == 0;
    return n;
}

// Server paths of the three pages; the URL rows append "?uName=" and the rest of the query to
// these.
const std::string kStatsPath = "/webstatic/jsp/login/loginx.jsp";
const std::string kMapPath = "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp";
const std::string kPlatformPath = "/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp";

} // namespace

class TestHtmlDlgWnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensLoginUrl_data();
    void opensLoginUrl();
    void showsOfflinePage_data();
    void showsOfflinePage();
    void unwritableDirectory_data();
    void unwritableDirectory();
    void mainWindowLoadsEachPageOnce();
    void administratorsFourthTabIsThePlatformsAdministration();
    void downloadGoesWhereTheUserChooses();

private:
    // Where the offline page lands beside the test binary; showsOfflinePage expects it there when
    // the page is given AppPaths::Current().offlinePageDirs.
    static QString besideExecutable() { return web::OfflinePagePath(QCoreApplication::applicationDirPath()); }
    // Recreated in init, so each test gets an unstarted server and an empty request log; a test
    // starts it only when it wants the host to answer.
    std::unique_ptr<FakeServer> m_server;
};

void TestHtmlDlgWnd::init()
{
    // Removing the file before each test means a later existence check sees only what that test
    // wrote.
    QFile::remove(besideExecutable());
    m_server = std::make_unique<FakeServer>();
}

void TestHtmlDlgWnd::cleanup()
{
    m_server.reset();
    QFile::remove(besideExecutable());
}

void TestHtmlDlgWnd::opensLoginUrl_data()
{
    // The kind column is cast to HtmlKind: 1 is statistics, 2 map and 3 platform, matching uType
    // kqz, 100 and admin in the expected URLs.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("superUser");
    QTest::addColumn<QByteArray>("probePath");
    QTest::addColumn<QByteArray>("viewPath");

    // Expected query: the part of superUser before the first underscore becomes uName, and each
    // later underscore-separated piece becomes its own uPass. uType closes the query. For example,
    // "a_b_c" gives uName=a&uPass=b&uPass=c.
    const QByteArray stats = QByteArray::fromStdString(kStatsPath) + "?uName=";
    const QByteArray map = QByteArray::fromStdString(kMapPath) + "?uName=";
    const QByteArray platform = QByteArray::fromStdString(kPlatformPath) + "?uName=";
    // The probe path and the view path are the same in every row: the probe checks the very URL
    // the view then opens.
    QTest::newRow("stats, no underscore")
        << 1 << "alice" << stats + "alice&uType=kqz" << stats + "alice&uType=kqz";
    QTest::newRow("stats, two underscores") << 1 << "alice_pw_x" << stats + "alice&uPass=pw&uPass=x&uType=kqz"
                                            << stats + "alice&uPass=pw&uPass=x&uType=kqz";
    QTest::newRow("stats, Chinese") << 1 << "张三_密码"
                                    << stats + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=kqz"
                                    << stats + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=kqz";
    QTest::newRow("map, no underscore") << 2 << "alice" << map + "alice&uType=100" << map + "alice&uType=100";
    QTest::newRow("map, two underscores") << 2 << "alice_pw_x" << map + "alice&uPass=pw&uPass=x&uType=100"
                                          << map + "alice&uPass=pw&uPass=x&uType=100";
    QTest::newRow("map, Chinese") << 2 << "张三_密码"
                                  << map + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=100"
                                  << map + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=100";
    QTest::newRow("platform, two underscores")
        << 3 << "alice_pw_x" << platform + "alice&uPass=pw&uPass=x&uType=admin"
        << platform + "alice&uPass=pw&uPass=x&uType=admin";
    QTest::newRow("platform, Chinese")
        << 3 << "张三_密码" << platform + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=admin"
        << platform + "%E5%BC%A0%E4%B8%89&uPass=%E5%AF%86%E7%A0%81&uType=admin";
    // A space in the name is sent as %20.
    QTest::newRow("map, space") << 2 << "a b_p" << map + "a%20b&uPass=p&uType=100"
                                << map + "a%20b&uPass=p&uType=100";
    // Query characters in the name or the password stay inside their member.
    const QByteArray hostile = "a%26b%2Bc&uPass=p%26uType%3D1%23%25%2B%20x";
    // Traced: "a&b+c_p&uType=1#%+ x" splits at the first underscore into the name "a&b+c" and the
    // password "p&uType=1#%+ x". Then '&', '+', '=', '#', '%' and space are percent-escaped, so
    // the trailing uType stays the only uType parameter in the query.
    QTest::newRow("stats, query characters")
        << 1 << "a&b+c_p&uType=1#%+ x" << stats + hostile + "&uType=kqz" << stats + hostile + "&uType=kqz";
    QTest::newRow("map, query characters")
        << 2 << "a&b+c_p&uType=1#%+ x" << map + hostile + "&uType=100" << map + hostile + "&uType=100";
}

void TestHtmlDlgWnd::opensLoginUrl()
{
    QFETCH(int, kind);
    QFETCH(QString, superUser);
    QFETCH(QByteArray, probePath);
    QFETCH(QByteArray, viewPath);

    // Each row starts the server itself, since init only creates it.
    QVERIFY(m_server->start());
    // Answers every request, probe and view alike, with the same small HTML page, so the load is
    // expected to succeed.
    m_server->setHandler([](const FakeServer::Request &) {
        FakeServer::Reply r;
        r.body = "<html><body>platform</body></html>";
        return r;
    });
    const CurrentUser user = makeUser(superUser);
    // A fresh empty directory for the offline page lets the last check show that nothing was
    // written when the server answered.
    QTemporaryDir dir;
    // kProbeTotalSeconds gives the probe its normal time budget. showsOfflinePage passes 1
    // instead, so a silent server is given up on sooner.
    CHtmlDlgWnd page(
        web::PageSetupFor(static_cast<HtmlKind>(kind), user, {dir.path()}, web::kProbeTotalSeconds));
    QCOMPARE(page.objectName(), QStringLiteral("IDW_HTMLDLG"));
    auto *view = child<QWebEngineView>(&page, "IDC_HTML_HTMLCTRL");
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    page.show();

    // Exactly one loadFinished: the view loads once, after the probe.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kLoadTimeoutMs);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    // toEncoded keeps the percent escapes, so this compares the exact bytes of the URL rather than
    // a decoded form.
    QCOMPARE(view->url().toEncoded(), hostPart() + viewPath);

    const auto requests = pageRequests(*m_server);
    // Exactly two requests, with the probe first: the view navigates only after the probe has
    // returned.
    QCOMPARE(requests.size(), size_t(2));
    QVERIFY(isProbe(requests[0]));
    QCOMPARE(requests[0].method, std::string("GET"));
    QCOMPARE(QByteArray::fromStdString(requests[0].path), probePath);
    QVERIFY(!isProbe(requests[1]));
    QCOMPARE(QByteArray::fromStdString(requests[1].path), viewPath);
    // A successful probe leaves the offline directory untouched.
    QVERIFY(!QFile::exists(web::OfflinePagePath(dir.path())));
}

void TestHtmlDlgWnd::showsOfflinePage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("failure");
    // Each page kind is crossed with four failures: a redirect the probe does not follow, a 404,
    // no server listening at all, and a server that accepts but never answers.
    for (int kind : {1, 2, 3}) {
        const char *name = kind == 1 ? "stats" : kind == 2 ? "map" : "platform";
        for (const char *failure : {"302", "404", "refused", "silent"})
            QTest::addRow("%s, %s", name, failure) << kind << QString::fromLatin1(failure);
    }
}

void TestHtmlDlgWnd::showsOfflinePage()
{
    QFETCH(int, kind);
    QFETCH(QString, failure);

    // For "refused" the server is never started, so nothing listens at its host and the connection
    // fails.
    if (failure != QLatin1String("refused")) {
        QVERIFY(m_server->start());
        FakeServer::Reply reply;
        if (failure == QLatin1String("silent"))
            reply.stall = true;
        else
            reply.status = failure.toInt();
        // A 302 carries a Location header so it is a well-formed redirect; the probe still counts
        // it as a failure.
        if (reply.status == 302)
            reply.extraHeaders = "Location: /elsewhere\r\n";
        // By path: an icon request of the previous case may still arrive.
        m_server->setHandler([reply](const FakeServer::Request &r) {
            // Only page paths get the failing reply; an icon request always gets a fixed 404.
            return r.path == "/favicon.ico" ? FakeServer::Reply {404, {}, 0, false, {}} : reply;
        });
    }
    const CurrentUser user = makeUser(QStringLiteral("alice_pw"));
    // A probe budget of 1 lets the silent row give up quickly. The default offline directories put
    // the page beside the executable, where the checks below look.
    CHtmlDlgWnd page(
        web::PageSetupFor(static_cast<HtmlKind>(kind), user, AppPaths::Current().offlinePageDirs, 1));
    auto *view = child<QWebEngineView>(&page, "IDC_HTML_HTMLCTRL");
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    page.show();

    // While the probe is still waiting, one request has reached the server, no offline page exists
    // yet and the view has not navigated. This shows that the fallback waits for the probe's
    // verdict.
    if (failure == QLatin1String("silent")) {
        // The UI thread keeps running while the probe waits on the server: it
        // sees the probe arrive well before the probe gives up.
        QTRY_COMPARE_WITH_TIMEOUT(pageRequests(*m_server).size(), size_t(1), kLoadTimeoutMs);
        QVERIFY(!QFile::exists(besideExecutable()));
        QVERIFY(view->url().isEmpty());
    }
    // The single load is the offline page, opened from the file the window wrote.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kLoadTimeoutMs);
    QCOMPARE(view->url(), QUrl::fromLocalFile(besideExecutable()));
    // The written file equals OfflinePage for this kind byte for byte, so the map page keeps its
    // own encoding on disk.
    QCOMPARE(readFile(besideExecutable()),
        QByteArray::fromStdString(web::OfflinePage(static_cast<HtmlKind>(kind))));

    QString text;
    bool read = false;
    // toPlainText answers asynchronously. The callback writes into locals captured by reference,
    // and the QTRY wait below polls read while the event loop runs.
    view->page()->toPlainText([&](const QString &t) {
        text = t;
        read = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(read, kLoadTimeoutMs);
    // The rendered text is the same for every kind, including the map page stored as GB2312. This
    // shows the view honours the page's declared charset.
    QCOMPARE(text, QStringLiteral("马丹，为何网络又不通了？还不快去查……"));
    // With a server running, its only request came from the probe; the view never contacted it.
    if (failure != QLatin1String("refused"))
        QCOMPARE(pageRequests(*m_server).size(), size_t(1));
}

void TestHtmlDlgWnd::unwritableDirectory_data()
{
    // withCache decides whether a second, writable directory follows the unwritable first one.
    QTest::addColumn<bool>("withCache");
    QTest::newRow("cache directory takes the page") << true;
    QTest::newRow("nowhere to write, still navigates") << false;
}

// An installed program's directory is read-only; the page then goes to the
// cache directory, which may not exist yet.
void TestHtmlDlgWnd::unwritableDirectory()
{
    QFETCH(bool, withCache);
    QTemporaryDir tmp;
    // As root, only a directory that is really a file cannot be written to.
    const QString notADir = tmp.filePath(QStringLiteral("file"));
    QFile f(notADir);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString cache = tmp.filePath(QStringLiteral("cache/autopool"));

    const CurrentUser user = makeUser(QStringLiteral("alice"));
    // The directories are tried in order. The first is never writable, so the page lands in cache
    // only if the writer moves on after a failure and creates the missing parents.
    const QStringList dirs = withCache ? QStringList {notADir, cache} : QStringList {notADir};
    CHtmlDlgWnd page(web::PageSetupFor(HtmlKind::Map, user, dirs, web::kProbeTotalSeconds));
    auto *view = child<QWebEngineView>(&page, "IDC_HTML_HTMLCTRL");
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    page.show();
    // Even with nowhere to write, the view still finishes exactly one load.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kLoadTimeoutMs);
    // The plain file standing in the directory's place stays empty.
    QCOMPARE(readFile(notADir), QByteArray());
    if (withCache) {
        QCOMPARE(view->url(), QUrl::fromLocalFile(web::OfflinePagePath(cache)));
        QCOMPARE(readFile(web::OfflinePagePath(cache)),
            QByteArray::fromStdString(web::OfflinePage(HtmlKind::Map)));
    } else {
        // With no writable directory, the view is still pointed at where the page would have been,
        // rather than staying blank.
        QCOMPARE(view->url(), QUrl::fromLocalFile(web::OfflinePagePath(notADir)));
    }
}

void TestHtmlDlgWnd::mainWindowLoadsEachPageOnce()
{
    QVERIFY(m_server->start());
    CurrentUser user = makeUser(QStringLiteral("alice_pw"));
    // Built from a non-administrator user, so the FlowMember layout is expected.
    CMainWnd main(user);
    main.resize(1000, 700);
    main.show();
    QCOMPARE(main.layout(), CMainWnd::Layout::FlowMember);

    // The statistics tab comes first for a flow member and loads at once.
    QTRY_COMPARE_WITH_TIMEOUT(countPath(*m_server, kStatsPath), 2, kLoadTimeoutMs);
    // For a flow member, radio(4) is the statistics tab's button; pageOf maps a button to its page
    // widget.
    auto *stats = qobject_cast<CHtmlDlgWnd *>(main.pages()->pageOf(main.radio(4)));
    QVERIFY(stats);
    QCOMPARE(stats->kind(), HtmlKind::Statistics);
    QTRY_COMPARE_WITH_TIMEOUT(stats->view()->url().toEncoded(),
        hostPart() + QByteArray::fromStdString(kStatsPath) + "?uName=alice&uPass=pw&uType=kqz",
        kLoadTimeoutMs);

    // The map page is reached through its tab button; two map requests follow, again the probe and
    // the view.
    main.radio(1)->click();
    QTRY_COMPARE_WITH_TIMEOUT(countPath(*m_server, kMapPath), 2, kLoadTimeoutMs);
    auto *map = qobject_cast<CHtmlDlgWnd *>(main.pages()->pageOf(main.radio(1)));
    QVERIFY(map);
    QCOMPARE(map->kind(), HtmlKind::Map);
    QTRY_COMPARE_WITH_TIMEOUT(map->view()->url().toEncoded(),
        hostPart() + QByteArray::fromStdString(kMapPath) + "?uName=alice&uPass=pw&uType=100", kLoadTimeoutMs);

    // Switching back and forth only changes the current widget; the counts at the end show that
    // neither page reloads.
    main.radio(4)->click();
    QCOMPARE(main.pages()->currentWidget(), stats);
    main.radio(1)->click();
    QCOMPARE(main.pages()->currentWidget(), map);

    // A page shown after those clicks loads after any reload they started;
    // once it is in, a reload would have reached the server too.
    const CurrentUser other = makeUser(QStringLiteral("sentinel"));
    // The sentinel is the last load to start. Once it has finished, the statistics count must be
    // exactly 4 and the map count 2, so a reload started by the clicks would already show.
    CHtmlDlgWnd sentinel(web::PageSetupFor(HtmlKind::Statistics, other));
    QSignalSpy loaded(sentinel.view(), &QWebEngineView::loadFinished);
    sentinel.show();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kLoadTimeoutMs);
    // 4 is the main window's probe and view plus the sentinel's probe and view.
    QCOMPARE(countPath(*m_server, kStatsPath), 4);
    QCOMPARE(countPath(*m_server, kMapPath), 2);
}

// The administrator's fourth tab opens the platform's administration with
// the same automatic login; a server without that page shows the offline
// page there, as for the others (showsOfflinePage).
void TestHtmlDlgWnd::administratorsFourthTabIsThePlatformsAdministration()
{
    QVERIFY(m_server->start());
    // A power of -1 and the administrator post name select the Administrator layout.
    CurrentUser admin =
        makeUser(QStringLiteral("admin_pw"), QStringLiteral("系统管理员"), QStringLiteral("科长_调度"), -1);
    CMainWnd main(admin);
    main.resize(1000, 700);
    main.show();
    QCOMPARE(main.layout(), CMainWnd::Layout::Administrator);
    // For administrators, the fourth button is relabelled for platform administration and the
    // fifth is disabled.
    QCOMPARE(main.radio(4)->text(), QStringLiteral("平台管理"));
    QVERIFY(main.radio(4)->isEnabled());
    QVERIFY(!main.radio(5)->isEnabled());

    // Clicking makes the platform page current; its URL carries uType=admin and the same
    // underscore split of the name.
    main.radio(4)->click();
    auto *platform = qobject_cast<CHtmlDlgWnd *>(main.pages()->pageOf(main.radio(4)));
    QVERIFY(platform);
    QCOMPARE(platform->kind(), HtmlKind::Platform);
    QCOMPARE(main.pages()->currentWidget(), platform);
    QTRY_COMPARE_WITH_TIMEOUT(platform->view()->url().toEncoded(),
        hostPart() + QByteArray::fromStdString(kPlatformPath) + "?uName=admin&uPass=pw&uType=admin",
        kLoadTimeoutMs);
    QCOMPARE(countPath(*m_server, kPlatformPath), 2); // the probe and the page
}

// The platform's CSV exports: the user is asked where the file goes, and a
// cancelled question saves nothing.
void TestHtmlDlgWnd::downloadGoesWhereTheUserChooses()
{
    QVERIFY(m_server->start());
    // The CSV starts with a UTF-8 byte order mark and uses CRLF line ends. Comparing the saved
    // file to it byte for byte shows the download is stored unchanged.
    const std::string csv = "\xEF\xBB\xBF编号,车牌号\r\n1,京A12345\r\n";
    // Paths under /export/ answer as an attachment, which makes the view start a download. Every
    // other path gets a page holding a link to it.
    m_server->setHandler([csv](const FakeServer::Request &r) {
        FakeServer::Reply reply;
        if (r.path.rfind("/export/", 0) == 0) {
            reply.body = csv;
            reply.extraHeaders = "Content-Type: text/csv; charset=utf-8\r\n"
                                 "Content-Disposition: attachment; filename=\"vehicles.csv\"\r\n";
        } else {
            reply.body = "<html><body><a id=\"csv\" href=\"/export/vehicles.csv\">导出</a></body></html>";
        }
        return reply;
    });
    // boxes records each dialog title and answers the first file question with saved; the second
    // click checks what happens when no file is saved.
    MessageRecorder boxes;
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("车辆.csv"));
    boxes.answerFile(saved);
    const CurrentUser admin =
        makeUser(QStringLiteral("admin_pw"), QStringLiteral("系统管理员"), QStringLiteral("科长_调度"), -1);
    // CreatePage builds the platform page with no parent; the unique_ptr owns it.
    std::unique_ptr<QWidget> widget(web::CreatePage(HtmlKind::Platform, admin, nullptr));
    auto *page = qobject_cast<CHtmlDlgWnd *>(widget.get());
    QVERIFY(page);
    QSignalSpy loaded(page->view(), &QWebEngineView::loadFinished);
    page->show();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kLoadTimeoutMs);

    // runJavaScript clicks the link inside the page, so the download goes through the view's own
    // download handling.
    const auto click = [page] {
        page->view()->page()->runJavaScript(QStringLiteral("document.getElementById('csv').click()"));
    };
    click();
    QTRY_COMPARE_WITH_TIMEOUT(readFile(saved), QByteArray::fromStdString(csv), kLoadTimeoutMs);
    QCOMPARE(boxes.dialogs(), QStringList {QStringLiteral("保存文件")});

    // Removing the file first lets the last check tell a second save apart from the first one.
    QFile::remove(saved);
    click();
    // This waits for the second dialog rather than for a file: once the question has been asked
    // and the file still does not exist, that download wrote nothing.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.dialogs().size(), 2, kLoadTimeoutMs);
    QVERIFY(!QFile::exists(saved));
}

AUTOPOOL_WEB_TEST_MAIN(TestHtmlDlgWnd)
#include "tst_htmldlgwnd.moc"
