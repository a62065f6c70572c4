#pragma once

#include <QtGlobal>

// The bytes this process may still take before an allocation fails or the system starts to kill:
// the least of the memory the system has available (with free swap), what the process's limits
// (address space, data) leave, and what its control group leaves. The largest qint64 when
// nothing limits it.
qint64 memoryLeftToProcess();
