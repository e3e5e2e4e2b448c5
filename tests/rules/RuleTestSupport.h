// What the rule page tests share: replies per action (and per "busrule"
// TYPE), the administrator on the fake server and finding inputs the way a
// screen reader does.
#pragma once

#include "FakeServer.h"
#include "app/CurrentUser.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"

#include <QApplication>
#include <QtTest/QTest>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ruletest {

// 管理员, power -1, gpsid 12, on the fake server.
inline CurrentUser MakeAdmin(const FakeServer &server)
{
    CurrentUser user;
    user.SetServer(QString::fromStdString(server.host()));
    Json::Value login(Json::objectValue);
    login["name"] = "管理员";
    login["count"] = 1;
    login["power"] = -1;
    login["mpoid"] = 1;
    login["gpsid"] = 12;
    user.FillFromLogin(login);
    return user;
}

// Answers by key: the action name, or "busrule:" and the TYPE.
class Replies {
public:
    explicit Replies(FakeServer &server) : m_state(std::make_shared<State>())
    {
        server.setHandler([state = m_state](const FakeServer::Request &req) {
            std::string key = req.path.substr(req.path.rfind('/') + 1);
            if (key == "busrule") {
                Json::Value body;
                net::json::Parse(req.body, body);
                key += ":" + net::json::Text(body, "TYPE");
            }
            std::lock_guard lock(state->mutex);
            const auto it = state->replies.find(key);
            return it == state->replies.end() ? FakeServer::Reply {} : it->second;
        });
    }
    void set(const std::string &key, const std::string &body, int status = 200, int delayMs = 0)
    {
        FakeServer::Reply r;
        r.body = body;
        r.status = status;
        r.delayMs = delayMs;
        std::lock_guard lock(m_state->mutex);
        m_state->replies[key] = r;
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, FakeServer::Reply> replies;
    };
    std::shared_ptr<State> m_state;
};

// The bodies of one "busrule" TYPE, or of an action.
inline std::vector<std::string> Bodies(const FakeServer &server, const std::string &key)
{
    const auto colon = key.find(':');
    const std::string action = key.substr(0, colon);
    std::vector<std::string> out;
    for (const auto &req : server.requestsFor(action)) {
        Json::Value body;
        net::json::Parse(req.body, body);
        if (colon == std::string::npos || net::json::Text(body, "TYPE") == key.substr(colon + 1))
            out.push_back(req.body);
    }
    return out;
}

// The input a screen reader announces with caption; fails loudly if none.
template <typename T> T *Input(const QWidget *root, const QString &caption)
{
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == caption)
            return w;
    qFatal("no input named %s", qPrintable(caption));
    return nullptr;
}

// Lets every request worker finish and its result reach the UI thread.
inline void Settle()
{
    net::RequestPool()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace ruletest
