#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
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

// Qt's drawing hands the parts of a large fill or image conversion to its global pool and waits
// for them; a part whose thread cannot be started (near an address-space limit) is dropped and
// the drawing waits for ever. Started while memory is there, a few threads with small stacks that
// never expire take every part from then on, and the pool never starts another. Once only; at
// the program's start.
void keepQtDrawingThreads();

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

// One piece of work, run once: by the pool's thread, or by whoever waits for its result first. A
// pool whose thread could not be started (the address space or the processes a user may have run
// out) drops the work without a word; its waiter would wait for ever, so it takes the work over.
template<class Result>
class Job
{
public:
    explicit Job(std::packaged_task<Result()> task)
        : m_task(std::move(task))
    { }
    std::future<Result> result() { return m_task.get_future(); }
    void runUnlessTaken()
    {
        if (!m_taken.test_and_set(std::memory_order_acq_rel))
            m_task();
    }

private:
    std::packaged_task<Result()> m_task;
    std::atomic_flag m_taken = ATOMIC_FLAG_INIT;
};

// The pool hands the work to its thread under a lock of Qt's own, which ThreadSanitizer cannot
// see (Qt is not built with it): it would take all that the caller wrote before start() for a race
// with the thread that reads it. The hand-over is therefore also told to it, as the release before
// start() and the acquire on the pool's thread that the lock makes of it. The work is allocated
// here, not by Qt, so that every write of the caller's comes before the release.
template<class Result>
class Work : public QRunnable
{
public:
    explicit Work(std::shared_ptr<Job<Result>> job)
        : m_job(std::move(job))
    { }
    void run() override
    {
#ifdef VELMORA_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
        m_job->runUnlessTaken();
    }
    void handOver()
    {
#ifdef VELMORA_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }

private:
    std::shared_ptr<Job<Result>> m_job;
};

} // namespace helper_threads

// The result of work handed to a pool, as std::future has it. Waiting for work that no thread has
// begun runs it on the waiting thread, so that a wait always ends.
template<class Result>
class HelperResult
{
public:
    HelperResult() = default;
    HelperResult(std::shared_ptr<helper_threads::Job<Result>> job)
        : m_job(std::move(job))
        , m_result(m_job->result())
    { }

    bool valid() const { return m_result.valid(); }
    void wait()
    {
        takeOver();
        m_result.wait();
    }
    Result get()
    {
        takeOver();
        const std::shared_ptr<helper_threads::Job<Result>> done = std::move(m_job);
        return m_result.get();
    }

private:
    void takeOver()
    {
        if (m_job)
            m_job->runUnlessTaken();
    }

    std::shared_ptr<helper_threads::Job<Result>> m_job;
    std::future<Result> m_result;
};

// Runs f on one of pool's threads, or on the thread that waits for it; its result (or what it
// threw) comes through the HelperResult.
template<class F>
HelperResult<std::invoke_result_t<F>> runOn(QThreadPool &pool, F f)
{
    using Result = std::invoke_result_t<F>;
    auto job
        = std::make_shared<helper_threads::Job<Result>>(std::packaged_task<Result()>(std::move(f)));
    HelperResult<Result> result(job);
    auto *work = new helper_threads::Work<Result>(std::move(job)); // the pool deletes it
    work->handOver();
    pool.start(work);
    return result;
}
