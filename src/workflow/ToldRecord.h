#pragma once

#include "ApplicationRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// New work that waits for the user: how many, and the first of them.
struct WorkNotice {
    int count = 0;
    ApplicationRecord first;
};

// What the background check has told one user of one server, so that each
// change is told once, also across a restart of the client.
class ToldRecord {
public:
    // The file for that user and server under dir. Its name is a hash, so a
    // typed server address or a user name can never lead out of dir.
    static QString FilePath(const QString &dir, const QString &server, int mpoid, const QString &name);

    // Reads what was told; a missing or unreadable file means nothing was.
    void load(const QString &path);
    bool save(const QString &path) const;

    // The waiting applications not told before; afterwards all are told.
    std::optional<WorkNotice> takeNewWork(const ApplicationList &work);
    // The user's applications whose state text changed since it was last
    // told, and those first seen already moved on (decided or dispatched
    // before any check saw them). The first list ever seen is taken as it
    // is, without a notice.
    ApplicationList takeStateChanges(const ApplicationList &own);

private:
    QSet<int> m_work;
    QHash<int, QString> m_own;
    bool m_ownKnown = false;
};

// The applications of a work list that still wait: a dispatched one is done.
int WaitingCount(const ApplicationList &work);

// The texts of the desktop notifications.
namespace notices {
QString WorkTitle();
QString WorkText(const WorkNotice &notice);
QString StateTitle();
QString StateText(const ApplicationList &changed);
} // namespace notices
