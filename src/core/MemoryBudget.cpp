#include "core/MemoryBudget.h"

#include <QFile>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

// A line of /proc/meminfo or /proc/self/status such as "MemAvailable:  123456 kB", in bytes.
qint64 procValue(const char *file, const char *key)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (QByteArray line = proc.readLine(); !line.isEmpty(); line = proc.readLine()) {
        if (line.startsWith(wanted)) {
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

qint64 memoryForDocument(qint64 fileBytes)
{
    // Measured as the peak resident size (VmHWM) of the program after loading 100 MB, less that of
    // an empty file: 2.1 bytes a byte for single-byte text (ASCII, the most UTF-16 units a byte can
    // give: the text's two bytes and its row index), 1.2 for Japanese CP932, 1.0 for Japanese
    // UTF-8. The bytes read to find the encoding are let go before the text is made, so they add
    // nothing. Three bytes a byte leaves room beyond the worst of them.
    constexpr qint64 perByte = 3;
    constexpr qint64 forTheProgram = 64 * 1024 * 1024;
    return fileBytes * perByte + forTheProgram;
}

qint64 memoryAvailableToProcess()
{
    const qint64 virtualSize = std::max<qint64>(procValue("/proc/self/status", "VmSize"), 0);
    const qint64 dataSize = std::max<qint64>(procValue("/proc/self/status", "VmData"), 0);
    qint64 available = procValue("/proc/meminfo", "MemAvailable");
    if (available < 0)
        available = unlimited;
    else
        available += std::max<qint64>(procValue("/proc/meminfo", "SwapFree"), 0);
    return std::min({available, limitLeft(RLIMIT_AS, virtualSize), limitLeft(RLIMIT_DATA, dataSize),
        controlGroupLeft()});
}

qint64 largestLoadableFile()
{
    // One unit per byte at most, and the widget's own end-of-document character.
    return qint64(std::numeric_limits<int>::max()) - 1;
}
