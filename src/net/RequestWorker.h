#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

namespace net {

// Threads for requests. Their own pool, so that a stalled server cannot starve
// other work; never destroyed, so that a request still in flight at exit is
// simply abandoned, not waited for.
QThreadPool *RequestPool();

// Runs work off the UI thread and hands its result to done on the thread of
// page. When page is destroyed first, done never runs: the watcher that would
// call it is a child of page and dies with it. work must not touch page.
template <typename Result>
void RunRequest(QObject *page, std::function<Result()> work, std::function<void(Result)> done)
{
    auto *watcher = new QFutureWatcher<Result>(page);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, page, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(RequestPool(), std::move(work)));
}

// Applies a result after the page's delay, unless the page is gone by then.
inline void ApplyAfter(QObject *page, int delayMs, std::function<void()> apply)
{
    QTimer::singleShot(delayMs, page, std::move(apply));
}

} // namespace net
