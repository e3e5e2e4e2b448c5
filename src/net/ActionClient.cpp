/*
 * Builds action URLs and request bodies, posts them through HttpExchange, and turns the result
 * into an ActionReply whose status and message follow a page's ActionTexts. The result is read in
 * two layers: the reply text decides Empty, Unreadable, NoMembers, Ok or Refused, then a failed
 * link replaces the message with its own text. The msg functions build texts that name the
 * server's host and port.
 */
#include "ActionClient.h"

#include "HttpPost.h"
#include "JsonRead.h"
#include "StyledJson.h"

namespace net {

namespace msg {
QString Unreachable(const QString &server)
{
    return QStringLiteral("无法连接服务器 %1，请检查服务器地址和网络。").arg(server);
}
QString Broken(const QString &server)
{
    return QStringLiteral("与服务器 %1 的连接中断，没有收到回复。").arg(server);
}
QString TooSlow(const QString &server, int seconds)
{
    return QStringLiteral("服务器 %1 响应太慢，%2 秒内没有回复。").arg(server).arg(seconds);
}
QString HttpRefused(const QString &server, long status)
{
    return QStringLiteral("服务器 %1 拒绝了请求（HTTP %2）。").arg(server).arg(status);
}
QString CertificateRejected(const QString &server)
{
    return QStringLiteral("服务器 %1 的证书未通过验证，连接已中止，未发送任何数据。"
                          "请核对 config.ini 中的 TlsPin 或 TlsCert，或联系管理员。")
        .arg(server);
}
QString TlsFailed(const QString &server)
{
    return QStringLiteral("无法与服务器 %1 建立加密连接，连接已中止，未发送任何数据。"
                          "请确认服务器已开启 TLS（HTTPS）。")
        .arg(server);
}
} // namespace msg

std::string MakeServiceUrl(const std::string &server)
{
    // The port and path are fixed; "###" marks where url() puts the action name.
    return Scheme() + "://" + server + ":89/bps/###";
}

ActionClient::ActionClient(std::string serviceUrl, int gpsid) :
    m_serviceUrl(std::move(serviceUrl)), m_gpsid(gpsid)
{
}

std::string ActionClient::url(const std::string &action) const
{
    std::string u = m_serviceUrl;
    // Every occurrence is replaced, and the search resumes after the inserted text, so an action
    // holding "###" is not expanded again. Example: ".../bps/###" with "login" gives
    // ".../bps/login".
    for (size_t at = u.find("###"); at != std::string::npos; at = u.find("###", at + action.size()))
        u.replace(at, 3, action);
    return u;
}

std::string ActionClient::body(Json::Value members, Gpsid gpsid) const
{
    // Omit sends members untouched; Add sets or overwrites their gpsid member.
    if (gpsid == Gpsid::Add)
        members["gpsid"] = m_gpsid;
    return WriteStyled(members);
}

std::string ActionClient::post(const std::string &action, const std::string &body) const
{
    return exchange(action, body).text;
}

HttpResult ActionClient::exchange(const std::string &action, const std::string &body) const
{
    return HttpExchange(url(action), body, kActionConnectTimeout, kActionHeaders, m_stallSeconds);
}

QString ActionClient::server() const
{
    // The template is "http://HOST:PORT/...".
    std::string rest = m_serviceUrl;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest.erase(0, scheme + 3);
    return QString::fromStdString(rest.substr(0, rest.find('/')));
}

ActionReply ActionClient::call(const std::string &action, Json::Value members, const ActionTexts &texts,
    ReplyForm form, Gpsid gpsid) const
{
    return interpret(exchange(action, body(std::move(members), gpsid)), texts, form);
}

std::optional<QString> ActionClient::linkMessage(const HttpResult &result, const ActionTexts &texts) const
{
    // quietLink silences every failure before any case is looked at.
    if (texts.quietLink)
        return std::nullopt;
    switch (result.failure) {
    case Failure::None:
    case Failure::BadUrl:
    // No link text for a success, a refused URL or an answer without body; interpret leaves those
    // to the text layer's message.
    case Failure::EmptyBody: return std::nullopt;
    case Failure::Unreachable: return texts.unreachable ? texts.unreachable : msg::Unreachable(server());
    case Failure::Broken: return msg::Broken(server());
    // Reports the stall limit, not the connect timeout.
    case Failure::TimedOut: return msg::TooSlow(server(), m_stallSeconds);
    case Failure::HttpStatus:
        // A page with no text for an empty reply stays silent for an HTTP status too, as
        // ActionTexts describes.
        if (!texts.empty)
            return std::nullopt;
        return msg::HttpRefused(server(), result.status);
    case Failure::Certificate: return msg::CertificateRejected(server());
    case Failure::Tls: return msg::TlsFailed(server());
    }
    return std::nullopt;
}

ActionReply ActionClient::interpret(const HttpResult &result, const ActionTexts &texts, ReplyForm form) const
{
    // The text layer runs first; on any failure the text is empty, so status is Empty and the
    // message is texts.empty.
    ActionReply r = interpret(result.text, texts, form);
    r.failure = result.failure;
    r.httpStatus = result.status;
    // A failed link says so, or nothing where the page keeps quiet about it.
    if (r.linkFailed() && result.failure != Failure::EmptyBody)
        r.message = linkMessage(result, texts);
    return r;
}

ActionReply ActionClient::interpret(const std::string &text, const ActionTexts &texts, ReplyForm form)
{
    ActionReply r;
    if (text.empty()) {
        r.status = ActionReply::Status::Empty;
        r.message = texts.empty;
        return r;
    }
    if (!json::Parse(text, r.root)) {
        r.status = ActionReply::Status::Unreadable;
        r.message = texts.unreadable;
        return r;
    }
    // A bare array without members, such as [], is always NoMembers; an envelope is NoMembers only
    // when the page asks for quiet.
    if (!json::HasMembers(r.root) && (texts.quietWhenNoMembers || form == ReplyForm::BareArray)) {
        r.status = ActionReply::Status::NoMembers;
        return r;
    }
    // A bare array with members is Ok without any backState check.
    if (form == ReplyForm::BareArray || json::Truth(r.root, "backState")) {
        r.status = ActionReply::Status::Ok;
        return r;
    }
    r.status = ActionReply::Status::Refused;
    // With showRefusal off, a refusal carries no message.
    if (texts.showRefusal)
        r.message = QString::fromStdString(json::Text(r.root, "result"));
    return r;
}

} // namespace net
