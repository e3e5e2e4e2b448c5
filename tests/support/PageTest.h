// The fixture of the page and form tests.
#pragma once

#include "ActionReplies.h"
#include "FakeServer.h"
#include "TestSupport.h"
#include "app/CurrentUser.h"

#include <QObject>

#include <memory>

// A test object whose test functions each start with the fake server
// forgetting what it saw, an empty reply table and no message box seen, and
// end once every request they sent is over. Derived tests add their own
// test functions as private slots, and their starting state in prepare().
class PageTest : public QObject {
    Q_OBJECT

protected:
    // Runs at the start of each test function, after the fresh start.
    virtual void prepare() { }
    // Runs at the end of each test function, before its requests are awaited.
    virtual void release() { }

    FakeServer m_server;
    std::unique_ptr<ActionReplies> m_replies;
    std::unique_ptr<MessageRecorder> m_boxes;
    CurrentUser m_user;

private slots:
    void initTestCase();
    void init();
    void cleanup();
};
