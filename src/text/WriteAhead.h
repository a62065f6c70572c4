#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Faults in the pages of a large buffer that is written from front to back (a load, a long
// answer), on a thread of its own and a little ahead of the writer. Fresh pages cost the system
// their zeroing at the first write, about as long as decoding the text that fills them; done here
// it runs beside the decoding instead of inside it. Only the pages are touched, never what they
// hold, so the writer needs no lock. Where the system cannot fault pages in on request, the
// thread ends at its first try and the writer faults them as before.
class WriteAhead
{
public:
    // Units from `from` on of the buffer of `capacity` units at buffer.
    WriteAhead(char16_t *buffer, qsizetype from, qsizetype capacity);
    // Stops the thread between two steps and waits for it: the buffer may go right after.
    ~WriteAhead();
    WriteAhead(const WriteAhead &) = delete;
    WriteAhead &operator=(const WriteAhead &) = delete;

    // The writer has written up to unit `upTo`.
    void wrote(qsizetype upTo);

    // How far ahead of the writer pages are faulted in, and the step between two looks at the
    // stop request: 16 MiB and 2 MiB of the buffer.
    static constexpr qsizetype AheadUnits = 8 * 1024 * 1024;
    static constexpr qsizetype StepUnits = 1024 * 1024;

private:
    void run(qsizetype from);

    char16_t *const m_buffer;
    const qsizetype m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qsizetype m_wanted; // under m_mutex
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
