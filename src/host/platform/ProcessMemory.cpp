/*
 * Estimates how many bytes the process can still allocate by asking independent sources and
 * keeping the smallest answer. A limit that is absent or cannot be read counts as the largest
 * qint64, so it drops out of the minimum. Nothing is kept between calls: each one asks the system
 * afresh.
 */
#include "host/platform/ProcessMemory.h"

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
}

#ifdef Q_OS_WIN

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

qint64 memoryLeftToProcess()
{
    MEMORYSTATUSEX status {};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return unlimited;
    // The commit charge left bounds what may be allocated; the address space left a 32-bit build.
    return qint64(std::min<DWORDLONG>(status.ullAvailPageFile, status.ullAvailVirtual));
}

#else

#include <QFile>
#include <QList>
#include <QString>

#include <sys/resource.h>

namespace {

// A line of /proc/meminfo or /proc/self/status such as "MemAvailable:  123456 kB", in bytes.
qint64 procValue(const char *file, const char *key)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    // A blank line still holds its newline, so an empty result means the end of the file or a
    // failed read.
    for (QByteArray line = proc.readLine(); !line.isEmpty(); line = proc.readLine()) {
        if (line.startsWith(wanted)) {
            // For "VmSize:   2048 kB" the fields are "2048" and "kB", which gives 2048 * 1024 =
            // 2097152 bytes.
            const QList<QByteArray> fields = line.mid(wanted.size()).simplified().split(' ');
            return fields.value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

qint64 limitLeft(int resource, qint64 used)
{
    rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return unlimited;
    return qint64(limit.rlim_cur) - used;
}

// The control group's memory.max less its memory.current (cgroup v2), when it has a limit.
qint64 controlGroupLeft()
{
    QFile self(QStringLiteral("/proc/self/cgroup"));
    if (!self.open(QIODevice::ReadOnly))
        return unlimited;
    const QByteArray line = self.readAll().trimmed();
    // With version 2 alone the file is one line such as "0::/user.slice/app", and the path from
    // offset 3 on is the group's folder. A list that starts with any other line counts as
    // unlimited.
    if (!line.startsWith("0::"))
        return unlimited;
    const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3));
    QFile max(folder + QStringLiteral("/memory.max"));
    QFile current(folder + QStringLiteral("/memory.current"));
    if (!max.open(QIODevice::ReadOnly) || !current.open(QIODevice::ReadOnly))
        return unlimited;
    bool ok = false;
    const qint64 limit = max.readAll().trimmed().toLongLong(&ok);
    if (!ok)
        return unlimited; // "max"
    return limit - current.readAll().trimmed().toLongLong();
}

} // namespace

qint64 memoryLeftToProcess()
{
    // A figure that cannot be read comes back as -1 and is taken as 0 used, so the whole limit
    // counts as left.
    const qint64 virtualSize = std::max<qint64>(procValue("/proc/self/status", "VmSize"), 0);
    const qint64 dataSize = std::max<qint64>(procValue("/proc/self/status", "VmData"), 0);
    qint64 available = procValue("/proc/meminfo", "MemAvailable");
    // Decided before the swap is added, because adding to unlimited would overflow.
    if (available < 0)
        available = unlimited;
    else
        available += std::max<qint64>(procValue("/proc/meminfo", "SwapFree"), 0);
    return std::min({available, limitLeft(RLIMIT_AS, virtualSize), limitLeft(RLIMIT_DATA, dataSize),
        controlGroupLeft()});
}

#endif
