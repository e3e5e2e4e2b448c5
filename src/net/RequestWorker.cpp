/*
 * Creates the pool once, on first call: up to 64 threads, idle ones retired after ten seconds.
 */
#include "RequestWorker.h"

namespace net {

QThreadPool *RequestPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return pool;
}

} // namespace net
