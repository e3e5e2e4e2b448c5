#pragma once

#include "HtmlKind.h"
#include "PageSetup.h"
#include "ProbeUrl.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

class CurrentUser;

namespace net {
struct TransportSecurity;
}

namespace web {

inline constexpr char kProbeUserAgent[] = "QTRX";
inline constexpr int kProbeConnectSeconds = 5;

// Where a page goes: its URL when the probe reaches it, else the offline
// page, written to "index.html" in the first of dirs that takes it (the
// first one's path when none does). Blocks for the probe, so it belongs on a
// request worker.
QUrl ResolvePageTarget(
    HtmlKind kind, const std::string &url, const QStringList &dirs, int totalTimeoutSec = kProbeTotalSeconds);

// The web view's form of a page URL (the map page's account may hold
// characters that still need encoding on the wire).
QUrl ViewUrl(const std::string &url);

// Whether the web view may load despite a certificate it cannot verify: the
// one the transport's settings pin, or one of those in their certificate file.
std::function<bool(const QByteArray &der)> TrustedCertificates(const net::TransportSecurity &security);

// What the web view of kind is handed for user: its target is the
// automatic-login URL or the offline page, found on the request pool. The
// offline page goes to the first of offlineDirs that takes it (the paths
// layout's choice by default).
PageSetup PageSetupFor(HtmlKind kind, const CurrentUser &user);
PageSetup PageSetupFor(
    HtmlKind kind, const CurrentUser &user, const QStringList &offlineDirs, int probeTimeoutSec);

} // namespace web
