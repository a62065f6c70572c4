/*
 * Asks the kernel for a connection's TCP state through a duplicate descriptor that watch makes and
 * close gives up. Without TCP_INFO the answer is always no reset.
 */
#include "host/platform/ResetWatch.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// TCP_INFO and its TCP_CLOSE state are Linux's; other systems keep no watch.
#if !defined(Q_OS_WIN) && defined(TCP_INFO)

void ResetWatch::watch(qintptr descriptor)
{
    // The previous duplicate goes first, as overwriting its number would leak it.
    close();
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool ResetWatch::wasReset() const
{
    if (m_descriptor < 0)
        return false;
    tcp_info info {};
    socklen_t size = sizeof info;
    // A query that fails counts as no reset.
    return ::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) == 0
        && info.tcpi_state == TCP_CLOSE;
}

void ResetWatch::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

#else

void ResetWatch::watch(qintptr) { }

bool ResetWatch::wasReset() const
{
    return false;
}

void ResetWatch::close() { }

#endif
