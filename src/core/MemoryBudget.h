#pragma once

#include <QtGlobal>

// Whether a document fits into the memory this process can have, decided before its file is read.

// What loading a document from a file of fileBytes bytes needs at most: its text in the editor and
// the editor's rows, with a margin, and the program itself.
qint64 memoryForDocument(qint64 fileBytes);

// The memory this process can still take: the least of the system's available memory, the
// process's address-space and data limits, and its control group's limit, less what it uses.
qint64 memoryAvailableToProcess();

// The largest file whose text the editor can count at all; the memory decides long before.
qint64 largestLoadableFile();
