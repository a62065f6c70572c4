// Loading and saving documents: open-then-save writes the same bytes back, the final break is kept
// apart from the text, and every failure leaves the file and the flag as they were.
#include "core/AtomicFile.h"
#include "host/FileSystem.h"
#include "host/HostError.h"
#include "support/FileBytes.h"
#include "support/ModuleFixture.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends the whole run through qFatal when the path can't be read, so callers use the result without
// a check. stat follows symbolic links, and the name goes through QFile::encodeName because the
// system call takes bytes.
struct stat statOf(const QString &path)
{
    // The word struct is needed because a function stat has the same name, and the empty braces
    // zero the fields before the call fills them.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return info;
}

} // namespace

// Qt Test runs the private slots as tests. A slot with a partner ending in _data runs once for
// each row that partner adds, and the partner itself is not a test. Each test makes its own
// ModuleFixture, so the document, the flag and the recorded message boxes start fresh for each
// row. The fixture's host records boxes instead of showing them, which is how the tests check
// prompts and give answers.
class LoadSaveTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void newDocumentSavesWithCrLf_data();
    void newDocumentSavesWithCrLf();
    void finalBreakIsNotText();
    void missingFile();
    void specialFilesAreRefused_data();
    void specialFilesAreRefused();
    void invalidBytesAreReportedOnce();
    void unencodableQuestion_data();
    void unencodableQuestion();
    void failedWriteKeepsFileAndFlag();
    void randomBytesRoundTrip();
    void saveKeepsTheFile_data();
    void saveKeepsTheFile();
    void saveReachesTheDisk_data();
    void saveReachesTheDisk();
    void fileNamesKeepTheirBytes_data();
    void fileNamesKeepTheirBytes();
    void modifiedFollowsTheSavePoint_data();
    void modifiedFollowsTheSavePoint();
};

void LoadSaveTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("no final break") << QByteArray("abc");
    QTest::newRow("crlf") << QByteArray("abc\r\ndef\r\n");
    QTest::newRow("lf only") << QByteArray("abc\ndef\n");
    QTest::newRow("lone cr") << QByteArray("abc\rdef\r");
    QTest::newRow("mixed breaks") << QByteArray("a\r\nb\nc\rd\r\n\r\n\n");
    QTest::newRow("only a break") << QByteArray("\r\n");
    QTest::newRow("cp932 japanese")
        << QByteArray("\x93\xfa\x96\x7b\x8c\xea\r\n\x83\x65\x83\x58\x83\x67");
    // Several places break the double-byte rules here, among them a lead byte followed by a space
    // and a lead byte at the very end, where no second byte can follow.
    QTest::newRow("invalid bytes") << QByteArray("a\x81\x20z\x85\x40\r\n\xff\x82");
    QTest::newRow("nec selected ibm form") << QByteArray("\xed\x40\xee\xef\r\n");
    QTest::newRow("ibm form") << QByteArray("\xfa\x5c\xfa\x40\r\n");
    QTest::newRow("nec row 13 form") << QByteArray("\x87\x90\x87\x54\n");
    // The spaces are skipped by fromHex. The first and last lines hold the same two codes in
    // opposite order, so a save that settled on one code per character for the whole document
    // would change bytes.
    QTest::newRow("mixed duplicate forms")
        << QByteArray::fromHex("81E0 8790 0D0A FA5C ED40 0D0A FAFB EDDF FAFB 0D0A 8790 81E0");
    // The length is given because the data contains a zero byte, where the one-argument
    // constructor would stop. Seven bytes leave the last 0a as half of a UTF-16 unit, and that
    // half must come back too.
    QTest::newRow("utf-16le with an odd length") << QByteArray("\xff\xfe\x42\x30\x0d\x00\x0a", 7);
    QTest::newRow("utf-8 with bom") << QByteArray("\xef\xbb\xbf\xe6\x97\xa5\xe6\x9c\xac\r\n");
    QTest::newRow("utf-8 without bom") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n");
    // The repeat binds before the plus, so this is 40 well-formed lines followed by one line with
    // a stray ff. The bad byte sits at the far end and must still be written back as it was.
    QTest::newRow("utf-8 log with a bad byte")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ok\n").repeated(40) + "\xff\n";
    QTest::newRow("utf-16le") << QByteArray("\xff\xfe\x42\x30\x0d\x00\x0a\x00", 8);
    QTest::newRow("utf-16be") << QByteArray("\xfe\xff\x30\x42\x00\x0a", 6);
    // These are U+3042, U+00A0, U+2028, U+2029 and U+FDD0. The no-break space must not turn into a
    // plain space, nor the two separators into line breaks.
    QTest::newRow("nbsp and markers in utf-8")
        << QByteArray("\xe3\x81\x82\xc2\xa0\xe2\x80\xa8\xe2\x80\xa9\xef\xb7\x90\n");
}

void LoadSaveTest::roundTrip()
{
    QFETCH(QByteArray, bytes);
    ModuleFixture f;
    const QString in = f.path(QStringLiteral("in.txt"));
    const QString out = f.path(QStringLiteral("out.txt"));
    QVERIFY(writeBytes(in, bytes));
    f.module().strFileName = in;
    QVERIFY(f.module().LoadTextFile(in));
    // The save goes to a second name, so a save that wrote nothing can't pass by leaving the
    // original bytes in place.
    f.module().SaveTextFile(out);
    QCOMPARE(readBytes(out), bytes);
}

void LoadSaveTest::newDocumentSavesWithCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // A new document with no text still gets its final break, unlike a loaded file of zero bytes,
    // which roundTrip expects to stay at zero bytes.
    QTest::newRow("empty") << QString() << QByteArray("\r\n");
    QTest::newRow("abc") << QStringLiteral("abc") << QByteArray("abc\r\n");
    QTest::newRow("japanese") << QStringLiteral("日本") << QByteArray("\x93\xfa\x96\x7b\r\n");
    // Both characters have more than one code in CP932. With no loaded bytes to follow, the save
    // must pick the FA codes, as Windows does: U+2170 gives fa 40 and U+7E8A gives fa 5c.
    QTest::newRow("windows' duplicate form")
        << QStringLiteral("\u2170\u7e8a") << QByteArray("\xfa\x40\xfa\x5c\r\n");
}

void LoadSaveTest::newDocumentSavesWithCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    ModuleFixture f;
    f.document().setText(text);
    const QString out = f.path(QStringLiteral("new.txt"));
    // Set by hand so that the last check shows the save clearing the flag, whatever setText did to
    // it.
    f.module().blnTextChanged = true;
    f.module().SaveTextFile(out);
    QCOMPARE(readBytes(out), bytes);
    QVERIFY(!f.module().blnTextChanged);
}

void LoadSaveTest::finalBreakIsNotText()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("abc.txt"));
    QVERIFY(writeBytes(path, "abc\r\n"));
    // One pass could hide a slow growth. If the final break counted as text, or were added on top
    // of one already there, the file would gain a break per cycle and the text would stop being
    // "abc".
    for (int cycle = 0; cycle < 3; ++cycle) {
        QVERIFY(f.module().LoadTextFile(path));
        QCOMPARE(f.text(), QStringLiteral("abc"));
        f.module().SaveTextFile(path);
    }
    QCOMPARE(readBytes(path), QByteArray("abc\r\n"));
}

void LoadSaveTest::missingFile()
{
    ModuleFixture f;
    f.document().setText(QStringLiteral("kept"));
    f.module().blnTextChanged = true;
    // Taken before the failed load, so the later comparison holds whatever caption the fixture
    // starts with.
    const QString caption = f.caption();
    QVERIFY(!f.module().LoadTextFile(f.path(QStringLiteral("nothing.txt"))));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("ファイルがありません。"));
    // A missing file is reported with button value 0, whereas a file that exists but is refused
    // gets 16 in specialFilesAreRefused.
    QCOMPARE(f.host.boxes[0].buttons, 0);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(f.text(), QStringLiteral("kept"));
    QCOMPARE(f.caption(), caption);
    QVERIFY(f.module().blnTextChanged);
}

void LoadSaveTest::specialFilesAreRefused_data()
{
    // What the file is made into (in the test folder unless it names a device) and the reason
    // shown.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString onlyRegular = QStringLiteral("開けるのは通常のファイルだけです。");
    // The folder's reason stands alone. The fifo and device rows add the sentence that only
    // regular files can be opened.
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("フォルダです。");
    // A FIFO without a writer blocked the window in open() for good.
    QTest::newRow("fifo") << QStringLiteral("fifo")
                          << QStringLiteral("名前付きパイプ（FIFO）です。") + onlyRegular;
    // Read as a file, /dev/zero never ends; /dev/null is the same kind of thing, and harmless.
    QTest::newRow("device") << QStringLiteral("/dev/null")
                            << QStringLiteral("デバイスです。") + onlyRegular;
}

void LoadSaveTest::specialFilesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    ModuleFixture f;
    // For the device row the kind is already an absolute path and is used as it stands. The other
    // two kinds are made in the test folder under their own names.
    QString path = kind;
    if (kind == u"folder") {
        path = f.path(kind);
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"fifo") {
        path = f.path(kind);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // A good file is loaded first so that the refused load has something to lose: text, name and
    // caption must all still be those of kept.txt afterwards.
    const QString kept = f.path(QStringLiteral("kept.txt"));
    QVERIFY(writeBytes(kept, "kept\r\n"));
    QVERIFY(f.module().LoadTextFile(kept));
    QVERIFY(!f.module().LoadTextFile(path));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("ファイルを開けません。\r\n") + path + QStringLiteral("\r\n") + reason);
    QCOMPARE(f.host.boxes[0].buttons, 16);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(f.text(), QStringLiteral("kept"));
    QCOMPARE(f.module().strFileName, kept);
    QCOMPARE(f.caption(), QStringLiteral("kept.txt - ベルモラ"));
}

void LoadSaveTest::invalidBytesAreReportedOnce()
{
    ModuleFixture f;
    const QString path = f.path(QStringLiteral("bad.txt"));
    QVERIFY(writeBytes(path, "ok\r\nline\n\x81\x20 and \x85\x40\r\n"));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral(
            "このファイルには、文字コードとして正しくないバイトが 2 か所あります（最初は 3 "
            "行目）。\r\n元のバイトのまま保存します。"));
    QCOMPARE(f.host.boxes[0].buttons, 64);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Velmora"));
    QCOMPARE(f.caption(), QStringLiteral("bad.txt - ベルモラ"));
}

void LoadSaveTest::unencodableQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("utf8Afterwards");
    // The letter a is written as \x61 because a hex escape runs on through hex digits, so an a
    // straight after \xbf would be read as part of it.
    QTest::newRow("yes: utf-8 with bom")
        << int(vbYes) << QByteArray("\xef\xbb\xbf\x61\r\n\xf0\x9f\x98\x80\xc2\xa5\r\n") << true;
    // Two marks stand for two characters. The emoji takes two UTF-16 units in a QString but must
    // give one question mark, and U+00A5 gives the other instead of being turned into a backslash.
    QTest::newRow("no: question marks") << int(vbNo) << QByteArray("a\r\n??\r\n") << false;
    // The text <missing> is what readBytes gives for a file that isn't there, so this row proves
    // that cancelling doesn't even create an empty file.
    QTest::newRow("cancel: nothing written") << int(vbCancel) << QByteArray("<missing>") << false;
}

void LoadSaveTest::unencodableQuestion()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, written);
    QFETCH(bool, utf8Afterwards);
    ModuleFixture f;
    f.document().setText(QStringLiteral("a\r\n\U0001F600\u00a5"));
    f.module().blnTextChanged = true;
    // Queued before the save, because the host answers the question from this list while
    // SaveTextFile is still running.
    f.host.boxAnswers = {answer};
    const QString out = f.path(QStringLiteral("out.txt"));
    bool cancelled = false;
    // Cancelling reaches the caller as an exception and not as a return value, so the test must
    // catch it to go on and check the state left behind.
    try {
        f.module().SaveTextFile(out);
    } catch (const OperationCancelled &) {
        cancelled = true;
    }
    QCOMPARE(cancelled, answer == vbCancel);
    QCOMPARE(f.host.boxes.size(), 1);
    // The prompt names just the first character that can't be written and its line. U+00A5 can't
    // be written either but isn't listed.
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral(
            "この文書には、保存先の文字コード（Shift_"
            "JIS）で表せない文字があります（「\U0001F600」U+"
            "1F600、2 行目）。\r\n\r\nはい：UTF-8（BOM 付き）で保存します\r\nいいえ：表せない文字を"
            "「?」に置き換えて保存します\r\nキャンセル：保存しません"));
    QCOMPARE(f.host.boxes[0].buttons, 3);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("確認"));
    QCOMPARE(readBytes(out), written);
    // Answering no clears the flag as well, although the file then holds question marks where the
    // document holds the real characters.
    QCOMPARE(f.module().blnTextChanged, answer == vbCancel);
    // Yes changes the document's own encoding and not just this one write. No and cancel leave it
    // as it was.
    QCOMPARE(f.module().document->file().format.encoding == Encoding::Utf8Bom, utf8Afterwards);
}

void LoadSaveTest::failedWriteKeepsFileAndFlag()
{
    ModuleFixture f;
    f.document().setText(QStringLiteral("new text"));
    f.module().blnTextChanged = true;
    const QString nowhere = f.path(QStringLiteral("no/such/folder/file.txt"));
    // The parent folders don't exist, so nothing can be created there. The error must leave
    // SaveTextFile as a HostError, with the flag still set so that the text counts as unsaved.
    QVERIFY_THROWS_EXCEPTION(HostError, f.module().SaveTextFile(nowhere));
    QVERIFY(f.module().blnTextChanged);

    // Over a folder: the folder stays a folder.
    const QString folder = f.path(QStringLiteral("afolder"));
    QVERIFY(QDir().mkpath(folder));
    // A plain try is used here because the reason inside the error is checked too. QFAIL leaves
    // the test if the save returns normally.
    try {
        f.module().SaveTextFile(folder);
        QFAIL("saving over a folder succeeded");
    } catch (const HostError &error) {
        QCOMPARE(error.reason(), QStringLiteral("フォルダです。"));
    }
    QVERIFY(QFileInfo(folder).isDir());
}

void LoadSaveTest::randomBytesRoundTrip()
{
    // Random bytes load and save back unchanged, duplicate codes in mixed forms among them.
    ModuleFixture f;
    // The fixed seed gives the same bytes in every run, so a failing round can be repeated.
    QRandomGenerator random(20261220);
    const QString in = f.path(QStringLiteral("random.txt"));
    const QString out = f.path(QStringLiteral("random-out.txt"));
    for (int round = 0; round < 150; ++round) {
        // The upper bound is exclusive, so lengths run from 1 to 4095. The array may start
        // uninitialized because the loop below sets every byte.
        QByteArray bytes(int(random.bounded(1, 4096)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // Every few rounds, bytes that read as UTF-8.
        if (round % 5 == 0)
            bytes = QStringLiteral("日本語\r\n").repeated(3).toUtf8() + bytes;
        QVERIFY(writeBytes(in, bytes));
        // Random bytes often bring up the invalid-byte report, and without this the recorded boxes
        // would pile up over 150 rounds.
        f.host.boxes.clear();
        QVERIFY(f.module().LoadTextFile(in));
        f.module().SaveTextFile(out);
        // Compared by hand so that a failure names the round and shows the start of the input.
        // With a space after each byte, 300 characters of hex cover the first 100 bytes.
        if (readBytes(out) != bytes)
            QFAIL(qPrintable(QStringLiteral("round %1 differs: %2")
                                 .arg(round)
                                 .arg(QString::fromLatin1(bytes.toHex(' ').left(300)))));
    }
}

// A save keeps what the file is beyond its bytes: its other names (a hard link shows the new text),
// its owner and group when root saves someone else's file, its mode; and leaves nothing beside it.
void LoadSaveTest::saveKeepsTheFile_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<bool>("ownedByNobody"); // made so by root, who then saves it
    QTest::newRow("hard link") << true << false;
    QTest::newRow("nobody:nogroup 0640, saved by root") << false << true;
    QTest::newRow("hard link of nobody's, saved by root") << true << true;
}

void LoadSaveTest::saveKeepsTheFile()
{
    QFETCH(bool, hardLinked);
    QFETCH(bool, ownedByNobody);
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    // Giving a file to another user takes root, so the two nobody rows are skipped for ordinary
    // users while the plain hard link row still runs.
    if (ownedByNobody && geteuid() != 0)
        QSKIP("only root can give a file to nobody; run as root to test it");
    // Either lookup returns null when the name is unknown. This must come before the chown below,
    // which reads through both pointers.
    if (ownedByNobody && (!nobody || !nogroup))
        QSKIP("this system has no user nobody or no group nogroup");

    ModuleFixture f;
    const QString folder = f.path(QStringLiteral("docs"));
    const QString file = folder + QStringLiteral("/文書.txt");
    const QString otherName = folder + QStringLiteral("/別名.txt");
    QVERIFY(writeBytes(file, "old text\r\n"));
    const QByteArray path = QFile::encodeName(file);
    // chmod sets exactly 0640, whatever mode the umask left on the new file.
    QCOMPARE(::chmod(path.constData(), 0640), 0);
    if (ownedByNobody)
        QCOMPARE(::chown(path.constData(), nobody->pw_uid, nogroup->gr_gid), 0);
    QStringList names {QStringLiteral("文書.txt")};
    // The other name goes in front because the listing at the end is sorted by name, and 別
    // (U+5225) comes before 文 (U+6587).
    if (hardLinked) {
        QCOMPARE(::link(path.constData(), QFile::encodeName(otherName).constData()), 0);
        names.prepend(QStringLiteral("別名.txt"));
    }
    // Taken after the link and the change of owner and before the load, so it records the state
    // that the save has to keep.
    const struct stat before = statOf(file);

    QVERIFY(f.module().LoadTextFile(file));
    f.module().strFileName = file;
    f.document().setText(QStringLiteral("新しい本文"));
    f.module().SaveTextFile(file);

    // The expected bytes come from the module's own encoder, in the format the loaded file gave
    // the document. This test is about the file around the bytes, which the other tests spell out.
    const QByteArray expected
        = f.module().documentBytes(QStringLiteral("新しい本文"), Unmappable::Question);
    QCOMPARE(readBytes(file), expected);
    const struct stat after = statOf(file);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    // The inode is compared just for the linked file, since the second name can show the new text
    // only if the same inode was written. Without a link the save may put a new file in its place.
    if (hardLinked) {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(readBytes(otherName), expected);
    }
    // Hidden files are listed as well, so a temporary file or a backup left behind would show up
    // as an extra name.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
}

// Before a save returns, the new bytes are on disk, and after them the folder that names them (or
// a power cut could bring the old file back); a write in place puts its copy of the old bytes on
// disk, with its name, before the first new byte.
void LoadSaveTest::saveReachesTheDisk_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("new file") << false << false;
    QTest::newRow("replaced file") << true << false;
    QTest::newRow("hard link, written in place") << true << true;
}

void LoadSaveTest::saveReachesTheDisk()
{
    QFETCH(bool, exists);
    QFETCH(bool, hardLinked);
    ModuleFixture f;
    const QString file = f.path(QStringLiteral("文書.txt"));
    // The slash is added because the observer is expected to report a folder with one at the end,
    // which tells it from a file.
    const QString folder = QFileInfo(file).absolutePath() + u'/';
    if (exists)
        QVERIFY(writeBytes(file, "old text\r\n"));
    if (hardLinked) {
        QCOMPARE(::link(QFile::encodeName(file).constData(),
                     QFile::encodeName(f.path(QStringLiteral("link.txt"))).constData()),
            0);
    }
    // The observer belongs to FileSystem and outlives this test, while it writes into a local
    // list. The guard is declared after the list and so runs before the list is destroyed, even
    // when a failed check returns early.
    QStringList synced;
    FileSystem::setSyncObserver([&synced](const QString &path) { synced << path; });
    const auto forget = qScopeGuard([] { FileSystem::setSyncObserver({}); });
    f.document().setText(QStringLiteral("新しい本文"));
    f.module().SaveTextFile(file);

    if (!hardLinked) {
        QCOMPARE(synced, QStringList({file, folder}));
    } else {
        // The size is checked before any element is read. The first entry is the copy of the old
        // bytes, 文書.txt.old- plus a suffix, whose exact name the test can't know.
        QCOMPARE(synced.size(), 3);
        QVERIFY2(synced[0].startsWith(file + QStringLiteral(".old-")), qPrintable(synced[0]));
        QCOMPARE(synced.mid(1), QStringList({folder, file}));
        // The copy matters just while the file is being overwritten, and it must be gone once the
        // save has returned.
        QVERIFY(!QFileInfo::exists(synced[0]));
    }
}

void LoadSaveTest::modifiedFollowsTheSavePoint_data()
{
    // t types a character, u undoes, r redoes, s saves, e picks another encoding; after each the
    // flag is as flags says (1 modified).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("flags");
    QTest::newRow("undo back to the saved text") << "tstu"
                                                 << "1010";
    // Undoing past the save counts as modified, because the text then differs from the file. Redo
    // returns to the save point and clears the flag.
    QTest::newRow("undo past the save, redo back") << "tsur"
                                                   << "1010";
    // The two characters typed after the save form one undo step: the first u returns to the saved
    // text (0) and the second goes behind it (1). Had typing merged with the step before the save,
    // the first u would have skipped the saved state.
    QTest::newRow("typing after the save is a step of its own") << "tsttuu"
                                                                << "101101";
    // Typing after the undo discards the saved step. The last redo brings back an "x" equal to the
    // saved text, yet the flag stays 1, since it follows the save point and not a comparison of
    // texts.
    QTest::newRow("the saved step undone and typed over") << "tsutur"
                                                          << "101111";
    // Undo and redo return to the saved step, but the encoding still differs from the file's, so
    // the flag stays 1 throughout.
    QTest::newRow("a new encoding is no step to undo") << "tseur"
                                                       << "10111";
    QTest::newRow("undo to a new document's empty text") << "tu"
                                                         << "10";
}

void LoadSaveTest::modifiedFollowsTheSavePoint()
{
    QFETCH(QString, steps);
    QFETCH(QString, flags);
    ModuleFixture f;
    Document &document = f.document();
    const QString path = f.path(QStringLiteral("saved.txt"));
    QString seen;
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case u't':
            QVERIFY(document.typeText(u"x"));
            break;
        case u'u':
            QVERIFY(document.undo());
            break;
        case u'r':
            QVERIFY(document.redo());
            break;
        case u's':
            f.module().SaveTextFile(path);
            break;
        case u'e':
            f.module().setSaveEncoding(Encoding::Utf8);
            break;
        }
        // The flag is read after each step, so one comparison at the end shows the whole history
        // and where it went wrong.
        seen += f.module().blnTextChanged ? u'1' : u'0';
    }
    QCOMPARE(seen, flags);
}

// A file name is the system's bytes: those that are no UTF-8 come back as they were, so that
// such a file opens and saves under its own name; UTF-8 reads as its characters.
void LoadSaveTest::fileNamesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown"); // empty: not checked
    QTest::newRow("Latin-1 bytes") << QByteArray("na\xff\xfeme.txt") << QString();
    QTest::newRow("UTF-8") << QByteArray("\xe6\x97\xa5\xe8\xa8\x98.txt")
                           << QStringLiteral("日記.txt");
    QTest::newRow("UTF-8 cut short") << QByteArray("a\xe6\x97") << QString();
    // These bytes would be U+D800, half of a surrogate pair, which UTF-8 doesn't allow. They must
    // be kept as raw bytes like the other malformed names.
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80.txt") << QString();
    QTest::newRow("CP932") << QByteArray("\x93\xfa\x8b\x4c.txt") << QString();
    QTest::newRow("astral UTF-8") << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("😀");
}

void LoadSaveTest::fileNamesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const QString decoded = FileSystem::decodeName(name);
    // Holds for every row. For the malformed names it is the one check on the decoded form,
    // because how such bytes look as text isn't fixed here.
    QCOMPARE(FileSystem::encodeName(decoded), name);
    if (!shown.isEmpty())
        QCOMPARE(decoded, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Path and name are joined as bytes and the file is made with fopen, so that the name on disk
    // doesn't depend on the conversion being tested.
    const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
    FILE *made = std::fopen(native.constData(), "wb");
    QVERIFY(made);
    std::fputs("old\r\n", made);
    std::fclose(made);
    ModuleFixture f;
    const QString path = FileSystem::decodeName(native);
    QVERIFY(f.module().LoadTextFile(path));
    // No box means that the file was found under its decoded name and that its contents raised no
    // report.
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QCOMPARE(f.module().document->text(), QStringLiteral("old"));
    f.module().document->setText(QStringLiteral("new"));
    f.module().SaveTextFile(path);
    FILE *saved = std::fopen(native.constData(), "rb");
    QVERIFY(saved);
    // The buffer is larger than the five bytes expected, so extra bytes in the file would make the
    // comparison fail instead of being cut off.
    char bytes[16] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, saved);
    std::fclose(saved);
    QCOMPARE(QByteArray(bytes, qsizetype(got)), QByteArray("new\r\n"));
    // No second file under a name of the program's making (Qt's listing leaves such names out).
    const std::filesystem::path folder(QFile::encodeName(dir.path()).toStdString());
    // A default-made directory_iterator marks the end, so the distance is the number of entries in
    // the folder.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(LoadSaveTest)
#include "tst_loadsave.moc"
