#pragma once

#include "HtmlKind.h"

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace web {

// Sends a page's view to its target.
using ShowTarget = std::function<void(const QUrl &target)>;

// What the program hands a web page. The page is only a view: the program,
// with its one request pool, works out where the page goes (the probe, the
// automatic-login URL, the offline page). Qt types and callbacks only, so the
// web-page library needs nothing of the program's own code.
struct PageSetup {
    HtmlKind kind = HtmlKind::Statistics;
    // Called once, shortly after the page is first shown. It may take seconds;
    // it answers later, on the UI thread, through show, and never once page
    // is gone.
    std::function<void(QObject *page, ShowTarget show)> findTarget;
    // Where a file the page offers for download goes (the platform's CSV
    // exports), asked of the user with the suggested name; empty: not saved.
    std::function<QString(const QString &suggestedName)> chooseDownloadPath;
};

} // namespace web
