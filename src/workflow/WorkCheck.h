#pragma once

#include "ApplicationRecords.h"
#include "ToldRecord.h"
#include "app/CurrentUser.h"

#include <QObject>
#include <QTimer>

// The background check: at an interval it asks the server what the user's
// list tabs would show, and says what is new. It touches no page, so an open
// form or a list's selection is never disturbed, and it never shows a box:
// an unreachable server is simply asked again at the next interval.
class WorkCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkCheck)

public:
    // toldPath: where what was told is remembered (see ToldRecord).
    WorkCheck(const CurrentUser &user, QString toldPath, QObject *parent = nullptr);

    // Checks now, then every interval.
    void start(int intervalMs);
    void setInterval(int intervalMs);
    int interval() const { return m_timer.interval(); }
    void checkNow();

    // Approvers and the dispatcher have a work list; others only their own.
    bool hasWorkList() const;
    int waitingCount() const { return m_waiting; }

signals:
    void waitingCountChanged(int count);
    void newWork(const WorkNotice &notice);
    void statesChanged(const ApplicationList &changed);
    // One check is over; reached is false when the server did not answer.
    void checked(bool reached);

private:
    struct Result;
    void onResult(const Result &result);

    CurrentUser m_user;
    QString m_toldPath;
    ToldRecord m_told;
    QTimer m_timer;
    bool m_busy = false;
    int m_waiting = 0;
};
