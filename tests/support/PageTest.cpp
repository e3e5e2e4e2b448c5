/*
 * Starts the transport and the fake server once for the test object, then gives every test a reset
 * server, a fresh reply table, recorder and user before prepare.
 */
#include "PageTest.h"

#include "net/HttpPost.h"

#include <QtTest/QTest>

void PageTest::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

void PageTest::init()
{
    m_server.reset();
    m_replies = std::make_unique<ActionReplies>(m_server);
    m_boxes = std::make_unique<MessageRecorder>();
    m_user = CurrentUser();
    prepare();
}

void PageTest::cleanup()
{
    release();
    Settle();
    m_boxes.reset();
}
