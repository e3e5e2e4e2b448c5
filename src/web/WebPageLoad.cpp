#include "WebPageLoad.h"

#include "OfflinePage.h"
#include "WebPageUrl.h"
#include "app/AppPaths.h"
#include "app/CurrentUser.h"
#include "net/RequestWorker.h"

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

PageSetup PageSetupFor(HtmlKind kind, const CurrentUser &user)
{
    return PageSetupFor(kind, user, AppPaths::Current().offlinePageDirs, kProbeTotalSeconds);
}

PageSetup PageSetupFor(
    HtmlKind kind, const CurrentUser &user, const QStringList &offlineDirs, int probeTimeoutSec)
{
    // The user's address and account do not change after the login.
    const std::string url = PageUrl(kind, user.serverIp().toStdString(), user.superUser().toStdString());
    PageSetup setup;
    setup.kind = kind;
    if (kind == HtmlKind::Statistics)
        setup.refreshAfterMs = kStatisticsRefreshMs;
    setup.findTarget = [kind, url, offlineDirs, probeTimeoutSec](QObject *page, ShowTarget show) {
        // The probe may take seconds; the window keeps answering meanwhile.
        net::RunRequest<QUrl>(
            page,
            [kind, url, offlineDirs, probeTimeoutSec] {
                return ResolvePageTarget(kind, url, offlineDirs, probeTimeoutSec);
            },
            [show = std::move(show)](QUrl target) { show(target); });
    };
    return setup;
}

} // namespace web
