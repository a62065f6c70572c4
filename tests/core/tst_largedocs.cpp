// Large documents: a file read in pieces gives the box exactly the text a whole read gives,
// wherever the pieces end; a large file fills in between events while everything that needs the
// whole text waits for it; a file too large for memory is refused before it is read.
#include "core/DocumentLoader.h"
#include "support/FileBytes.h"
#include "support/HeldLoad.h"
#include "support/LargeFiles.h"
#include "support/ModuleFixture.h"
#include "text/LineBreaks.h"

#include <QTest>
#include <QTextBlock>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using LargeFiles::largeFile;
using LargeFiles::lines;

namespace {

constexpr qsizetype Edge = DocumentLoader::PieceSize; // where the first piece ends

// before, placed so that it ends exactly at the edge of the first piece, then after and some lines.
QByteArray acrossEdge(
    const QByteArray &before, const QByteArray &after, const QByteArray &breakText = "\r\n")
{
    return lines(Edge - before.size(), breakText) + before + after + lines(Edge / 2, breakText)
        + breakText;
}

QByteArray utf16le(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Lowers the address-space limit to what the process uses now and room more.
bool leaveAddressSpace(qint64 room)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    qint64 virtualSize = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            virtualSize = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    rlimit lowered {};
    if (virtualSize <= 0 || getrlimit(RLIMIT_AS, &lowered) != 0)
        return false;
    lowered.rlim_cur = rlim_t(virtualSize + room);
    return setrlimit(RLIMIT_AS, &lowered) == 0;
}

} // namespace

class LargeDocsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesGiveTheWholeText_data();
    void piecesGiveTheWholeText();
    void largeFileFillsInBetweenEvents();
    void wholeTextWaitsForTheLoad_data();
    void wholeTextWaitsForTheLoad();
    void anotherDocumentReplacesTheLoad_data();
    void anotherDocumentReplacesTheLoad();
    void fileTooLargeIsRefused_data();
    void fileTooLargeIsRefused();
    void fileThatFitsIsLoaded_data();
    void fileThatFitsIsLoaded();
    void fileCutShortWhileRead();
    void fileCutShortBetweenPieces();
};

void LargeDocsTest::piecesGiveTheWholeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF split by the edge") << acrossEdge("a\r", "\nb");
    QTest::newRow("CR then CR LF at the edge") << acrossEdge("a\r", "\r\nb");
    QTest::newRow("lone CR at the edge") << acrossEdge("a\r", "b", "\r");
    QTest::newRow("LF at the edge") << acrossEdge("a\n", "b", "\n");
    QTest::newRow("CP932 character split") << acrossEdge("\x82", "\xa0\x82\xa2");
    QTest::newRow("invalid byte in the second piece")
        << acrossEdge("\x82\xa0", "\r\n\r\nz\x85\x40z\xff");
    QTest::newRow("UTF-8 character split")
        << acrossEdge("\xe3\x81", "\x82\xe3\x81\x84"); // あい: enough to be UTF-8
    QTest::newRow("UTF-16 surrogate pair split") << QByteArray("\xff\xfe")
            + utf16le(QString(QChar(u'x')).repeated(Edge / 2 - 2) + QStringLiteral("\U0001F600")
                + QStringLiteral("y\r\nz").repeated(1000));
    QTest::newRow("long line before the first break")
        << QByteArray(Edge + 5000, 'w') + lines(Edge / 2, "\n") + "\n";
    QTest::newRow("ends at the edge with its break") << lines(Edge - 2) + "\r\n";
    QTest::newRow("ends at the edge without a break") << lines(Edge);
    QTest::newRow("no break at all") << QByteArray(Edge + 7, 'n');

    // A large file is read by a guess from its first piece while the rest is weighed: the text and
    // the encoding come out as they do when the whole file was weighed first, whether the guess
    // holds or is ruled out in a later piece or only at the end (and the load starts over).
    const QByteArray utf8Kana = QByteArray("\xe3\x81\x82\xe3\x81\x84").repeated(5); // あい
    const QByteArray past = lines(DocumentLoader::ReadAtOnce + Edge) + "\r\n";
    QTest::newRow("UTF-8 guessed and kept, an invalid byte far on")
        << utf8Kana + past + "z\xffz\r\n" + lines(Edge / 2) + "\r\n";
    QTest::newRow("UTF-8 guessed, CP932 settled in a later piece") << utf8Kana + past
            + QByteArray("\x82\xa0\x82\xa2 ").repeated(3000) + "\r\n" + lines(Edge * 2) + "\r\n";
    QTest::newRow("UTF-8 guessed, ruled out at the end")
        << utf8Kana + past + QByteArray(" \xff").repeated(20) + "\r\n" + lines(Edge / 2);
    QTest::newRow("CP932 guessed, UTF-8 at the end")
        << past + utf8Kana + "\r\n" + lines(Edge / 2) + "\r\n";
}

// The oracle is the decoding of the whole file at once.
void LargeDocsTest::piecesGiveTheWholeText()
{
    QFETCH(QByteArray, bytes);
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("doc.txt"));
    QVERIFY(writeBytes(path, bytes));
    const DecodedDocument whole = decodeDocument(bytes);
    QString expected = whole.text;
    const qsizetype finalBreakLength = expected.endsWith(u"\r\n") ? 2
        : expected.endsWith(u'\n') || expected.endsWith(u'\r')    ? 1
                                                                  : 0;
    expected.chop(finalBreakLength);

    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!f.module().isLoading(), 30000);
    const Document &box = f.document();
    QCOMPARE(box.length(), expected.size());
    QVERIFY(box.text() == expected);
    QCOMPARE(f.module().document->file().format, whole.format);
    QCOMPARE(f.module().document->documentBreak(), firstLineBreak(whole.text));
    QCOMPARE(f.module().document->file().finalBreak.has_value(), finalBreakLength > 0);
    for (qsizetype row = 0; row < box.store().rowCount(); ++row)
        QVERIFY(box.store().rowLength(row) <= Document::LongLineLimit);

    if (whole.invalidCount > 0) {
        QCOMPARE(f.host.boxes.size(), 1);
        const QString line = QString::number(lineNumberAt(whole.text, whole.firstInvalid));
        QVERIFY2(f.host.lastBoxPrompt().contains(QStringLiteral("最初は ") + line + u' '),
            qPrintable(f.host.lastBoxPrompt()));
    } else {
        QCOMPARE(f.host.boxes.size(), 0);
    }
    const QString saved = f.path(QStringLiteral("saved.txt"));
    f.module().SaveTextFile(saved);
    QVERIFY(readBytes(saved) == bytes);
}

void LargeDocsTest::largeFileFillsInBetweenEvents()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("large.txt"));
    const QByteArray bytes = largeFile();
    QVERIFY(writeBytes(path, bytes));
    const Document &box = f.document();

    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    QVERIFY(f.module().isLoading());
    QVERIFY(box.isReadOnly());
    QCOMPARE(f.caption(), QStringLiteral("large.txt（読み込み中 0%） - ベルモラ"));
    const qsizetype rowsWhileLoading = box.store().rowCount();

    QTRY_VERIFY_WITH_TIMEOUT(!f.module().isLoading(), 30000);
    QVERIFY(rowsWhileLoading < box.store().rowCount() / 2);
    QCOMPARE(f.caption(), QStringLiteral("large.txt - ベルモラ"));
    bool percentShown = false;
    for (const QString &title : f.captions) {
        percentShown = percentShown
            || (title.contains(u'%') && !title.contains(QStringLiteral(" 0%"))
                && !title.contains(QStringLiteral("100%")));
    }
    QVERIFY(percentShown);
    QVERIFY(!box.isReadOnly());
    QCOMPARE(box.selStart(), 0);
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(box.text() == QString::fromLatin1(bytes.chopped(2)));
}

void LargeDocsTest::wholeTextWaitsForTheLoad_data()
{
    using Use = std::function<QString(ModuleFixture &)>; // returns what the text should be after it
    QTest::addColumn<Use>("use");
    const auto whole = QString::fromLatin1(largeFile().chopped(2));
    QTest::newRow("reading the text") << Use(
        [whole](ModuleFixture &f) { return f.text() == whole ? whole : QStringLiteral("<part>"); });
    QTest::newRow("saving") << Use([whole](ModuleFixture &f) {
        const QString saved = f.path(QStringLiteral("saved.txt"));
        f.module().SaveTextFile(saved);
        return readBytes(saved) == largeFile() ? whole : QStringLiteral("<saved a part>");
    });
    QTest::newRow("appending") << Use([whole](ModuleFixture &f) {
        f.document().appendText(u"tail");
        return whole + QStringLiteral("tail");
    });
}

void LargeDocsTest::wholeTextWaitsForTheLoad()
{
    QFETCH(std::function<QString(ModuleFixture &)>, use);
    LargeFiles::wholeTextWaitsFor(use);
}

void LargeDocsTest::anotherDocumentReplacesTheLoad_data()
{
    QTest::addColumn<bool>("newDocument"); // else another file is opened
    // A piece of the load is decoded, on a thread of its own, where the document will hold it.
    QTest::addColumn<bool>("whileAPieceIsDecoded");
    QTest::newRow("another file") << false << false;
    QTest::newRow("new document") << true << false;
    QTest::newRow("new document while a piece is decoded") << true << true;
}

void LargeDocsTest::anotherDocumentReplacesTheLoad()
{
    QFETCH(bool, newDocument);
    QFETCH(bool, whileAPieceIsDecoded);
    ModuleFixture f;
    const QString large = f.path(QStringLiteral("large.txt"));
    const QString small = f.path(QStringLiteral("small.txt"));
    QVERIFY(writeBytes(large, largeFile()));
    QVERIFY(writeBytes(small, "small\n"));
    f.module().strFileName = large;
    QVERIFY(f.module().LoadTextFile(large));
    const auto replace = [&] {
        if (newDocument) {
            f.module().NewDocument();
        } else {
            f.module().strFileName = small;
            QVERIFY(f.module().LoadTextFile(small));
        }
    };
    if (whileAPieceIsDecoded) {
        // As the user's 新規 in the turn after a piece went in, the next one's decoding (into
        // the room after it) still running: the piece's own signal gives the moment.
        bool replaced = false;
        QObject::connect(
            &f.document(), &Document::changed, &f.document(),
            [&] {
                if (!std::exchange(replaced, true))
                    replace();
            },
            Qt::SingleShotConnection);
        QTRY_VERIFY(replaced);
    } else {
        replace();
    }
    QVERIFY(!f.module().isLoading());
    QVERIFY(!f.document().isReadOnly());
    const QString expected = newDocument ? QString() : QStringLiteral("small");
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(f.text(), expected);
    QCOMPARE(f.caption(),
        newDocument ? QStringLiteral("無題 - ベルモラ") : QStringLiteral("small.txt - ベルモラ"));
}

void LargeDocsTest::fileTooLargeIsRefused_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("limitAddressSpace");
    // More than any machine this runs on has, with no limit lowered: the one case the address
    // sanitizer's build runs too.
    QTest::newRow("1 TB, beyond the machine's memory")
        << qint64(1024) * 1024 * 1024 * 1024 << false;
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator cannot work under a lowered address-space limit. Past
    // 2^31 bytes only the memory decides.
    QTest::newRow("beyond the address space left") << qint64(300) * 1024 * 1024 << true;
    QTest::newRow("3 GB, beyond the address space left") << qint64(3) * 1024 * 1024 * 1024 << true;
#endif
}

// The files are sparse: nothing is written to disk, and nothing of them may be read.
void LargeDocsTest::fileTooLargeIsRefused()
{
    QFETCH(qint64, size);
    QFETCH(bool, limitAddressSpace);
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("huge.txt"));
    {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(size));
    }
    f.document().setText(QStringLiteral("kept"));

    rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
    if (limitAddressSpace)
        QVERIFY(leaveAddressSpace(512 * 1024 * 1024));
    f.module().strFileName = path;
    const bool loaded = f.module().LoadTextFile(path);
    QCOMPARE(setrlimit(RLIMIT_AS, &before), 0);

    QVERIFY(!loaded);
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.lastBoxPrompt().startsWith(QStringLiteral("ファイルを開けません。\r\n") + path),
        qPrintable(f.host.lastBoxPrompt()));
    QVERIFY(f.host.lastBoxPrompt().contains(QStringLiteral("ファイルが大きすぎます")));
    // The box says what the file would need and what there is.
    QVERIFY(f.host.lastBoxPrompt().contains(QStringLiteral("MB のメモリが要りますが")));
    QCOMPARE(f.text(), QStringLiteral("kept"));
    QCOMPARE(f.caption(), QStringLiteral("無題 - ベルモラ"));
}

// A document needs about two and a half times its file in memory (MemoryBudget.cpp): 100 MB of
// single-byte text, the most units a byte can give, loads with 512 MB to spare.
void LargeDocsTest::fileThatFitsIsLoaded_data()
{
    QTest::addColumn<int>("unused");
#if !defined(__SANITIZE_ADDRESS__)
    // Under a lowered address-space limit, as fileTooLargeIsRefused's rows.
    QTest::newRow("100 MB with 512 MB to spare") << 0;
#endif
}

void LargeDocsTest::fileThatFitsIsLoaded()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("fits.txt"));
    const qint64 size = qint64(100) * 1024 * 1024;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // NUL bytes: one unit each
    }
    rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
    QVERIFY(leaveAddressSpace(512 * 1024 * 1024));
    const bool loaded = f.module().LoadTextFile(path);
    if (loaded)
        f.module().finishLoading();
    const qsizetype length = f.document().length();
    f.document().setText(QString());
    QCOMPARE(setrlimit(RLIMIT_AS, &before), 0);
    QVERIFY2(loaded, qPrintable(f.host.lastBoxPrompt()));
    QVERIFY(f.host.boxes.isEmpty());
    QCOMPARE(length, size);
}

// Another program cuts the file short while the loader reads it: the load gets fewer bytes, never
// a crash. The cut comes at the first read() or as soon as the file is mapped (reading through a
// mapping raised SIGBUS).
void LargeDocsTest::fileCutShortWhileRead()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("cut.txt"));
    const QByteArray bytes = lines(64 * 1024 * 1024);
    QVERIFY(writeBytes(path, bytes));
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_ACCESS) >= 0);
    const QByteArray name = QFile::encodeName(path);
    std::atomic<bool> loaded {false};
    std::thread cutter([&] {
        char event[sizeof(inotify_event) + 256];
        while (!loaded) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            const bool mapped = maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
            if (mapped || ::read(watch, event, sizeof event) > 0) {
                (void)::truncate(name.constData(), 1000);
                return;
            }
        }
    });
    const bool opened = f.module().LoadTextFile(path);
    f.module().finishLoading();
    loaded = true;
    cutter.join();
    ::close(watch);
    QVERIFY(opened);
    // However late the cut came, the text is the start of the file.
    QVERIFY(QString::fromLatin1(bytes).startsWith(f.text()));
}

// The same cut, for certain between two pieces of a load that is held there: the pieces after it
// find fewer bytes than the file had, and the text ends where the file now does.
void LargeDocsTest::fileCutShortBetweenPieces()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("cut.txt"));
    const QByteArray bytes = lines(8 * DocumentLoader::PieceSize);
    QVERIFY(writeBytes(path, bytes));
    HeldLoad held;
    QVERIFY(held.isValid());
    QVERIFY(f.module().LoadTextFile(path));
    QVERIFY(f.module().isLoading());
    const qint64 cut = 3 * DocumentLoader::PieceSize + 12345;
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), cut), 0);
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!f.module().isLoading(), 60000);
    const QString text = f.module().document->text();
    QVERIFY(QString::fromLatin1(bytes).startsWith(text));
    QVERIFY(text.size() <= cut);
    QVERIFY(text.size() >= cut - 2); // but for a final break
}

QTEST_GUILESS_MAIN(LargeDocsTest)
#include "tst_largedocs.moc"
