// What the administration page tests share: an administrator on the fake
// server, replies per action, and a way to let requests finish.
#pragma once

#include "FakeServer.h"
#include "app/CurrentUser.h"
#include "net/RequestWorker.h"

#include <json/value.h>

#include <QCoreApplication>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace admintest {

// 管理员, power -1, gpsid 12, chain 科长_处长_调度员, on the fake server.
inline CurrentUser MakeAdmin(const FakeServer &server, int power = -1, const char *flows = "科长_处长_调度员")
{
    CurrentUser user;
    user.SetServer(QString::fromStdString(server.host()));
    Json::Value login(Json::objectValue);
    login["name"] = "管理员";
    login["count"] = 1;
    login["power"] = power;
    login["mpoid"] = 1;
    login["poName"] = "系统管理员";
    login["flows"] = flows;
    login["gpsid"] = 12;
    user.FillFromLogin(login);
    return user;
}

// Answers each action from a table, also while the UI thread waits.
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
    void set(const std::string &action, const std::string &body, int delayMs = 0)
    {
        FakeServer::Reply r;
        r.body = body;
        r.delayMs = delayMs;
        std::lock_guard lock(m_state->mutex);
        m_state->replies["/bps/" + action] = r;
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, FakeServer::Reply> replies;
    };
    std::shared_ptr<State> m_state;
};

// The actions the server received, in order.
inline QStringList Actions(const FakeServer &server)
{
    QStringList actions;
    for (const FakeServer::Request &r : server.requests())
        actions << QString::fromStdString(r.path).remove(QStringLiteral("/bps/"));
    return actions;
}

// Lets every request in flight finish and its result be applied.
inline void Settle()
{
    for (int i = 0; i < 4; ++i) {
        net::RequestPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

} // namespace admintest
