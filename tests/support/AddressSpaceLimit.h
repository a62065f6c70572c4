#pragma once

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <sys/resource.h>

// As `prlimit --as=` does to a whole program, but inside a test and after its setup: lowers the
// address-space limit to what the process uses now and room more, for as long as it lives.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 room)
    {
        if (getrlimit(RLIMIT_AS, &m_before) != 0)
            return;
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return;
        qint64 virtualSize = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                virtualSize = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(virtualSize + room);
        m_set = virtualSize > 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() { lift(); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    bool isSet() const { return m_set; }
    // The limit before, now: what the test checks afterwards may need memory again.
    void lift()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_before);
        m_set = false;
    }

private:
    rlimit m_before {};
    bool m_set = false;
};
