#pragma once

#include <QtGlobal>

// The bytes this process may still take before an allocation fails or the system starts to kill:
// the least of the memory the system has available (with free swap), what the process's limits
// (address space, data) leave, and what its control group leaves. The largest qint64 when
// nothing limits it.
qint64 memoryLeftToProcess();

// What the process's control groups leave it: the least, over its cgroup-v1 memory group and
// every cgroup-v2 group from its own up to the root, of the limit less what the group uses (its
// inactive file cache, which the kernel takes back before it kills, not counted). selfCgroup is
// the text of /proc/self/cgroup, root the folder the cgroup file systems are mounted in
// (/sys/fs/cgroup). The largest qint64 when no group limits it.
qint64 controlGroupMemoryLeft(const QByteArray &selfCgroup, const QString &root);
