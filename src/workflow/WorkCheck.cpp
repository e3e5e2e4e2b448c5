/*
 * Runs the background check. checkNow builds the request members from the current user; a worker
 * then fetches the work list, only for users who have one, and the own list. onResult hands both
 * lists to the ToldRecord, saves it and emits the signals. The timer calls checkNow at each
 * interval, and m_busy keeps a new check from starting until the last result is applied.
 */
#include "WorkCheck.h"

#include "net/JsonRead.h"
#include "net/RequestWorker.h"

// Filled on the worker. Each ok flag is false when its request failed, and the matching list then
// stays empty.
struct WorkCheck::Result {
    bool workOk = false;
    bool ownOk = false;
    ApplicationList work;
    ApplicationList own;
};

namespace {

// Quiet in every case: the check has nobody to tell about a failure.
net::ActionTexts silent()
{
    net::ActionTexts texts;
    texts.empty.reset();
    texts.unreadable.reset();
    texts.showRefusal = false;
    texts.quietLink = true;
    return texts;
}

// On a reply that is not ok this returns false and leaves records untouched; otherwise records are
// read from the reply's "emp" member.
bool fetch(const net::ActionClient &client, const std::string &action, const Json::Value &members,
    ApplicationList &records)
{
    const net::ActionReply reply = client.call(action, members, silent());
    if (!reply.ok())
        return false;
    records = ReadApplicationRecords(net::json::Member(reply.root, "emp"));
    return true;
}

} // namespace

WorkCheck::WorkCheck(const CurrentUser &user, QString toldPath, QObject *parent) :
    QObject(parent), m_user(user), m_toldPath(std::move(toldPath))
{
    // Read once here; after that each check that reached the server updates it in memory and saves
    // it.
    m_told.load(m_toldPath);
    connect(&m_timer, &QTimer::timeout, this, &WorkCheck::checkNow);
}

bool WorkCheck::hasWorkList() const
{
    return m_user.IsInFlow();
}

void WorkCheck::start(int intervalMs)
{
    setInterval(intervalMs);
    m_timer.start();
    checkNow();
}

void WorkCheck::setInterval(int intervalMs)
{
    m_timer.setInterval(intervalMs);
}

void WorkCheck::checkNow()
{
    // One check at a time: a slow server is not asked twice at once.
    if (m_busy)
        return;
    m_busy = true;
    const net::ActionClient client = m_user.actions();
    Json::Value own(Json::objectValue);
    own["mpoid"] = m_user.mpoid();
    // For users without a work list, work stays a null value, and the worker then skips
    // empStateAll.
    Json::Value work;
    if (hasWorkList()) {
        // As the approval and dispatch list pages send it.
        work = own;
        work["poName"] = m_user.poName().toStdString();
        work["power"] = m_user.power();
    }
    net::RunRequest<Result>(
        this,
        [client, own, work] {
            Result r;
            if (!work.isNull())
                r.workOk = fetch(client, "empStateAll", work, r.work);
            r.ownOk = fetch(client, "empFindAll", own, r.own);
            return r;
        },
        [this](Result r) { onResult(r); });
}

void WorkCheck::onResult(const Result &result)
{
    // Cleared first, so that the next timer tick can start a check whatever this result holds.
    m_busy = false;
    std::optional<WorkNotice> work;
    ApplicationList changed;
    if (result.workOk) {
        work = m_told.takeNewWork(result.work);
        const int waiting = WaitingCount(result.work);
        // The signal fires only when the count differs from the last one seen, which starts at 0.
        if (waiting != m_waiting) {
            m_waiting = waiting;
            emit waitingCountChanged(waiting);
        }
    }
    if (result.ownOk)
        changed = m_told.takeStateChanges(result.own);
    // Remembered before anything is told, so a crash cannot tell it twice.
    if (result.workOk || result.ownOk)
        m_told.save(m_toldPath);
    if (work)
        emit newWork(*work);
    if (!changed.isEmpty())
        emit statesChanged(changed);
    // reached is true when either request succeeded.
    emit checked(result.workOk || result.ownOk);
}
