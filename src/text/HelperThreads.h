#pragma once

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

// Runs f on one of pool's threads; its result (or what it threw) comes through the future.
template<class F>
std::future<std::invoke_result_t<F>> runOn(QThreadPool &pool, F f)
{
    using Result = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(f));
    std::future<Result> result = task->get_future();
    pool.start([task] { (*task)(); });
    return result;
}
