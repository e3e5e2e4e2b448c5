#include "WebPageLoad.h"

#include "OfflinePage.h"
#include "WebPageUrl.h"
#include "app/AppPaths.h"
#include "app/CurrentUser.h"
#include "net/RequestWorker.h"

#include "net/HttpPost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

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

std::function<bool(const QByteArray &der)> TrustedCertificates(const net::TransportSecurity &security)
{
    // The SHA-256 digests of the certificates trusted besides the system's
    // authorities: the pin, or else those in the certificate file.
    QSet<QByteArray> digests;
    if (!security.pinSha256.empty()) {
        QByteArray hex = QByteArray::fromStdString(security.pinSha256);
        hex.replace(':', "").replace(' ', "");
        digests.insert(QByteArray::fromHex(hex.toLower()));
    } else if (!security.caFile.empty()) {
        QFile file(QString::fromStdString(security.caFile));
        if (file.open(QIODevice::ReadOnly)) {
            static const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
            const QByteArray pem = file.read(1 << 20);
            for (qsizetype at = pem.indexOf(begin); at >= 0; at = pem.indexOf(begin, at + 1)) {
                const qsizetype stop = pem.indexOf(end, at);
                if (stop < 0)
                    break;
                const QByteArray base64 = pem.mid(at + begin.size(), stop - at - begin.size()).simplified();
                digests.insert(QCryptographicHash::hash(
                    QByteArray::fromBase64(QByteArray(base64).replace(' ', "")), QCryptographicHash::Sha256));
            }
        }
    }
    digests.remove(QByteArray());
    return [digests](const QByteArray &der) {
        return digests.contains(QCryptographicHash::hash(der, QCryptographicHash::Sha256));
    };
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
    setup.acceptCertificate = TrustedCertificates(net::CurrentTransportSecurity());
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
