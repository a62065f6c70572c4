#pragma once

#include <QString>

// For a write that is tried again and again (the backup every minute, the settings at each
// closing): tells of a failure once per cause. The same cause again stays quiet; another cause is
// told; after a success the next failure is told again.
class FailureNotice
{
public:
    // True when the failure with this cause is to be told now.
    bool failed(const QString &cause)
    {
        if (cause == m_told)
            return false;
        m_told = cause;
        return true;
    }
    void succeeded() { m_told.clear(); }

private:
    QString m_told;
};
