#pragma once

#include "core/DocumentLoader.h"

#include <QByteArray>

// Files of ASCII lines for the tests of large documents: of an exact size, and large enough to be
// read between events.
namespace LargeFiles {

// ASCII lines "line 000001" ... ending in breakText, exactly size bytes.
inline QByteArray lines(qsizetype size, const QByteArray &breakText = "\r\n")
{
    QByteArray bytes;
    bytes.reserve(size + 32);
    for (int number = 1; bytes.size() < size; ++number)
        bytes += "line " + QByteArray::number(number).rightJustified(6, '0') + breakText;
    bytes.truncate(size);
    if (bytes.endsWith('\r') || bytes.endsWith('\n'))
        bytes.back() = 'x';
    return bytes;
}

// A file large enough to be read between events.
inline QByteArray largeFile()
{
    return lines(DocumentLoader::ReadAtOnce + DocumentLoader::PieceSize + 123) + "\r\n";
}

} // namespace LargeFiles
