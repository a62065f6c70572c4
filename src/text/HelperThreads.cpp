#include "text/HelperThreads.h"

namespace {

// Never destroyed: a pool's destructor waits for its threads, which must not happen while the
// program's statics go.
QThreadPool *makePool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(30000);
    return pool;
}

} // namespace

QThreadPool &tasksThatWait()
{
    static QThreadPool *const pool = makePool(4);
    return *pool;
}

QThreadPool &tasksThatDoNotWait()
{
    static QThreadPool *const pool = makePool(8);
    return *pool;
}
