#include "WebPageLoad.h"

#include "OfflinePage.h"
#include "WebPageUrl.h"

namespace web {

QUrl ResolvePageTarget(HtmlKind kind, const std::string &url, const QString &programDir, int totalTimeoutSec)
{
    const int status = ProbeUrl(ProbeTarget(url), kProbeUserAgent, kProbeConnectSeconds, totalTimeoutSec);
    if (status != 404)
        return ViewUrl(url);
    // An unwritable directory leaves whatever the path holds; the view shows
    // that or its own error page.
    WriteOfflinePage(kind, programDir);
    return QUrl::fromLocalFile(OfflinePagePath(programDir));
}

QUrl ViewUrl(const std::string &url)
{
    return QUrl(QString::fromStdString(url), QUrl::TolerantMode);
}

} // namespace web
