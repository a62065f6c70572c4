#pragma once

// Header only, and on QtCore alone: the text store below every other layer uses it without
// linking the host layer.

#include <QtGlobal>

#include <cstddef>

#ifndef Q_OS_WIN
#include <sys/mman.h>
#include <unistd.h>
#endif

// Tells the system that [data, data + bytes) is about to be written once from end to end, so that
// it backs the range with large pages where it can: in pages of 2 MiB that costs a five hundredth
// of the page faults, which are most of the time a large load takes. Pages nothing is written to
// still take no memory. A hint only: where the system has no such pages nothing happens.
inline void adviseLargeWrite(void *data, std::size_t bytes)
{
#if !defined(Q_OS_WIN) && defined(MADV_HUGEPAGE)
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    if (bytes < 4 * hugePage)
        return;
    const quintptr from = (quintptr(data) + hugePage - 1) & ~(hugePage - 1);
    const quintptr to = (quintptr(data) + bytes) & ~(hugePage - 1);
    ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Has the system back [data, data + bytes) with pages as a write to each would, without changing
// what they hold (Linux 5.14 on); false where it cannot, and then nothing happened.
inline bool populateForWrite(void *data, std::size_t bytes)
{
#if !defined(Q_OS_WIN) && defined(MADV_POPULATE_WRITE)
    static const quintptr pageSize = quintptr(::sysconf(_SC_PAGESIZE));
    // The page the range starts in is the range's own or its neighbour's in the same mapping:
    // faulting it in changes nothing of either.
    const quintptr from = quintptr(data) & ~(pageSize - 1);
    return ::madvise(
               reinterpret_cast<void *>(from), quintptr(data) + bytes - from, MADV_POPULATE_WRITE)
        == 0;
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
    return false;
#endif
}
