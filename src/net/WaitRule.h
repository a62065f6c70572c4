#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

// How long the network tools wait for a peer. A wait is split into phases (connecting, a reply,
// a body); each phase has a deadline for the whole of it, and within it an idle timeout that
// every sign of life (a byte arriving) restarts. A peer that says nothing is stopped by the idle
// timeout, one that trickles a byte now and then by the deadline.
//
// One single-shot timer serves both: it is set to whichever comes first. Whoever takes bytes can
// also ask deadlinePassed(), so that the deadline holds however busy a peer that never stops keeps
// the event loop.
class WaitRule : public QObject
{
    Q_OBJECT
public:
    enum class Expiry { Idle, Deadline };
    Q_ENUM(Expiry)

    explicit WaitRule(QObject *parent = nullptr);

    // Starts a phase now; idleMs 0 means the deadline alone (a phase with nothing to watch, such
    // as a connection being made or a program running).
    void startPhase(int idleMs, int deadlineMs);
    // A sign of life: the idle timeout starts again, the deadline stays. Nothing once the wait
    // has expired or stopped.
    void touch();
    void stop();

    bool isActive() const { return m_timer.isActive(); }
    bool deadlinePassed() const { return m_timer.isActive() && m_deadline.hasExpired(); }

Q_SIGNALS:
    void expired(WaitRule::Expiry expiry);

private:
    void arm();
    void timer_Timeout();

    QTimer m_timer;
    QDeadlineTimer m_deadline;
    int m_idleMs = 0;
    bool m_idleMayFire = false; // whether the timer's next shot is the idle timeout
};
