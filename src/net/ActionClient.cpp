#include "ActionClient.h"

#include "HttpPost.h"
#include "JsonRead.h"
#include "StyledJson.h"

namespace net {

std::string MakeServiceUrl(const std::string &server)
{
    return Scheme() + "://" + server + ":89/bps/###";
}

std::string HostOf(const std::string &url)
{
    const size_t start = url.find("://");
    if (start == std::string::npos)
        return {};
    return url.substr(start + 3, url.find_first_of(":/", start + 3) - start - 3);
}

ActionClient::ActionClient(std::string serviceUrl, int gpsid) :
    m_serviceUrl(std::move(serviceUrl)), m_gpsid(gpsid)
{
}

std::string ActionClient::url(const std::string &action) const
{
    std::string u = m_serviceUrl;
    for (size_t at = u.find("###"); at != std::string::npos; at = u.find("###", at + action.size()))
        u.replace(at, 3, action);
    return u;
}

std::string ActionClient::body(Json::Value members, Gpsid gpsid) const
{
    if (gpsid == Gpsid::Add)
        members["gpsid"] = m_gpsid;
    return WriteStyled(members);
}

std::string ActionClient::post(const std::string &action, const std::string &body) const
{
    return HttpPost(url(action), body, kActionConnectTimeout, kActionHeaders);
}

ActionReply ActionClient::call(const std::string &action, Json::Value members, const ActionTexts &texts,
    ReplyForm form, Gpsid gpsid) const
{
    ActionReply r = interpret(post(action, body(std::move(members), gpsid)), texts, form);
    // A failed TLS check is told as such wherever a failed link would be told.
    if (r.status == ActionReply::Status::Empty && texts.empty) {
        const QString server = QString::fromStdString(HostOf(m_serviceUrl));
        if (LastFailure() == Failure::Certificate)
            r.message = msg::CertificateRejected(server);
        else if (LastFailure() == Failure::Tls)
            r.message = msg::TlsFailed(server);
    }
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
    if (!json::HasMembers(r.root) && (texts.quietWhenNoMembers || form == ReplyForm::BareArray)) {
        r.status = ActionReply::Status::NoMembers;
        return r;
    }
    if (form == ReplyForm::BareArray || json::Truth(r.root, "backState")) {
        r.status = ActionReply::Status::Ok;
        return r;
    }
    r.status = ActionReply::Status::Refused;
    if (texts.showRefusal)
        r.message = QString::fromStdString(json::Text(r.root, "result"));
    return r;
}

} // namespace net
