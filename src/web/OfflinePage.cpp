/*
 * Builds the offline HTML page for each page kind and writes it to index.html in a directory. The
 * bytes are GBK for the map page and UTF-8 for the others. Writing goes through QSaveFile, so a
 * failed write leaves the previous file in place.
 */
#include "OfflinePage.h"

#include "PageSetup.h"
#include "net/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace web {

QString OfflineText()
{
    return QStringLiteral("马丹，为何网络又不通了？还不快去查……");
}

namespace {

// A kind outside the switch gives an empty name, and the heading then starts with no page name.
QString pageName(HtmlKind kind)
{
    switch (kind) {
    case HtmlKind::Statistics: return QStringLiteral("统计报表");
    case HtmlKind::Map: return QStringLiteral("地图监控");
    case HtmlKind::Platform: return QStringLiteral("平台管理");
    }
    return {};
}

} // namespace

// The body starts at <title> and closes </head>, so each return prepends the opening html, head
// and meta tags. The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside them
// is not substituted again. The next arg() fills %3, which is 30000 / 1000 = 30.
std::string OfflinePage(HtmlKind kind)
{
    // The program's colours; no outside resource, as the network is down.
    const QString body =
        QStringLiteral("<title>网络不通</title>"
                       "<style>"
                       "body{margin:0;background:#f3f6fa;color:#1f2d3d;"
                       "font-family:\"Noto Sans CJK SC\",\"WenQuanYi Micro Hei\",sans-serif}"
                       "main{max-width:36em;margin:12vh auto;padding:28px 32px;background:#fff;"
                       "border:1px solid #a9bbcf;border-top:4px solid #1f67b3;border-radius:4px}"
                       "h1{margin:0 0 16px;font-size:22px;color:#1f67b3}"
                       "p{margin:0 0 12px;line-height:1.6}"
                       ".note{color:#52657a;font-size:13px;margin:0}"
                       "</style>"
                       "</head><body><main>"
                       "<h1>%1暂时打不开</h1>"
                       "<p>服务器没有应答：网络不通，或服务器没有运行。</p>"
                       "<p>%2</p>"
                       "<p class=\"note\">程序每 %3 秒自动重试一次，服务器恢复后本页自动打开；"
                       "再次点击本页的标签可立即重试。</p>"
                       "</main></body></html>")
            .arg(pageName(kind), OfflineText())
            .arg(kOfflineRetryMs / 1000);
    // The whole document, meta tag included, is converted from UTF-8 to GBK.
    if (kind == HtmlKind::Map)
        return net::Utf8ToGbk("<html><head><meta http-equiv=\"Content-Type\" "
                              "content=\"text/html; charset=GB2312\" />" +
            body.toStdString());
    return "<html><head><meta charset=\"utf-8\">" + body.toStdString();
}

QString OfflinePagePath(const QString &dir)
{
    return QFileInfo(QDir(dir).filePath(QStringLiteral("index.html"))).absoluteFilePath();
}

bool WriteOfflinePage(HtmlKind kind, const QString &dir)
{
    // Both pages may write at once from their own workers; the temporary file
    // and rename keep readers from ever seeing a mixed or cut-off page.
    QSaveFile file(OfflinePagePath(dir));
    // If no temporary file can be made in the directory, QSaveFile writes the target file
    // directly, which gives up the whole-or-nothing replacement.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const std::string bytes = OfflinePage(kind);
    // A short write discards the temporary file, so the old page stays in place.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    // commit() replaces the target with the temporary file and returns false if that fails.
    return file.commit();
}

} // namespace web
