/*
 * Drives both limits of a wait with one timer: arm() sets it to the nearer limit and notes which,
 * and timer_Timeout reports that one.
 */
#include "net/WaitRule.h"

WaitRule::WaitRule(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WaitRule::timer_Timeout);
}

void WaitRule::startPhase(int idleMs, int deadlineMs)
{
    m_idleMs = idleMs;
    m_deadline.setRemainingTime(deadlineMs);
    arm();
}

void WaitRule::touch()
{
    if (m_timer.isActive()) // a wait that has ended stays ended
        arm();
}

void WaitRule::arm()
{
    const qint64 left = qMax<qint64>(0, m_deadline.remainingTime());
    // With an idle limit of 30000 and 5000 ms left, the shot is the deadline's.
    m_idleMayFire = m_idleMs > 0 && m_idleMs < left;
    m_timer.start(int(m_idleMayFire ? m_idleMs : left));
}

void WaitRule::stop()
{
    m_timer.stop();
}

void WaitRule::timer_Timeout()
{
    Q_EMIT expired(m_idleMayFire ? Expiry::Idle : Expiry::Deadline);
}
