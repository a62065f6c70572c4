#include "text/HelperThreads.h"

#include <QSemaphore>
#include <QThread>

#include <memory>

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

void keepQtDrawingThreads()
{
    static const bool kept = [] {
        QThreadPool *const pool = QThreadPool::globalInstance();
        if (!pool)
            return false;
        const int threads = qBound(1, QThread::idealThreadCount(), 4);
        pool->setMaxThreadCount(threads);
        pool->setStackSize(1024 * 1024);
        pool->setExpiryTimeout(-1);
        // Each holds its thread until all are started, so that every start makes a thread. Nobody
        // waits for them: one that cannot start is only missing.
        const auto go = std::make_shared<QSemaphore>();
        for (int i = 0; i < threads; ++i)
            pool->start([go] { go->acquire(); });
        go->release(threads);
        return true;
    }();
    Q_UNUSED(kept);
}
