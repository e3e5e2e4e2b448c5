// A page destroyed while its request is in flight is never touched. Built
// with AddressSanitizer, so a late touch fails the test.
#include "FakeServer.h"
#include "net/ActionClient.h"
#include "net/HttpPost.h"
#include "net/RequestWorker.h"

#include <QtTest/QTest>

#include <atomic>

namespace {

// applied counts runs of the delayed step and reply keeps what the UI callback got; the tests read
// them only while the page is alive.
class Page : public QObject {
public:
    int applied = 0;
    std::string reply;
};

// Counts finished work functions across all tests; atomic because the test reads it while the work
// may run on another thread.
std::atomic<int> g_workDone {0};

} // namespace

class TestRequestWorker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void resultArrivesOnUiThreadAfterDelay();
    void pageGoneBeforeReply();
    void pageGoneBeforeDelayedApply();

private:
    void startLoad(Page *page, int delayMs);
    FakeServer m_server;
};

void TestRequestWorker::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

// The client is copied into the work function so it outlives this frame, while both callbacks hold
// a raw page pointer; the tests below delete the page before each may run.
void TestRequestWorker::startLoad(Page *page, int delayMs)
{
    const net::ActionClient client(net::MakeServiceUrl(m_server.host()), 1);
    net::RunRequest<std::string>(
        page,
        [client] {
            std::string r = client.post("empFindAll", client.body(Json::Value(Json::objectValue)));
            ++g_workDone;
            return r;
        },
        [page, delayMs](std::string reply) {
            Q_ASSERT(QThread::currentThread() == page->thread());
            page->reply = std::move(reply);
            net::ApplyAfter(page, delayMs, [page] { ++page->applied; });
        });
}

void TestRequestWorker::resultArrivesOnUiThreadAfterDelay()
{
    m_server.enqueue(R"({"backState":true})");
    Page page;
    startLoad(&page, 10);
    QTRY_COMPARE(page.applied, 1);
    QCOMPARE(page.reply, std::string(R"({"backState":true})"));
}

void TestRequestWorker::pageGoneBeforeReply()
{
    FakeServer::Reply slow;
    slow.delayMs = 300;
    slow.body = R"({"backState":true})";
    m_server.enqueue(slow);
    // The counter is global, so only the increase from here is checked.
    const int before = g_workDone;
    auto *page = new Page;
    startLoad(page, 10);
    // Waiting until the server holds the request makes the delete fall while the 300 ms reply is
    // pending.
    QTRY_COMPARE(m_server.requestCount() > 0, true);
    delete page;
    // The worker still finishes its request; nothing of the page is touched.
    QTRY_COMPARE(g_workDone.load(), before + 1);
    QTest::qWait(50);
}

void TestRequestWorker::pageGoneBeforeDelayedApply()
{
    m_server.enqueue(R"({"backState":true})");
    auto *page = new Page;
    startLoad(page, 200);
    // The UI callback sets reply, so deleting here falls before the 200 ms delayed step; the 300
    // ms wait outlasts it.
    QTRY_VERIFY(!page->reply.empty());
    delete page;
    QTest::qWait(300);
}

QTEST_GUILESS_MAIN(TestRequestWorker)
#include "tst_requestworker.moc"
