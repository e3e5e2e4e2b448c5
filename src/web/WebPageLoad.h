#pragma once

#include "HtmlKind.h"
#include "ProbeUrl.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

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

} // namespace web
