#pragma once

#include "HtmlKind.h"

#include <QString>

#include <string>

namespace web {

// What the offline page says, in the program's text.
QString OfflineText();

// The file's bytes: a page in the program's style that names the page, says
// what happened and that it retries. The map page's head declares GB2312, so
// its text is written in GBK; the others are written in UTF-8.
std::string OfflinePage(HtmlKind kind);

// "index.html" in dir, as an absolute path.
QString OfflinePagePath(const QString &dir);

// Writes the offline page to "index.html" in dir, replacing it whole. False
// when the file cannot be written; nothing is left half-written.
bool WriteOfflinePage(HtmlKind kind, const QString &dir);

} // namespace web
