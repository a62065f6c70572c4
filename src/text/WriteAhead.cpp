/*
 * Runs a helper thread that faults pages in up to a moving target, m_wanted, which the writer
 * raises through wrote() and run() chases in steps. The mutex guards the target, and the condition
 * variable wakes the thread when the target rises or a stop is asked for.
 */
#include "text/WriteAhead.h"

#include "host/platform/MemoryAdvice.h"

#include <algorithm>
#include <system_error>

WriteAhead::WriteAhead(char16_t *buffer, qsizetype from, qsizetype capacity)
    : m_buffer(buffer)
    , m_capacity(capacity)
    , m_wanted(std::min(capacity, from + AheadUnits))
{
    // Without a thread (none could be started) the writer faults its pages in as it writes.
    try {
        // Started in the body, once every member that run() reads is initialised.
        m_thread = std::thread([this, from] { run(from); });
    } catch (const std::system_error &) { }
}

WriteAhead::~WriteAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, or the notify could fall between run()'s check of the condition and
        // its sleep, and join() would wait forever.
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteAhead::wrote(qsizetype upTo)
{
    const qsizetype wanted = std::min(m_capacity, upTo + AheadUnits);
    {
        const std::lock_guard lock(m_mutex);
        // A wake for every small piece would cost more than it saves.
        if (wanted < m_wanted + StepUnits && wanted < m_capacity)
            return;
        m_wanted = std::max(m_wanted, wanted);
    }
    m_wake.notify_one();
}

void WriteAhead::run(qsizetype from)
{
    qsizetype done = from;
    while (done < m_capacity) {
        qsizetype wanted;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_wanted > done; });
            if (m_stop)
                return;
            wanted = m_wanted;
        }
        while (done < wanted) {
            // Read without the lock, so a stop waits for one step at most, not for the whole
            // stretch.
            if (m_stop.load(std::memory_order_relaxed))
                return;
            const qsizetype step = std::min(StepUnits, wanted - done);
            if (!populateForWrite(m_buffer + done, std::size_t(step) * sizeof(char16_t)))
                return;
            done += step;
        }
    }
}
