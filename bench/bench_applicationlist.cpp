// Loading 10,000 applications: the "empFindAll" reply read into the cache and
// shown in the list, beside what JsonCpp alone needs to parse the same text.
// Run: build/bench/bench_applicationlist [-iterations N]
#include "FakeServer.h"
#include "TestSupport.h"
#include "app/CurrentUser.h"
#include "net/ActionClient.h"
#include "net/HttpPost.h"
#include "net/JsonRead.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/ApplicationRecords.h"
#include "workflow/CMyListMenuWnd.h"

#include <json/reader.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kApplications = 10000;

// CPU time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::string replyText()
{
    static const char *const states[] = {"待审批", "审批中", "已调度", "已还车"};
    static const char *const causes[] = {"市政府开会", "接待来访客人", "下乡检查工作", "机场接人"};
    std::string s = R"({"backState":true,"result":"查询成功","emp":[)";
    char buf[1024];
    for (int i = 0; i < kApplications; ++i) {
        const long long start = 1420070400000LL + i * 3600000LL;
        std::snprintf(buf, sizeof buf,
            R"(%s{"appid":%d,"mpoid":9,"appUser":"王五","appstate":%d,"appstateName":"%s",)"
            R"("appDate":"2015-01-01 09:30:00","appCause":"%s","appdisMentName":"办公室",)"
            R"("appcarTypeName":"轿车","appdestinationName":"市政府","appstartDate":"%lld",)"
            R"("appendDate":"%lld","appstartMileage":"12000","appendMileage":"12088",)"
            R"("appAccomUser":"李四、赵六","appotherDesc":"带会议材料"})",
            i ? "," : "", i + 1, i % 4, states[i % 4], causes[i % 4], start, start + 7200000LL);
        s += buf;
    }
    s += "]}";
    return s;
}

} // namespace

class BenchApplicationList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonCppParseOnly();
    void readReplyIntoCache();
    void showCacheInList();
    void wholeLoadThroughServer();

private:
    std::string m_text;
    FakeServer m_server;
    CurrentUser m_user;
};

void BenchApplicationList::initTestCase()
{
    net::InitTransport();
    m_text = replyText();
    std::printf("reply: %d applications, %zu bytes\n", kApplications, m_text.size());
    QVERIFY(m_server.start());
    Json::Value login;
    login["mpoid"] = 9;
    login["gpsid"] = 12;
    m_user.FillFromLogin(login);
    m_user.SetServer(QString::fromStdString(m_server.host()));
}

// The floor: JsonCpp reading the text into a value tree.
void BenchApplicationList::jsonCppParseOnly()
{
    QBENCHMARK
    {
        Json::Reader reader(Json::Features::all());
        Json::Value root;
        QVERIFY(reader.parse(m_text, root, false));
    }
}

// The worker's part: the reply read by the action rules and its "emp" array
// turned into the record cache.
void BenchApplicationList::readReplyIntoCache()
{
    net::ActionTexts texts;
    texts.empty = net::msg::FetchFailedFull;
    ApplicationList records;
    QBENCHMARK
    {
        const net::ActionReply reply = net::ActionClient::interpret(m_text, texts, net::ReplyForm::Envelope);
        records = ReadApplicationRecords(net::json::Member(reply.root, "emp"));
    }
    QCOMPARE(records.size(), kApplications);
}

// The UI thread's part: the cache handed to the list and the list painted.
void BenchApplicationList::showCacheInList()
{
    net::ActionTexts texts;
    const net::ActionReply reply = net::ActionClient::interpret(m_text, texts, net::ReplyForm::Envelope);
    const ApplicationList records = ReadApplicationRecords(net::json::Member(reply.root, "emp"));
    ApplicationListModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QBENCHMARK
    {
        model.setRecords(records);
        view.repaint();
    }
    QCOMPARE(model.rowCount(), kApplications);
}

// From the tab click to the rows on screen, through HTTP. Also reports what
// the UI thread spent per load, and the longest time it went without handling
// its events, beside the same measure while nothing loads.
void BenchApplicationList::wholeLoadThroughServer()
{
    m_server.setHandler([this](const FakeServer::Request &) {
        FakeServer::Reply r;
        r.body = m_text;
        return r;
    });
    CMyListMenuWnd page(m_user);
    QSignalSpy finished(&page, &CMyListMenuWnd::loadFinished);
    page.resize(900, 600);
    page.show();
    QVERIFY(finished.wait(30000));
    auto *view = page.findChild<QTableView *>(QStringLiteral("IDC_LSTCTRL_MLM_LIST"));

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    qint64 resetStart = 0;
    qint64 longestReset = 0;
    connect(view->model(), &QAbstractItemModel::modelAboutToBeReset, this,
        [&] { resetStart = clock.nsecsElapsed(); });
    connect(view->model(), &QAbstractItemModel::modelReset, this,
        [&] { longestReset = std::max(longestReset, clock.nsecsElapsed() - resetStart); });

    QElapsedTimer loading;
    loading.start();
    last = clock.nsecsElapsed();
    tick.start();
    int loads = 0;
    const double cpuBefore = threadCpuMs();
    QBENCHMARK
    {
        ++loads;
        finished.clear();
        page.SetListMode(ListMode::Applications);
        QVERIFY(finished.wait(30000));
        view->repaint();
    }
    tick.stop();
    const double uiCpuPerLoad = (threadCpuMs() - cpuBefore) / loads;
    const qint64 loadingLongest = longest;
    QCOMPARE(view->model()->rowCount(), kApplications);

    longest = 0;
    last = clock.nsecsElapsed();
    tick.start();
    QTest::qWait(int(loading.elapsed()));
    tick.stop();

    std::printf("UI thread per load: %.1f ms of CPU, of which %.1f ms swapping the cache into the list; "
                "longest pause in its event handling: %.1f ms while loading, %.1f ms while idle\n",
        uiCpuPerLoad, double(longestReset) / 1e6, double(loadingLongest) / 1e6, double(longest) / 1e6);
}

QTEST_MAIN(BenchApplicationList)
#include "bench_applicationlist.moc"
