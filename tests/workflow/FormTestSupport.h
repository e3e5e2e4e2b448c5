// What the form tests share: a logged-in user on the fake server, replies
// per action, the submit failure rows and a driver for modal runs.
#pragma once

#include "FakeServer.h"
#include "app/CurrentUser.h"
#include "net/JsonRead.h"
#include "workflow/ApplicationRecord.h"

#include <json/value.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace formtest {

// 张三, position 调度员, power 3, mpoid 17, gpsid 12, on the fake server.
inline CurrentUser MakeUser(const FakeServer &server, const QString &name = QStringLiteral("张三"))
{
    CurrentUser user;
    user.SetServer(QString::fromStdString(server.host()));
    Json::Value login(Json::objectValue);
    login["name"] = name.toStdString();
    login["count"] = 1;
    login["power"] = 3;
    login["mpoid"] = 17;
    login["poName"] = "调度员";
    login["flows"] = "科长_处长_调度员";
    login["gpsid"] = 12;
    user.FillFromLogin(login);
    return user;
}

// An application as the list page hands it to a form.
inline ApplicationRecord MakeRecord()
{
    ApplicationRecord r;
    r.appid = 41;
    r.mpoid = 9;
    r.appUser = QStringLiteral("王五");
    r.appstate = 0;
    r.appstateName = QStringLiteral("待审批");
    r.appDate = QStringLiteral("2015-01-01 09:30:00");
    r.appCause = QStringLiteral("开会");
    r.appdisMentName = QStringLiteral("财务科");
    r.appcarTypeName = QStringLiteral("商务车");
    r.appdestinationName = QStringLiteral("机场");
    r.appstartDate = 1420070400; // 2015-01-01 08:00:00 here
    r.appendDate = 1420084800;
    r.appstartMileage = QStringLiteral("1200");
    r.appendMileage = QStringLiteral("1288");
    r.appAccomUser = QStringLiteral("李四");
    r.appotherDesc = QStringLiteral("带材料");
    return r;
}

// Answers each action from a table; the fake server asks from its threads.
class ActionReplies {
public:
    explicit ActionReplies(FakeServer &server) : m_state(std::make_shared<State>())
    {
        server.setHandler([state = m_state](const FakeServer::Request &req) {
            std::lock_guard lock(state->mutex);
            const auto it = state->replies.find(req.path);
            return it == state->replies.end() ? FakeServer::Reply {} : it->second;
        });
    }
    void set(const std::string &action, FakeServer::Reply reply)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->replies["/bps/" + action] = std::move(reply);
    }
    void set(const std::string &action, const std::string &body, int delayMs = 0)
    {
        FakeServer::Reply r;
        r.body = body;
        r.delayMs = delayMs;
        set(action, r);
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, FakeServer::Reply> replies;
    };
    std::shared_ptr<State> m_state;
};

// The expected body with "@CLOCK@" replaced by the clock member the server
// received, after checking that member was taken between from and to.
inline std::string WithClock(
    std::string expected, const std::string &received, const char *member, int from, int to, bool *inRange)
{
    Json::Value root;
    const bool parsed = net::json::Parse(received, root);
    const Json::Value &clock = net::json::Member(root, member);
    const int sent = net::json::Int(clock);
    *inRange = parsed && clock.isInt() && sent >= from && sent <= to;
    const size_t at = expected.find("@CLOCK@");
    if (at != std::string::npos)
        expected.replace(at, 7, std::to_string(sent));
    return expected;
}

// Rows shared by the three forms: how a submit reply can fail, and the box
// the user then reads (none for a reply without members).
inline void AddSubmitFailureRows()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("box");
    QTest::newRow("empty reply") << 200 << QByteArray() << true << QStringLiteral("获取数据失败!");
    QTest::newRow("server error") << 500 << QByteArray(R"({"backState":true})") << true
                                  << QStringLiteral("获取数据失败!");
    QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << true
                              << QStringLiteral("接受服务器数据格式错误!");
    QTest::newRow("no members") << 200 << QByteArray("{}") << false << QString();
    QTest::newRow("refused") << 200 << QByteArray(R"({"backState":false,"result":"该申请已被处理"})") << true
                             << QStringLiteral("该申请已被处理");
    QTest::newRow("refused without text") << 200 << QByteArray(R"({"backState":false})") << true << QString();
}

inline FakeServer::Reply ReplyFromRow(int status, const QByteArray &body)
{
    FakeServer::Reply r;
    r.status = status;
    r.body = body.toStdString();
    return r;
}

// Drives the modal dialog named name once it is up: step runs every few
// milliseconds until it returns true. A dialog still open after the guard
// time is closed, so that a failing test ends instead of hanging.
class ModalDriver {
public:
    using Step = std::function<bool(QDialog *)>;
    ModalDriver(const char *name, Step step) : m_name(QString::fromLatin1(name)), m_step(std::move(step))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    bool sawDialog() const { return m_saw; }
    bool timedOut() const { return m_timedOut; }

private:
    void tick()
    {
        QDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == m_name && w->isVisible())
                dialog = qobject_cast<QDialog *>(w);
        if (!dialog)
            return;
        m_saw = true;
        if (++m_ticks > 2000) {
            m_timedOut = true;
            m_timer.stop();
            dialog->reject();
            return;
        }
        if (m_step(dialog))
            m_timer.stop();
    }

    QString m_name;
    Step m_step;
    QTimer m_timer;
    bool m_saw = false;
    bool m_timedOut = false;
    int m_ticks = 0;
};

} // namespace formtest
