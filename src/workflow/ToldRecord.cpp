/*
 * Remembers, per user and server, which waiting applications were already announced and the last
 * state text of each of the user's own applications, in a small JSON file. load replaces all of
 * that with the file's contents. takeNewWork and takeStateChanges compare a fresh list with the
 * memory, return what is news, and then overwrite the memory with that list. save writes the
 * memory back through a save file. m_ownKnown tells a first own list, which is taken without a
 * notice, from later ones.
 */
#include "ToldRecord.h"

#include "Timestamps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

QString ToldRecord::FilePath(const QString &dir, const QString &server, int mpoid, const QString &name)
{
    // Server, mpoid and name are joined with newlines. The SHA-256 of that, in hex and cut to 32
    // characters, gives a name of the form told-<32 hex>.json whatever the inputs hold.
    const QByteArray key = server.toUtf8() + '\n' + QByteArray::number(mpoid) + '\n' + name.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(dir).filePath(QStringLiteral("told-%1.json").arg(QString::fromLatin1(hash)));
}

void ToldRecord::load(const QString &path)
{
    *this = ToldRecord();
    QFile file(path);
    // Each early return leaves the record freshly reset, so a missing or oversized file reads as
    // nothing told.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A small file of our own; anything larger is not ours.
    if (file.size() > 4 * 1024 * 1024)
        return;
    // Text that is not a JSON object yields an empty object, so "work" and "own" are then absent
    // and stay empty.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &id : root.value(QLatin1String("work")).toArray())
        m_work.insert(id.toInt());
    const QJsonValue own = root.value(QLatin1String("own"));
    // Only an "own" object marks the own list as seen; without it, the next own list is taken
    // silently.
    if (own.isObject()) {
        m_ownKnown = true;
        const QJsonObject states = own.toObject();
        for (auto it = states.begin(); it != states.end(); ++it)
            m_own.insert(it.key().toInt(), it.value().toString());
    }
}

bool ToldRecord::save(const QString &path) const
{
    QJsonArray work;
    for (int id : m_work)
        work.append(id);
    QJsonObject root;
    root.insert(QLatin1String("work"), work);
    // The "own" part is written only once an own list has been seen, so load restores m_ownKnown
    // as it was.
    if (m_ownKnown) {
        QJsonObject own;
        for (auto it = m_own.begin(); it != m_own.end(); ++it)
            own.insert(QString::number(it.key()), it.value());
        root.insert(QLatin1String("own"), own);
    }
    // The directory is created first so that the very first save can open its file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous record in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<WorkNotice> ToldRecord::takeNewWork(const ApplicationList &work)
{
    WorkNotice notice;
    QSet<int> waiting;
    for (const ApplicationRecord &r : work) {
        if (r.isDispatched())
            continue;
        // Every waiting appid goes into the new set, both told and untold ones, so the next call
        // compares against this list.
        waiting.insert(r.appid);
        if (m_work.contains(r.appid))
            continue;
        // count rises for each untold one; first keeps the earliest untold record in list order.
        if (notice.count++ == 0)
            notice.first = r;
    }
    // Only what still waits is kept, so the file does not grow.
    m_work = waiting;
    if (notice.count == 0)
        return std::nullopt;
    return notice;
}

ApplicationList ToldRecord::takeStateChanges(const ApplicationList &own)
{
    ApplicationList changed;
    QHash<int, QString> states;
    for (const ApplicationRecord &r : own) {
        const auto told = m_own.constFind(r.appid);
        // Known before: its state changed. First seen after the first list:
        // it moved on before any check saw it, so it is told as well. Its
        // applicant's own withdrawal is news to nobody.
        const bool changedSince = told != m_own.constEnd() ? *told != r.appstateName : r.appstate != 0;
        // Until an own list has been seen nothing is returned, but states is still filled so the
        // next call has a base.
        if (m_ownKnown && changedSince && !r.isWithdrawn())
            changed.append(r);
        states.insert(r.appid, r.appstateName);
    }
    m_own = states;
    m_ownKnown = true;
    return changed;
}

int WaitingCount(const ApplicationList &work)
{
    int n = 0;
    // Only records that are not dispatched are counted.
    for (const ApplicationRecord &r : work)
        n += r.isDispatched() ? 0 : 1;
    return n;
}

namespace notices {

QString WorkTitle()
{
    return QStringLiteral("新的用车申请");
}

QString WorkText(const WorkNotice &notice)
{
    // %1 is the count of new applications; %2 and %3 are the first new one's user and cause.
    return QStringLiteral("%1个用车申请等待您处理\n%2：%3")
        .arg(QString::number(notice.count), notice.first.appUser, notice.first.appCause);
}

QString StateTitle()
{
    return QStringLiteral("用车申请状态变更");
}

QString StateText(const ApplicationList &changed)
{
    QStringList lines;
    for (const ApplicationRecord &r : changed) {
        QString line = QStringLiteral("“%1”：%2").arg(r.appCause, r.appstateName);
        // A dispatch says which car, who drives and when it goes.
        if (r.isDispatched())
            line += QStringLiteral("，%1，司机%2，%3出车")
                        .arg(r.dispatch->carNumber, r.dispatch->driver,
                            timestamps::FormatLocalTime(r.dispatch->date));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace notices
