#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>

// Threads kept for the work a large load hands over piece by piece (decoding, weighing the
// encoding, the parts of a piece). Starting a thread for each piece costs more than the work
// itself when the machine is busy: the new thread waits for a processor before it begins.
//
// Two sets, so that work that waits for other work can never hold every thread that work needs:
// a task on tasksThatWait() may wait for tasks on tasksThatDoNotWait(), which wait for nothing.
QThreadPool &tasksThatWait();
QThreadPool &tasksThatDoNotWait();

#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER 1
#endif
#endif
#ifdef VELMORA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace helper_threads {

// One piece of work and the promise of its result. The pool hands it to its thread under a lock
// of Qt's own, which ThreadSanitizer cannot see (Qt is not built with it): it would take all that
// the caller wrote before start() for a race with the thread that reads it. The hand-over is
// therefore also told to it, as the release before start() and the acquire on the pool's thread
// that the lock makes of it. The work is allocated here, not by Qt, so that every write of the
// caller's comes before the release.
template<class Result>
class Work : public QRunnable
{
public:
    explicit Work(std::packaged_task<Result()> task)
        : m_task(std::move(task))
    { }
    void run() override
    {
#ifdef VELMORA_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
        m_task();
    }
    void handOver()
    {
#ifdef VELMORA_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }

private:
    std::packaged_task<Result()> m_task;
};

} // namespace helper_threads

// Runs f on one of pool's threads; its result (or what it threw) comes through the future.
template<class F>
std::future<std::invoke_result_t<F>> runOn(QThreadPool &pool, F f)
{
    using Result = std::invoke_result_t<F>;
    std::packaged_task<Result()> task(std::move(f));
    std::future<Result> result = task.get_future();
    auto *work = new helper_threads::Work<Result>(std::move(task)); // the pool deletes it
    work->handOver();
    pool.start(work);
    return result;
}
