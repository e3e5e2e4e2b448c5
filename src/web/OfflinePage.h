#pragma once

#include "HtmlKind.h"

#include <QString>

#include <string>

namespace web {

// What the offline page says, in the program's text.
QString OfflineText();

// The file's bytes. The map page's head declares GB2312, so its text is
// written in GBK; the statistics page declares nothing and is written in the
// program's own encoding, UTF-8.
std::string OfflinePage(HtmlKind kind);

// "index.html" in dir, as an absolute path.
QString OfflinePagePath(const QString &dir);

// Writes the offline page to "index.html" in dir, replacing it whole. False
// when the file cannot be written; nothing is left half-written.
bool WriteOfflinePage(HtmlKind kind, const QString &dir);

} // namespace web
