#pragma once

#include "HtmlKind.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QObject;

namespace web {

// While a page shows the offline page it asks again this often by itself.
inline constexpr int kOfflineRetryMs = 30 * 1000;
// The statistics page's figures age: chosen again after this long, it loads
// afresh.
inline constexpr qint64 kStatisticsRefreshMs = 5 * 60 * 1000;

// Sends a page's view to its target.
using ShowTarget = std::function<void(const QUrl &target)>;

// What the program hands a web page. The page is only a view: the program,
// with its one request pool, works out where the page goes (the probe, the
// automatic-login URL, the offline page). Qt types and callbacks only, so the
// web-page library needs nothing of the program's own code.
struct PageSetup {
    HtmlKind kind = HtmlKind::Statistics;
    // Called shortly after the page is first shown, and again whenever the
    // page asks afresh (offline, or stale). It may take seconds; it answers
    // later, on the UI thread, through show, and never once page is gone. A
    // target that is a local file is the offline page.
    std::function<void(QObject *page, ShowTarget show)> findTarget;
    // Where a file the page offers for download goes (the platform's CSV
    // exports), asked of the user with the suggested name; empty: not saved.
    std::function<QString(const QString &suggestedName)> chooseDownloadPath;
    // Asked before a link the user clicked to another server opens in the
    // system browser (QDesktopServices); unset: such links open nothing.
    std::function<bool(const QUrl &url)> confirmOpenOutside;
    // Asked with the server certificate's DER bytes when the view cannot
    // verify it (a self-made certificate): true lets the page load. Unset:
    // such a page never loads.
    std::function<bool(const QByteArray &der)> acceptCertificate;
    // A steady clock in milliseconds; unset: the system's. Tests turn it.
    std::function<qint64()> now;
    int offlineRetryMs = kOfflineRetryMs;
    // Chosen again this long after it loaded, the page loads afresh; 0: never.
    qint64 refreshAfterMs = 0;
};

} // namespace web
