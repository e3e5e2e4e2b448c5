// Replies per action on the fake server, and what reached it per action.
#pragma once

#include "FakeServer.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Answers each action from a table, also while the UI thread waits (the
// fake server asks from its own threads). A key is an action name, or an
// action, ':' and the TYPE member of its body ("busrule:FindRule"), which
// wins over the action's own key.
class ActionReplies {
public:
    explicit ActionReplies(FakeServer &server);

    void set(const std::string &key, FakeServer::Reply reply);
    void set(const std::string &key, const std::string &body, int delayMs = 0);
    // Several keys with their bodies at once.
    void set(const std::map<std::string, std::string> &bodies);
    // The body of the reply to an action the table does not name; else the
    // reply is empty.
    void setOther(const std::string &body);

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, FakeServer::Reply> replies;
        FakeServer::Reply other;
    };
    static FakeServer::Reply answer(State &state, const FakeServer::Request &request);

    std::shared_ptr<State> m_state;
};

// A reply of status with body.
FakeServer::Reply WithStatus(int status, std::string body);

// The actions the server received, in order.
QStringList Actions(const FakeServer &server);

// The bodies the server received under a key as ActionReplies reads it.
std::vector<std::string> Bodies(const FakeServer &server, const std::string &key);

// What a page says when the server answers with status (outside 200-299).
QString RefusedText(const FakeServer &server, int status);
// What a page says when nothing listens at the server's address.
QString UnreachableText(const FakeServer &server);
