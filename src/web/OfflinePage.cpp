#include "OfflinePage.h"

#include "net/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace web {

QString OfflineText()
{
    return QStringLiteral("马丹，为何网络又不通了？还不快去查……");
}

std::string OfflinePage(HtmlKind kind)
{
    const std::string tail = "</head>" + OfflineText().toStdString() + "</html>";
    if (kind == HtmlKind::Map)
        return net::Utf8ToGbk("<html><head><meta http-equiv=\"Content-Type\" "
                              "content=\"text/html; charset=GB2312\" /></head>" +
            tail);
    return "<html><head>" + tail;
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
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const std::string bytes = OfflinePage(kind);
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace web
