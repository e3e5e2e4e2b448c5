#include "WebPageLoad.h"

#include "OfflinePage.h"
#include "WebPageUrl.h"

#include <QDir>

namespace web {

QUrl ResolvePageTarget(HtmlKind kind, const std::string &url, const QStringList &dirs, int totalTimeoutSec)
{
    const int status = ProbeUrl(ProbeTarget(url), kProbeUserAgent, kProbeConnectSeconds, totalTimeoutSec);
    if (status != 404)
        return ViewUrl(url);
    for (const QString &dir : dirs) {
        // The cache directory may not exist yet; a directory we cannot make
        // simply fails the write below.
        QDir().mkpath(dir);
        if (WriteOfflinePage(kind, dir))
            return QUrl::fromLocalFile(OfflinePagePath(dir));
    }
    // Nowhere writable leaves whatever the path holds; the view shows that or
    // its own error page.
    return QUrl::fromLocalFile(OfflinePagePath(dirs.value(0)));
}

QUrl ViewUrl(const std::string &url)
{
    return QUrl(QString::fromStdString(url), QUrl::TolerantMode);
}

} // namespace web
