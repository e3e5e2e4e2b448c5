// The one busy and failure presentation: a request still out after the delay
// shows it, over a list or on a button, and a failed link offers "重试"
// where sending again is safe.
#include "FakeServer.h"
#include "app/BusyIndicator.h"
#include "app/MessageBox.h"
#include "net/ActionClient.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

// Registers the two enums so they can be used as QTest data columns below.
Q_DECLARE_METATYPE(net::Failure)
Q_DECLARE_METATYPE(RetryWhen)

class TestBusyIndicator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void showsOverListWhileReplyIsHeld();
    void quickReplyShowsNothing();
    void buttonShowsItAndGetsItsCaptionBack();
    void retryOfferedWhereSendingAgainIsSafe_data();
    void retryOfferedWhereSendingAgainIsSafe();

private:
    // One fake server is shared by every test: initTestCase starts it once and cleanup resets it
    // after each test.
    FakeServer m_server;
};

void TestBusyIndicator::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

// Restores the default delay and removes the test message handler so that one test's settings
// never carry into the next.
void TestBusyIndicator::cleanup()
{
    m_server.reset();
    BusyIndicator::setDelayMs(BusyIndicator::kDefaultDelayMs);
    MessageBox::setHandler({});
}

// Requests that overlap keep it up until the last one is in.
void TestBusyIndicator::showsOverListWhileReplyIsHeld()
{
    // A zero delay lets the note show at the first chance the event loop gets, instead of after
    // the normal wait.
    BusyIndicator::setDelayMs(0);
    QTableView list;
    list.resize(400, 300);
    list.show();
    BusyIndicator *busy = BusyIndicator::of(&list);
    QCOMPARE(BusyIndicator::of(&list), busy);

    FakeServer::Reply held;
    held.body = R"({"backState":true})";
    // Each reply is held for 400 ms, so both requests are still out while the shown state is
    // checked.
    held.delayMs = 400;
    m_server.enqueue(held);
    m_server.enqueue(held);
    const net::ActionClient client(net::MakeServiceUrl(m_server.host()), 1);
    QStringList done;
    for (int i = 0; i < 2; ++i) {
        // Two overlapping runs: when the first reply arrives the second is still out, so the
        // indicator stays up; it goes only after the second one is done.
        busy->run<net::ActionReply>(
            &list, [client] { return client.call("empFindAll", Json::Value(Json::objectValue), {}); },
            [&done, busy](net::ActionReply reply) {
                QVERIFY(reply.ok());
                // Records the state at the moment each answer is handled, which is what the order
                // check below compares.
                done << (busy->isShown() ? QStringLiteral("shown") : QStringLiteral("gone"));
            });
    }
    QTRY_VERIFY(busy->isShown());
    auto *note = list.viewport()->findChild<QLabel *>(QStringLiteral("busyNote"));
    QVERIFY(note);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("正在加载，请稍候…"));
    // The note covers the whole viewport of the list, not just part of it.
    QCOMPARE(note->geometry(), list.viewport()->rect());
    QCOMPARE(list.cursor().shape(), Qt::BusyCursor);

    QTRY_COMPARE(done.size(), 2);
    // Trace: the first answer sees one request still pending and records "shown"; the second is
    // the last one in and records "gone".
    QCOMPARE(done, (QStringList {"shown", "gone"}));
    QVERIFY(!note->isVisible());
    QCOMPARE(list.cursor().shape(), Qt::ArrowCursor);
}

void TestBusyIndicator::quickReplyShowsNothing()
{
    // A 60 s delay means the reply is sure to come before the note could show, so no note label is
    // ever created.
    BusyIndicator::setDelayMs(60000);
    QTableView list;
    list.show();
    m_server.enqueue(R"({"backState":true})");
    const net::ActionClient client(net::MakeServiceUrl(m_server.host()), 1);
    bool done = false;
    BusyIndicator::of(&list)->run<net::ActionReply>(
        &list, [client] { return client.call("empFindAll", Json::Value(Json::objectValue), {}); },
        [&done](net::ActionReply) { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(!BusyIndicator::of(&list)->isBusy());
    QVERIFY(!list.viewport()->findChild<QLabel *>(QStringLiteral("busyNote")));
}

void TestBusyIndicator::buttonShowsItAndGetsItsCaptionBack()
{
    BusyIndicator::setDelayMs(0);
    QPushButton submit(QStringLiteral("提交"));
    submit.show();
    BusyIndicator *busy = BusyIndicator::of(&submit);
    // begin and end are called directly with no request; on a button the caption is swapped for
    // the waiting text rather than a label being laid over it.
    busy->begin();
    QTRY_COMPARE(submit.text(), QStringLiteral("请稍候…"));
    QCOMPARE(submit.cursor().shape(), Qt::BusyCursor);
    busy->end();
    QCOMPARE(submit.text(), QStringLiteral("提交"));
    QCOMPARE(submit.cursor().shape(), Qt::ArrowCursor);
    // end restores the caption that was there before and leaves no label child behind.
    QVERIFY(!submit.findChild<QLabel *>());
}

void TestBusyIndicator::retryOfferedWhereSendingAgainIsSafe_data()
{
    QTest::addColumn<net::Failure>("failure");
    QTest::addColumn<RetryWhen>("when");
    QTest::addColumn<bool>("offered");
    using F = net::Failure;
    // Loads only read data, so each link or transport failure offers a retry.
    QTest::newRow("load, unreachable") << F::Unreachable << RetryWhen::Load << true;
    QTest::newRow("load, too slow") << F::TimedOut << RetryWhen::Load << true;
    QTest::newRow("load, broken off") << F::Broken << RetryWhen::Load << true;
    QTest::newRow("load, HTTP status") << F::HttpStatus << RetryWhen::Load << true;
    QTest::newRow("load, empty") << F::EmptyBody << RetryWhen::Load << true;
    // None stands for a reply that came back but was unreadable or refused; sending it again would
    // not help, so only Ok is shown.
    QTest::newRow("load, unreadable or refused") << F::None << RetryWhen::Load << false;
    QTest::newRow("submit, unreachable") << F::Unreachable << RetryWhen::Submit << true;
    // It may have been stored: a second send could store it twice.
    QTest::newRow("submit, too slow") << F::TimedOut << RetryWhen::Submit << false;
    // The server answered with a status, so it may have acted on the request; a retry is not
    // offered for a submit.
    QTest::newRow("submit, HTTP status") << F::HttpStatus << RetryWhen::Submit << false;
    // Never turns the offer off even for a failure that could safely be sent again.
    QTest::newRow("never") << F::Unreachable << RetryWhen::Never << false;
}

void TestBusyIndicator::retryOfferedWhereSendingAgainIsSafe()
{
    QFETCH(net::Failure, failure);
    QFETCH(RetryWhen, when);
    QFETCH(bool, offered);
    net::ActionReply reply;
    reply.failure = failure;
    reply.message = QStringLiteral("无法连接服务器");
    QList<MessageBox::Buttons> shown;
    // The handler logs the buttons of each box and picks Retry whenever it is offered, so
    // ShowReplyMessage returns true exactly in the rows that offer it.
    MessageBox::setHandler([&shown](const QString &, MessageBox::Buttons buttons) {
        shown << buttons;
        return buttons == MessageBox::Buttons::RetryCancel ? MessageBox::Answer::Retry
                                                           : MessageBox::Answer::Ok;
    });
    QCOMPARE(ShowReplyMessage(reply, nullptr, when), offered);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(int(shown.front()), int(offered ? MessageBox::Buttons::RetryCancel : MessageBox::Buttons::Ok));

    // No text, no box.
    reply.message.reset();
    QVERIFY(!ShowReplyMessage(reply, nullptr, when));
    // The count is still 1: with no message the handler was never called.
    QCOMPARE(shown.size(), 1);
}

QTEST_MAIN(TestBusyIndicator)
#include "tst_busyindicator.moc"
