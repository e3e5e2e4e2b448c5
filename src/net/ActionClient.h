#pragma once

#include "HttpPost.h"

#include <json/value.h>

#include <QString>

#include <optional>
#include <string>

namespace net {

// Fixed texts of the server link; the pages pick the ones their forms use.
namespace msg {
inline const QString ConnectFailed = QStringLiteral("连接服务器失败！");
inline const QString BadFormat = QStringLiteral("接受服务器数据格式错误!");
inline const QString FetchFailed = QStringLiteral("获取数据失败!");
inline const QString FetchFailedFull = QStringLiteral("获取数据失败！");
inline const QString NetworkErrorFull = QStringLiteral("网络异常！");
inline const QString NetworkError = QStringLiteral("网络异常!");
inline const QString AddConnectFailed = QStringLiteral("添加失败,链接服务器失败！");

// Failures of the link itself; %1 is the server's "host:port".
QString Unreachable(const QString &server);
QString Broken(const QString &server);
QString TooSlow(const QString &server, int seconds);
QString HttpRefused(const QString &server, long status);
// With TLS on: the server's certificate failed its check, or no TLS link came about.
QString CertificateRejected(const QString &server);
QString TlsFailed(const QString &server);
} // namespace msg

// What a page shows for each way a call can fail. An unset text shows nothing.
// Failures of the link (server not reachable, broken off, too slow, refusing
// with an HTTP status) get their own text naming the server; "empty" is then
// only for a server that answered with nothing. A page that shows nothing for
// an empty reply shows nothing for an HTTP status either: that is how a server
// without the action answers.
struct ActionTexts {
    std::optional<QString> empty = msg::FetchFailed;
    // In place of the text naming the server, when the server is not reachable.
    std::optional<QString> unreachable;
    // Nothing at all for a failed link (background checks with nobody to tell).
    bool quietLink = false;
    std::optional<QString> unreadable = msg::BadFormat;
    bool showRefusal = true; // "backState" false: show the reply's "result"
    // Most pages stop quietly on a reply without members; the others read it
    // as a refusal.
    bool quietWhenNoMembers = true;
};

enum class ReplyForm {
    Envelope, // {"backState": …, "result": …}
    BareArray // the data itself, no envelope
};

enum class Gpsid { Add, Omit };

struct ActionReply {
    enum class Status { Ok, Empty, Unreadable, NoMembers, Refused };
    Status status = Status::Empty;
    Json::Value root;
    // The box the user must see, if any, in the order the call met them.
    std::optional<QString> message;
    // Why the reply is empty, when it is.
    Failure failure = Failure::None;
    long httpStatus = 0;

    bool ok() const { return status == Status::Ok; }
    // The request never reached the server: sending it again is always safe.
    bool neverSent() const
    {
        return failure == Failure::BadUrl || failure == Failure::Unreachable ||
            failure == Failure::Certificate || failure == Failure::Tls;
    }
    // The link failed or the server answered nothing: another try may succeed.
    bool linkFailed() const { return failure != Failure::None && failure != Failure::BadUrl; }
};

// One action call: URL from the service template, body in the styled layout
// with "gpsid", the reply envelope read by the page's rules. A value type,
// copied into workers; it touches no widget.
class ActionClient {
public:
    ActionClient() = default;
    ActionClient(std::string serviceUrl, int gpsid);

    std::string url(const std::string &action) const;
    std::string body(Json::Value members, Gpsid gpsid = Gpsid::Add) const;

    // Raw exchange: the reply text, empty on any failure.
    std::string post(const std::string &action, const std::string &body) const;
    // The same, saying which failure it was.
    HttpResult exchange(const std::string &action, const std::string &body) const;

    ActionReply call(const std::string &action, Json::Value members, const ActionTexts &texts,
        ReplyForm form = ReplyForm::Envelope, Gpsid gpsid = Gpsid::Add) const;

    // Reads a reply text by the same rules, without posting.
    static ActionReply interpret(const std::string &text, const ActionTexts &texts, ReplyForm form);
    // Reads an exchange's result: a failed link gets its own text.
    ActionReply interpret(const HttpResult &result, const ActionTexts &texts, ReplyForm form) const;
    // The text a failed link shows, naming this client's server; none for
    // a success or a server that answered.
    std::optional<QString> linkMessage(const HttpResult &result, const ActionTexts &texts) const;

    int gpsid() const { return m_gpsid; }
    const std::string &serviceUrl() const { return m_serviceUrl; }
    // "host:port" of the server.
    QString server() const;

    // How long a connected server may stay silent (tests shorten it).
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }

private:
    std::string m_serviceUrl;
    int m_gpsid = 0;
    int m_stallSeconds = kStallSeconds;
};

// The service template for a server address, as typed, in the scheme the
// transport's settings give (see HttpPost.h).
std::string MakeServiceUrl(const std::string &server);

} // namespace net
