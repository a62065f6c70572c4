#include "core/MemoryBudget.h"

#include "host/platform/ProcessMemory.h"

#include <limits>

qint64 memoryForDocument(qint64 fileBytes)
{
    // Measured as the peak resident size (VmHWM) of the program after loading 100 MB, less that of
    // an empty file: 2.1 bytes a byte for single-byte text (ASCII, the most UTF-16 units a byte can
    // give: the text's two bytes and its row index), 1.2 for Japanese CP932, 1.0 for Japanese
    // UTF-8. The encoding is found a piece at a time, so the file's bytes are never held whole.
    // Three bytes a byte leaves room beyond the worst of them.
    constexpr qint64 perByte = 3;
    constexpr qint64 forTheProgram = 64 * 1024 * 1024;
    if (fileBytes > (std::numeric_limits<qint64>::max() - forTheProgram) / perByte)
        return std::numeric_limits<qint64>::max(); // more than any machine has
    return fileBytes * perByte + forTheProgram;
}

qint64 memoryAvailableToProcess()
{
    return memoryLeftToProcess();
}

qint64 largestLoadableFile()
{
    // Positions are 64-bit throughout (the store, the document, the view's rows, the searches and
    // counts); a byte makes one UTF-16 unit at most, and the bytes of the text must be countable
    // too. Long before this, the memory estimate above decides.
    return std::numeric_limits<qsizetype>::max() / qint64(sizeof(char16_t));
}
