#pragma once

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
// With TLS on: the server's certificate failed its check, or no TLS link came about.
inline QString CertificateRejected(const QString &server)
{
    return QStringLiteral("服务器 %1 的证书未通过验证，连接已中止，未发送任何数据。"
                          "请核对 config.ini 中的 TlsPin 或 TlsCert，或联系管理员。")
        .arg(server);
}
inline QString TlsFailed(const QString &server)
{
    return QStringLiteral("无法与服务器 %1 建立加密连接，连接已中止，未发送任何数据。"
                          "请确认服务器已开启 TLS（HTTPS）。")
        .arg(server);
}
} // namespace msg

// What a page shows for each way a call can fail. An unset text shows nothing.
struct ActionTexts {
    std::optional<QString> empty = msg::FetchFailed;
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

    bool ok() const { return status == Status::Ok; }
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

    ActionReply call(const std::string &action, Json::Value members, const ActionTexts &texts,
        ReplyForm form = ReplyForm::Envelope, Gpsid gpsid = Gpsid::Add) const;

    // Reads a reply text by the same rules, without posting.
    static ActionReply interpret(const std::string &text, const ActionTexts &texts, ReplyForm form);

    int gpsid() const { return m_gpsid; }
    const std::string &serviceUrl() const { return m_serviceUrl; }

private:
    std::string m_serviceUrl;
    int m_gpsid = 0;
};

// The service template for a server address, as typed, in the scheme the
// transport's settings give (see HttpPost.h).
std::string MakeServiceUrl(const std::string &server);

// The host a URL names ("10.0.0.5" of "https://10.0.0.5:89/bps/x").
std::string HostOf(const std::string &url);

} // namespace net
