#pragma once

#include "core/DocumentLoader.h"
#include "support/FileBytes.h"

#include <QByteArray>
#include <QTest>

#include <functional>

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

// A large file loading into a fresh fixture (ModuleFixture, MainFixture) when use comes: whatever
// use does waits for the whole text, and then the text is what use returns, the caption the file's
// name, and nothing of the load comes after.
template<class Fixture>
void wholeTextWaitsFor(const std::function<QString(Fixture &)> &use)
{
    Fixture f;
    const QString path = f.path(QStringLiteral("large.txt"));
    QVERIFY(writeBytes(path, largeFile()));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    QVERIFY(f.module().isLoading());

    const QString expected = use(f);
    QVERIFY(!f.module().isLoading());
    QCOMPARE(f.caption(), QStringLiteral("large.txt - ベルモラ"));
    QVERIFY(f.text() == expected);
    QCoreApplication::processEvents();
    QVERIFY(f.text() == expected);
}

} // namespace LargeFiles
