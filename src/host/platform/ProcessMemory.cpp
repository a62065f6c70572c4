#include "host/platform/ProcessMemory.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

// A number in a cgroup file, or -1 (no such file, or "max").
qint64 groupValue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 value = file.read(64).trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

// The "key value" line of a memory.stat, or 0.
qint64 statValue(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = key + ' ';
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().toLongLong();
    }
    return 0;
}

// The least a group and each of its ancestors leave: a limit on a parent (a systemd slice)
// holds the group as much as its own.
qint64 leftInGroups(const QString &mount, QString path, const QString &limitFile,
    const QString &usageFile, const QByteArray &inactiveFile)
{
    qint64 left = unlimited;
    for (;;) {
        const QString folder = mount + path;
        const qint64 limit = groupValue(folder + u'/' + limitFile);
        if (limit >= 0) {
            const qint64 usage = std::max<qint64>(groupValue(folder + u'/' + usageFile), 0);
            const qint64 cache = statValue(folder + QStringLiteral("/memory.stat"), inactiveFile);
            left = std::min(left, limit - std::max<qint64>(usage - cache, 0));
        }
        if (path.isEmpty() || path == u"/")
            return left;
        path.truncate(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    }
}

} // namespace

qint64 controlGroupMemoryLeft(const QByteArray &selfCgroup, const QString &root)
{
    qint64 left = unlimited;
    // Lines "hierarchy:controllers:path"; "0::path" is the unified (v2) hierarchy.
    for (const QByteArray &line : selfCgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1).trimmed());
        if (controllers.isEmpty() && line.startsWith("0:")) {
            // A hybrid system mounts the unified hierarchy beside the v1 ones.
            const QString mount = QFile::exists(root + QStringLiteral("/cgroup.controllers"))
                ? root
                : root + QStringLiteral("/unified");
            left = std::min(left,
                leftInGroups(mount, path, QStringLiteral("memory.max"),
                    QStringLiteral("memory.current"), "inactive_file"));
        } else if (controllers.split(',').contains("memory")) {
            // v1 mounts each controller (or a set of them) in a folder of its name.
            QString mount = root + u'/' + QString::fromLatin1(controllers);
            if (!QFile::exists(mount))
                mount = root + QStringLiteral("/memory");
            left = std::min(left,
                leftInGroups(mount, path, QStringLiteral("memory.limit_in_bytes"),
                    QStringLiteral("memory.usage_in_bytes"), "total_inactive_file"));
        }
    }
    return left;
}

#ifdef Q_OS_WIN

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

qint64 memoryLeftToProcess()
{
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return unlimited;
    // The commit charge left bounds what may be allocated; the address space left a 32-bit build.
    return qint64(std::min<DWORDLONG>(status.ullAvailPageFile, status.ullAvailVirtual));
}

#else

#include <QList>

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

qint64 controlGroupLeft()
{
    QFile self(QStringLiteral("/proc/self/cgroup"));
    if (!self.open(QIODevice::ReadOnly))
        return unlimited;
    return controlGroupMemoryLeft(self.readAll(), QStringLiteral("/sys/fs/cgroup"));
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
