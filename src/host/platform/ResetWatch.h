#pragma once

#include <QtGlobal>

// Tells a connection the peer reset from one it closed in order. Qt reads a reset as an orderly end
// of the stream and closes its own descriptor on it; the watch holds a duplicate of the descriptor,
// which keeps the connection alive long enough to ask the system which of the two it was. Only
// Linux tells it; elsewhere the watch holds nothing and never sees a reset.
class ResetWatch
{
public:
    ResetWatch() = default;
    ~ResetWatch() { close(); }
    ResetWatch(const ResetWatch &) = delete;
    ResetWatch &operator=(const ResetWatch &) = delete;

    // Starts watching the connection of a socket descriptor (after the last watch is let go).
    void watch(qintptr descriptor);
    bool isWatching() const { return m_descriptor >= 0; }
    // Whether the watched connection is closed outright (a reset, or dropped by the system) rather
    // than waiting for our side to close. Asked once Qt has let go of its own descriptor.
    bool wasReset() const;
    // Lets the duplicate go: the connection ends with the last of the two descriptors.
    void close();

private:
    int m_descriptor = -1;
};
