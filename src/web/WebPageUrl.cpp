/*
 * Builds the automatic-login URLs of the web pages from the server address and the platform
 * account, and the form of a URL that the probe sends.
 */
#include "WebPageUrl.h"

#include "net/HttpPost.h"
#include "net/TextCodec.h"

namespace web {

namespace {

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so "a_b_c" becomes "a&uPass=b&uPass=c".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string AccountText(const std::string &superUser)
{
    return replaceAll(superUser, "_", "&uPass=");
}

std::string EncodedAccountText(const std::string &superUser)
{
    // Each piece on its own, so that "&", "#", "%" or "+" in a name or a
    // password stays inside its own query member.
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = superUser.find('_', from);
        // When no "_" is left, at is npos and substr takes the rest; a trailing "_" still adds
        // "&uPass=" and the encoding of an empty piece.
        out += net::PercentEncode(net::AnsiToUtf8(superUser.substr(from, at - from)));
        if (at == std::string::npos)
            return out;
        out += "&uPass=";
        from = at + 1;
    }
}

std::string PageUrl(HtmlKind kind, const std::string &serverIp, const std::string &superUser)
{
    const std::string account = EncodedAccountText(superUser);
    const std::string origin = net::Scheme() + "://" + serverIp + ":89";
    // Map, and any kind not named here, falls through to the AutomaticLogin page; every page uses
    // port 89 of serverIp.
    switch (kind) {
    case HtmlKind::Statistics:
        return origin + "/webstatic/jsp/login/loginx.jsp?uName=" + account + "&uType=kqz";
    case HtmlKind::Platform:
        return origin + "/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp?uName=" + account + "&uType=admin";
    case HtmlKind::Map: break;
    }
    return origin + "/dozuvozedu/trackweb/jsp/AutomaticLogin.jsp?uName=" + account + "&uType=100";
}

std::string ProbeTarget(const std::string &url)
{
    return replaceAll(url, " ", "%20");
}

} // namespace web
