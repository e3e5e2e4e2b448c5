/*
 * Answers fake-server requests from a keyed table and reads back what the server recorded, per
 * action. The constructor installs a server handler that holds the shared State, so the table
 * stays alive while the server keeps that handler. set and setOther fill the table under its
 * mutex, and answer reads it from the server's worker threads. A lookup turns the path into an
 * action, tries the action-plus-TYPE key, then the bare action, then the fallback reply. The free
 * helpers build status replies, list received actions, filter bodies by key and format the error
 * texts a page shows.
 */
#include "ActionReplies.h"

#include "net/JsonRead.h"

#include <json/value.h>

namespace {

const std::string kPrefix = "/bps/";

// "/bps/NAME" is action NAME; any other path stands for itself.
std::string ActionOf(const std::string &path)
{
    // rfind at position 0 can only match at the start, so this is a prefix test: "/bps/busrule"
    // gives "busrule", "/other" stays "/other", and a query string stays part of the name.
    return path.rfind(kPrefix, 0) == 0 ? path.substr(kPrefix.size()) : path;
}

std::string TypeOf(const std::string &body)
{
    Json::Value root;
    net::json::Parse(body, root);
    // The body is parsed as JSON and its TYPE member is returned; the result is compared with the
    // part of a key after ':'.
    return net::json::Text(root, "TYPE");
}

} // namespace

ActionReplies::ActionReplies(FakeServer &server) : m_state(std::make_shared<State>())
{
    // The lambda captures its own shared_ptr by value, so State lives on while the server holds
    // the handler, even after this object is gone.
    server.setHandler([state = m_state](const FakeServer::Request &req) { return answer(*state, req); });
}

FakeServer::Reply ActionReplies::answer(State &state, const FakeServer::Request &request)
{
    const std::string action = ActionOf(request.path);
    std::lock_guard lock(state.mutex);
    // Keys are sorted, so lower_bound on "action:" lands on the first typed key of this action if
    // there is one, and the body is parsed only then. With keys "busrule" and "busrule:FindRule",
    // a body of TYPE FindRule gets the typed reply, while any other TYPE falls back to "busrule".
    const auto typed = state.replies.lower_bound(action + ':');
    if (typed != state.replies.end() && typed->first.rfind(action + ':', 0) == 0) {
        const auto it = state.replies.find(action + ':' + TypeOf(request.body));
        if (it != state.replies.end())
            return it->second;
    }
    const auto it = state.replies.find(action);
    // Without a match the setOther reply is used, by default status 200 with an empty body.
    return it == state.replies.end() ? state.other : it->second;
}

void ActionReplies::set(const std::string &key, FakeServer::Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    // Replaces any reply already set under the same key.
    m_state->replies[key] = std::move(reply);
}

void ActionReplies::set(const std::string &key, const std::string &body, int delayMs)
{
    FakeServer::Reply reply;
    reply.body = body;
    reply.delayMs = delayMs;
    set(key, std::move(reply));
}

void ActionReplies::set(const std::map<std::string, std::string> &bodies)
{
    for (const auto &[key, body] : bodies)
        set(key, body);
}

void ActionReplies::setOther(const std::string &body)
{
    std::lock_guard lock(m_state->mutex);
    // Only the body changes; the status and the other fields of the fallback reply stay as they
    // are.
    m_state->other.body = body;
}

FakeServer::Reply WithStatus(int status, std::string body)
{
    FakeServer::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

QStringList Actions(const FakeServer &server)
{
    QStringList actions;
    for (const FakeServer::Request &r : server.requests())
        actions << QString::fromStdString(ActionOf(r.path));
    return actions;
}

std::vector<std::string> Bodies(const FakeServer &server, const std::string &key)
{
    const auto colon = key.find(':');
    std::vector<std::string> out;
    // requestsFor matches "/bps/" plus the part before ':' (the whole key when there is no colon);
    // with a colon, only bodies whose TYPE equals the part after it are kept.
    for (const auto &req : server.requestsFor(key.substr(0, colon))) {
        if (colon == std::string::npos || TypeOf(req.body) == key.substr(colon + 1))
            out.push_back(req.body);
    }
    return out;
}

QString RefusedText(const FakeServer &server, int status)
{
    // Host, port and status are filled into a fixed message, for comparing with what a page shows.
    return QStringLiteral("服务器 %1:%2 拒绝了请求（HTTP %3）。")
        .arg(QString::fromStdString(server.host()))
        .arg(server.port())
        .arg(status);
}

QString UnreachableText(const FakeServer &server)
{
    return QStringLiteral("无法连接服务器 %1:%2，请检查服务器地址和网络。")
        .arg(QString::fromStdString(server.host()))
        .arg(server.port());
}
