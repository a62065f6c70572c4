// The periodic backup: what it writes, where, one name per running instance, and the offer of a
// backup that a crashed run left behind.
#include "main/Backup.h"
#include "main/BackupWriter.h"
#include "support/AddressSpaceLimit.h"
#include "support/AsNobody.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "text/TextStore.h"
#include "ui/TextBox.h"

#include <QCryptographicHash>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString savePrompt = QStringLiteral("テキストが変更されています。保存しますか？");

// Where a MainFixture's instances keep their backups: its own user data folder.
QString backupFolder(const MainFixture &f)
{
    return f.path(QStringLiteral("data/velmora"));
}

// The box for a failed backup reads as this, the path, a line with the cause, and then
// previousKept.
const QString backupFailed = QStringLiteral("バックアップを保存できませんでした。\r\n");
const QString previousKept = QStringLiteral("\r\n前のバックアップはそのまま残ります。");

// QVERIFY returns from this helper only: a failure is recorded, but the calling test goes on.
// ReadWrite keeps the contents, and the time is set last because a later write would change it.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Files may grow no larger than this while it lives: a write past it fails as on a full disk, and
// root is held by it too.
struct FileSizeLimit
{
    rlimit before {};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default the signal for passing the limit ends the process. Ignored, it lets the write
        // return an error instead. It stays ignored after this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without being root.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before); }
};

// A process id that no process has: ids stay below pid_max.
QByteArray deadPid()
{
    QFile file(QStringLiteral("/proc/sys/kernel/pid_max"));
    // The trailing newline is trimmed because the lock's own newline follows the id. The fixed
    // number below serves where the file can't be read.
    if (file.open(QIODevice::ReadOnly))
        return file.readAll().trimmed();
    return "4194304";
}

// The lock a killed instance leaves: a real lock file, its process gone.
bool leaveStaleLock(const QString &lockPath)
{
    // A real lock is taken under another name first, so that the copy has the host name and other
    // lines QLockFile expects.
    const QString scratch = lockPath + QStringLiteral(".scratch");
    QByteArray contents;
    {
        QLockFile live(scratch);
        if (!live.tryLock(0))
            return false;
        // Has to be read while the lock is held, since QLockFile removes its file when it is
        // destroyed.
        contents = readBytes(scratch);
    }
    // The first line of a lock file is the process id. Only that is replaced: "1234\n..." becomes
    // "4194304\n...", and the rest still names this machine, without which the id would prove
    // nothing.
    contents.replace(0, contents.indexOf('\n'), deadPid());
    return writeBytes(lockPath, contents);
}

// Root writes into any folder, so a test that needs a folder it cannot write runs its body again
// as the user "nobody" (which shows only what fails). False when that run failed.
bool rerunAsNobody(const char *function)
{
    QByteArray why;
    const int status = runAsNobody(
        QFile::encodeName(QCoreApplication::applicationFilePath()), {function, "-silent"}, &why);
    if (status < 0)
        qWarning("%s", why.constData());
    return status == 0;
}

} // namespace

class BackupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timerIsWired();
    void emptyTextWritesNothing();
    void typedTextIsStillAskedAboutAfterATick();
    void tickLeavesFlagAlone();
    void unchangedTickWritesNothing_data();
    void unchangedTickWritesNothing();
    void crashMidBackupKeepsThePrevious();
    void editDuringABackupStopsIt();
    void everyPartDecidesTheEncoding_data();
    void everyPartDecidesTheEncoding();
    void holdsWhatSaveWrites_data();
    void holdsWhatSaveWrites();
    void portableBackupBesideProgram();
    void unwritableProgramFolderFallsBack();
    void failedBackupKeepsThePreviousOne();
    void writtenWhenNoThreadCanStart();
    void failureToldOncePerCause();
    void noFolderForTheBackup();
    void eachInstanceHasItsOwnBackup();
    void recovery_data();
    void recovery();
    void nothingToRecover_data();
    void nothingToRecover();
    void claimRemovesItsLeftovers_data();
    void claimRemovesItsLeftovers();
    void recoveryKeepsTheDocumentsName_data();
    void recoveryKeepsTheDocumentsName();
    void nameFileForms_data();
    void nameFileForms();
};

void BackupTest::timerIsWired()
{
    MainFixture f;
    QCOMPARE(f.main->tmrBackup.interval(), 60000);
    QVERIFY(f.main->tmrBackup.isActive());
    f.main->txtTextArea->setText(QStringLiteral("tick"));
    f.main->tmrBackup.setInterval(10); // the real minute is too long to wait for
    // Keeps the event loop running until the bytes match or the wait times out. The timer itself
    // has to fire here, where the other tests call its handler.
    QTRY_COMPARE(
        readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt")), QByteArray("tick\r\n"));
}

void BackupTest::emptyTextWritesNothing()
{
    MainFixture f;
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    tickBackup(*f.main);
    QVERIFY(!QFileInfo::exists(backup));

    // An older backup is left as it was.
    QVERIFY(writeBytes(backup, "older\r\n"));
    tickBackup(*f.main);
    QCOMPARE(readBytes(backup), QByteArray("older\r\n"));
}

void BackupTest::typedTextIsStillAskedAboutAfterATick()
{
    MainFixture f;
    QTest::keyClicks(f.main->txtTextArea, QStringLiteral("abc"));
    QVERIFY(f.module().blnTextChanged);
    tickBackup(*f.main);
    QCOMPARE(
        readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt")), QByteArray("abc\r\n"));
    QVERIFY(f.module().blnTextChanged);

    f.host.boxAnswers << vbCancel;
    QVERIFY(!f.main->close());
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, savePrompt);
}

void BackupTest::tickLeavesFlagAlone()
{
    MainFixture f;
    f.main->txtTextArea->setText(QStringLiteral("placed by code"));
    tickBackup(*f.main);
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(f.main->close()); // nothing to ask about
    QVERIFY(f.host.boxes.isEmpty());
}

namespace {

struct FileStamp
{
    ino_t inode = 0;
    timespec modified {};
    bool operator==(const FileStamp &other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mtim};
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

void BackupTest::unchangedTickWritesNothing_data()
{
    // What happens between the two ticks, and whether the second one writes.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("writes");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("a read that moves the text's gap") << QStringLiteral("read") << false;
    QTest::newRow("typing") << QStringLiteral("type") << true;
    QTest::newRow("an edit undone") << QStringLiteral("undo") << true;
}

void BackupTest::unchangedTickWritesNothing()
{
    QFETCH(QString, between);
    QFETCH(bool, writes);
    MainFixture f;
    const QString folder = backupFolder(f);
    const QString backup = folder + QStringLiteral("/Velmora_backup.txt");
    f.main->txtTextArea->setText(QStringLiteral("一行目\r\n二行目"));
    f.main->txtTextArea->setSelStart(3);
    QTest::keyClicks(f.main->txtTextArea, QStringLiteral("x")); // the gap now stands in the text
    tickBackup(*f.main);
    QCOMPARE(readBytes(backup), f.module().losslessBytes(QStringLiteral("一行目x\r\n二行目")));
    // An old time, so that a write within the same clock tick still shows.
    setModified(backup, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    setModified(backup + QStringLiteral(".name"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const FileStamp before = stampOf(backup);
    const FileStamp nameBefore = stampOf(backup + QStringLiteral(".name"));
    const QStringList filesBefore = filesIn(folder);

    if (between == u"read")
        QCOMPARE(f.module().document->textView(), QStringLiteral("一行目x\r\n二行目"));
    if (between == u"type" || between == u"undo")
        QTest::keyClicks(f.main->txtTextArea, QStringLiteral("y"));
    if (between == u"undo")
        f.module().document->undo();
    tickBackup(*f.main);

    const QString text = f.module().document->text();
    QCOMPARE(readBytes(backup), f.module().losslessBytes(text));
    QCOMPARE(stampOf(backup) == before, !writes);
    QCOMPARE(stampOf(backup + QStringLiteral(".name")) == nameBefore, !writes);
    QCOMPARE(filesIn(folder), filesBefore); // no temporary left, none made
}

void BackupTest::crashMidBackupKeepsThePrevious()
{
    if (qEnvironmentVariableIsSet("VELMORA_TEST_BACKUP_CHILD")) {
        // The child: a window over the parent's data folder, killed once the first piece of its
        // backup is in the file being written.
        FakeHost host;
        host.programFolderPath = qEnvironmentVariable("VELMORA_TEST_BACKUP_CHILD");
        Main main(host, host.programFolderPath);
        main.Form_Load(QString());
        main.tmrBackup.stop();
        main.txtTextArea->setText(QString(2 * 1024 * 1024, u'新'));
        const QString told = host.programFolderPath + QStringLiteral("/piece written");
        BackupWriter::setPieceObserver([told](qint64 written) {
            if (written == 0)
                return; // the byte-order mark's place: the text comes next
            QFile(told).open(QIODevice::WriteOnly);
            std::raise(SIGKILL);
        });
        tickBackup(main);
        QFAIL("the backup was written without a piece told");
    }
    MainFixture f;
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    f.main->txtTextArea->setText(QStringLiteral("前のバックアップ"));
    tickBackup(*f.main);
    const QByteArray previous = readBytes(backup);
    const QByteArray previousName = readBytes(backup + QStringLiteral(".name"));
    QVERIFY(!previous.isEmpty() && !previousName.isEmpty());
    f.main.reset(); // lets the name go

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_TEST_BACKUP_CHILD"), f.host.programFolderPath);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("crashMidBackupKeepsThePrevious"), QStringLiteral("-silent")});
    QVERIFY(child.waitForFinished(-1));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(f.host.programFolderPath + QStringLiteral("/piece written")));

    // The previous backup stays whole, and the name file still names it (beside the pending line
    // of the backup that did not come to stand).
    QCOMPARE(readBytes(backup), previous);
    const QByteArray name = readBytes(backup + QStringLiteral(".name"));
    for (const QByteArray &line : previousName.split('\n'))
        QVERIFY2(name.contains(line), name.constData());
}

void BackupTest::editDuringABackupStopsIt()
{
    MainFixture f;
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    f.main->txtTextArea->setText(QStringLiteral("前"));
    tickBackup(*f.main);
    const QByteArray previous = readBytes(backup);

    // The writer stops after its first piece until the edit is made.
    std::promise<void> pieceWritten;
    std::promise<void> edited;
    std::shared_future<void> editMade = edited.get_future().share();
    bool first = true;
    BackupWriter::setPieceObserver([&](qint64 written) {
        if (written == 0 || !std::exchange(first, false))
            return;
        pieceWritten.set_value();
        editMade.wait();
    });
    const QString text(2 * 1024 * 1024, u'新');
    f.main->txtTextArea->setText(text);
    f.main->tmrBackup_Timer();
    pieceWritten.get_future().wait();
    f.main->txtTextArea->setSelStart(1024);
    QTest::keyClicks(f.main->txtTextArea, QStringLiteral("x")); // moves the units being read
    edited.set_value();
    f.main->backup()->waitForWrite();
    BackupWriter::setPieceObserver(nullptr);
    QCOMPARE(readBytes(backup), previous);
    QVERIFY(f.host.boxes.isEmpty()); // a backup stopped is no failure

    tickBackup(*f.main); // the next tick writes what there is now
    QCOMPARE(readBytes(backup), f.module().losslessBytes(f.module().document->text()));
}

void BackupTest::everyPartDecidesTheEncoding_data()
{
    // A character past the first MiB of units; the backup is UTF-8 with its mark only when the
    // document's encoding cannot hold it.
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<qsizetype>("before"); // units of "a" before it
    QTest::addColumn<bool>("marked");
    QTest::newRow("CP932, far in") << Encoding::Cp932 << qsizetype(3 << 20) << true;
    QTest::newRow("UTF-8, a pair across the first part's end")
        << Encoding::Utf8 << qsizetype((1 << 20) - 1) << false;
}

void BackupTest::everyPartDecidesTheEncoding()
{
    QFETCH(Encoding, encoding);
    QFETCH(qsizetype, before);
    QFETCH(bool, marked);
    MainFixture f;
    const QString text = QString(before, u'a') + QStringLiteral("😀");
    f.main->txtTextArea->setText(text);
    f.module().document->file().format.encoding = encoding;
    tickBackup(*f.main);
    const QByteArray bytes = readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt"));
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), marked);
    QCOMPARE(bytes.endsWith(QStringLiteral("😀\r\n").toUtf8()), true);
}

void BackupTest::holdsWhatSaveWrites_data()
{
    QTest::addColumn<QByteArray>("file"); // loaded first; null for a new document
    QTest::addColumn<QString>("text"); // set after loading; null to keep the loaded text
    QTest::addColumn<QByteArray>("backup");
    // A new document gets a final CR LF when written, though the text in the box has none.
    QTest::newRow("new document") << QByteArray() << QStringLiteral("abc") << QByteArray("abc\r\n");
    QTest::newRow("new document, cp932") << QByteArray() << QStringLiteral("日本\r\n語")
                                         << QByteArray("\x93\xfa\x96\x7b\r\n\x8c\xea\r\n");
    // The text's own break counts as a line, so the final one is added after it and the file holds
    // two.
    QTest::newRow("text of breaks")
        << QByteArray() << QStringLiteral("\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("lf file") << QByteArray("x\ny\n") << QString() << QByteArray("x\ny\n");
    // A loaded file without a final break is written back without one, unlike a new document.
    QTest::newRow("no final break") << QByteArray("abc") << QString() << QByteArray("abc");
    QTest::newRow("utf-8 file") << QByteArray("\xef\xbb\xbf\xc3\xa9\r\n") << QString()
                                << QByteArray("\xef\xbb\xbf\xc3\xa9\r\n");
    // Bytes that aren't valid in the file's encoding have to come back unchanged from reading and
    // writing.
    QTest::newRow("escaped bytes")
        << QByteArray("a\x81\x20z\r\n") << QString() << QByteArray("a\x81\x20z\r\n");
    // Shift_JIS has no emoji: the backup keeps the text whole as UTF-8 rather than write "?".
    QTest::newRow("emoji") << QByteArray() << QStringLiteral("abc😀")
                           << QByteArray("\xef\xbb\xbf"
                                         "abc\xf0\x9f\x98\x80\r\n");
    // The encoding changes to UTF-8, but the rest of the file's format stays: LF breaks, and a
    // final one because the loaded file had it.
    QTest::newRow("emoji in an lf file") << QByteArray("x\n") << QStringLiteral("😀\ny")
                                         << QByteArray("\xef\xbb\xbf\xf0\x9f\x98\x80\ny\n");
}

void BackupTest::holdsWhatSaveWrites()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, backup);
    MainFixture f;
    if (!file.isNull()) {
        QVERIFY(writeBytes(f.path(QStringLiteral("doc.txt")), file));
        QVERIFY(f.module().LoadTextFile(f.path(QStringLiteral("doc.txt"))));
    }
    if (!text.isNull())
        f.main->txtTextArea->setText(text);
    f.host.boxes.clear();
    const TextFormat format = f.module().document->file().format;
    const QString name = f.module().strFileName;

    tickBackup(*f.main);
    QCOMPARE(readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt")), backup);
    // The backup asks nothing, and leaves the document's own encoding to Save.
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(f.module().document->file().format == format);
    QCOMPARE(f.module().strFileName, name);
}

void BackupTest::portableBackupBesideProgram()
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(writeBytes(program + QStringLiteral("/velmora.portable"), QByteArray()));
    FakeHost host;
    host.programFolderPath = program;
    Main main(host, program);
    main.Form_Load(QString());
    main.txtTextArea->setText(QStringLiteral("portable"));
    tickBackup(main);
    QCOMPARE(
        readBytes(program + QStringLiteral("/Velmora_backup.txt")), QByteArray("portable\r\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data/velmora/Velmora_backup.txt"))));
}

void BackupTest::unwritableProgramFolderFallsBack()
{
    if (::geteuid() == 0) {
        QVERIFY(rerunAsNobody("unwritableProgramFolderFallsBack"));
        return;
    }
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(writeBytes(program + QStringLiteral("/velmora.portable"), QByteArray()));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    FakeHost host;
    host.programFolderPath = program;
    {
        Main main(host, program);
        main.Form_Load(QString());
        main.txtTextArea->setText(QStringLiteral("read-only medium"));
        tickBackup(main);
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("data/velmora/Velmora_backup.txt"))),
            QByteArray("read-only medium\r\n"));
        QVERIFY(host.boxes.isEmpty());
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void BackupTest::failedBackupKeepsThePreviousOne()
{
    if (::geteuid() == 0) {
        QVERIFY(rerunAsNobody("failedBackupKeepsThePreviousOne"));
        return;
    }
    MainFixture f;
    const QString folder = backupFolder(f);
    const QString backup = folder + QStringLiteral("/Velmora_backup.txt");
    f.main->txtTextArea->setText(QStringLiteral("first"));
    tickBackup(*f.main);
    QCOMPARE(readBytes(backup), QByteArray("first\r\n"));

    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    f.main->txtTextArea->setText(QStringLiteral("second"));
    tickBackup(*f.main);
    tickBackup(*f.main); // the same cause a minute later: no second box
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readBytes(backup), QByteArray("first\r\n"));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        backupFailed + backup + QStringLiteral("\r\nアクセスが拒否されました。") + previousKept);
    QCOMPARE(f.host.boxes[0].buttons, 16);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList({QStringLiteral("Velmora_backup.txt"),
            QStringLiteral("Velmora_backup.txt.lock"), QStringLiteral("Velmora_backup.txt.name")}));
}

// With no room left for a thread's stack the writer's thread cannot be started: the backup is
// written all the same, and finished comes as it does from the thread. Before, the failed start
// threw out of the tick.
void BackupTest::writtenWhenNoThreadCanStart()
{
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator cannot work under a lowered address-space limit.
    QTemporaryDir dir;
    TextStore store;
    store.replace(0, 0, u"一行目\r\nsecond");
    BackupJob job;
    job.backupPath = dir.filePath(QStringLiteral("backup.txt"));
    job.namePath = dir.filePath(QStringLiteral("backup.txt.name"));
    job.nameRecord = [](const QByteArray &digest) { return digest; };
    job.text = store.spans();
    BackupWriter writer;
    QSignalSpy finished(&writer, &BackupWriter::finished);
    {
        AddressSpaceLimit limit(4 * 1024 * 1024); // less than a thread's stack
        QVERIFY(limit.isSet());
        writer.start(job);
    }
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(readBytes(job.backupPath), QByteArray("\x88\xea\x8d\x73\x96\xda\r\nsecond"));
    QVERIFY(QFile::exists(job.namePath));
#endif
}

void BackupTest::failureToldOncePerCause()
{
    MainFixture f;
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    const QString isFolder
        = backupFailed + backup + QStringLiteral("\r\nフォルダです。") + previousKept;
    const QString tooLarge
        = backupFailed + backup + QStringLiteral("\r\nファイルが大きすぎます。") + previousKept;
    const auto tick = [&f](const QString &text) {
        f.main->txtTextArea->setText(text);
        tickBackup(*f.main);
    };
    const auto prompts = [&f] {
        QStringList shown;
        for (const FakeHost::Box &box : f.host.boxes)
            shown << box.prompt;
        return shown;
    };
    tick(QStringLiteral("first"));
    QVERIFY(f.host.boxes.isEmpty());

    QVERIFY(QFile::remove(backup));
    QVERIFY(QDir().mkdir(backup));
    tick(QStringLiteral("second"));
    tick(QStringLiteral("third"));
    QCOMPARE(prompts(), QStringList {isFolder});

    // Another cause is told at once: a disk that takes no more (as root too).
    QVERIFY(QDir().rmdir(backup));
    {
        const FileSizeLimit full(4);
        tick(QStringLiteral("fourth"));
        tick(QStringLiteral("fifth"));
    }
    QCOMPARE(prompts(), (QStringList {isFolder, tooLarge}));
    QVERIFY(!QFileInfo::exists(backup));

    // After a backup that worked, the first cause is news again.
    tick(QStringLiteral("sixth"));
    QCOMPARE(readBytes(backup), QByteArray("sixth\r\n"));
    QCOMPARE(f.host.boxes.size(), 2);
    QVERIFY(QFile::remove(backup));
    QVERIFY(QDir().mkdir(backup));
    tick(QStringLiteral("seventh"));
    QCOMPARE(prompts(), (QStringList {isFolder, tooLarge, isFolder}));
}

void BackupTest::noFolderForTheBackup()
{
    // The data folder lies below a regular file, so it cannot be made (root cannot either).
    MainFixture f(QString(), false);
    QVERIFY(writeBytes(f.path(QStringLiteral("plain")), "a file\r\n"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(f.path(QStringLiteral("plain/data"))));
    f.main->Form_Load(QString());
    QVERIFY(f.host.boxes.isEmpty()); // nothing to back up yet
    f.main->txtTextArea->setText(QStringLiteral("typed"));
    tickBackup(*f.main);
    tickBackup(*f.main);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        backupFailed + f.path(QStringLiteral("plain/data/velmora"))
            + QStringLiteral(
                "\r\nフォルダを作成できませんでした。パスの途中にフォルダでないものがあります。")
            + previousKept);
}

void BackupTest::eachInstanceHasItsOwnBackup()
{
    MainFixture f; // its environment names the user data folder for the other instances too
    const QDir folder(backupFolder(f));
    auto second = std::make_unique<Main>(f.host, f.host.programFolderPath);
    second->Form_Load(QString());

    f.main->txtTextArea->setText(QStringLiteral("one"));
    second->txtTextArea->setText(QStringLiteral("two"));
    tickBackup(*f.main);
    tickBackup(*second);
    QCOMPARE(
        readBytes(folder.filePath(QStringLiteral("Velmora_backup.txt"))), QByteArray("one\r\n"));
    QCOMPARE(
        readBytes(folder.filePath(QStringLiteral("Velmora_backup-2.txt"))), QByteArray("two\r\n"));

    // A normal end lets its name go, and the next start takes it; nobody is asked anything.
    f.main.reset();
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("Velmora_backup.txt.lock"))));
    Main third(f.host, f.host.programFolderPath);
    third.Form_Load(QString());
    third.txtTextArea->setText(QStringLiteral("three"));
    tickBackup(third);
    tickBackup(*second);
    QCOMPARE(
        readBytes(folder.filePath(QStringLiteral("Velmora_backup.txt"))), QByteArray("three\r\n"));
    QCOMPARE(
        readBytes(folder.filePath(QStringLiteral("Velmora_backup-2.txt"))), QByteArray("two\r\n"));
    QVERIFY(f.host.boxes.isEmpty());
}

void BackupTest::recovery_data()
{
    QTest::addColumn<int>("slot"); // the crashed run's name
    QTest::addColumn<bool>("held"); // the names before it: held by running instances, or free
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text"); // after the answer
    QTest::addColumn<QByteArray>("lock"); // what the lock holds; null: a dead process's
    QTest::newRow("yes") << 1 << false << QByteArray("\x89\xf1\x95\x9c\r\nabc\r\n") << int(vbYes)
                         << QStringLiteral("回復\r\nabc") << QByteArray();
    QTest::newRow("no") << 1 << false << QByteArray("lost\r\n") << int(vbNo) << QString()
                        << QByteArray();
    QTest::newRow("yes, utf-8 backup")
        << 1 << false << QByteArray("\xef\xbb\xbf\xf0\x9f\x98\x80\r\n") << int(vbYes)
        << QStringLiteral("😀") << QByteArray();
    QTest::newRow("second name, first held") << 2 << true << QByteArray("second\r\n") << int(vbYes)
                                             << QStringLiteral("second") << QByteArray();
    // A crash further up is not passed over for a free name.
    QTest::newRow("third name, others free") << 3 << false << QByteArray("third\r\n") << int(vbYes)
                                             << QStringLiteral("third") << QByteArray();
    // A run killed while its lock was written (or a full disk) leaves one that names no process,
    // which holds its name no more than a dead process's does.
    QTest::newRow("yes, the lock left empty") << 1 << false << QByteArray("empty\r\n") << int(vbYes)
                                              << QStringLiteral("empty") << QByteArray("");
    QTest::newRow("yes, the lock all zeros") << 2 << true << QByteArray("zeros\r\n") << int(vbYes)
                                             << QStringLiteral("zeros") << QByteArray(48, '\0');
}

void BackupTest::recovery()
{
    QFETCH(int, slot);
    QFETCH(bool, held);
    QFETCH(QByteArray, backup);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(QByteArray, lock);
    MainFixture f(QString(), false);
    const QDir folder(backupFolder(f));
    const QString backupPath = folder.filePath(BackupSlot::backupName(slot));
    QVERIFY(writeBytes(backupPath, backup));
    if (lock.isNull()) {
        QVERIFY(leaveStaleLock(backupPath + QStringLiteral(".lock")));
    } else {
        QVERIFY(writeBytes(backupPath + QStringLiteral(".lock"), lock));
        setModified(
            backupPath + QStringLiteral(".lock"), QDateTime::currentDateTime().addSecs(-60));
    }
    const QDateTime written(QDate(2026, 3, 4), QTime(5, 6, 7));
    {
        QFile file(backupPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    std::vector<std::unique_ptr<QLockFile>> running;
    for (int n = 1; held && n < slot; ++n) {
        running.push_back(std::make_unique<QLockFile>(
            folder.filePath(BackupSlot::backupName(n) + QStringLiteral(".lock"))));
        QVERIFY(running.back()->tryLock(0));
    }

    f.host.boxAnswers << answer;
    f.main->Form_Load(QString());
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("前回、Velmora は正常に終了しませんでした。\r\n"
                       "バックアップ（2026/03/04 05:06）を開きますか？"));
    QCOMPARE(f.host.boxes[0].buttons, 4 + 32);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("確認"));

    QCOMPARE(f.main->txtTextArea->text(), text);
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.module().blnTextChanged, answer == vbYes);

    // The name is this instance's now: its ticks go there, and a later start asks nothing.
    f.main->txtTextArea->setText(QStringLiteral("next"));
    tickBackup(*f.main);
    QVERIFY(readBytes(backupPath).endsWith("next\r\n")); // in the recovered document's encoding
    f.main.reset();
    QVERIFY(!QFileInfo::exists(backupPath + QStringLiteral(".lock")));
    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QCOMPARE(f.host.boxes.size(), 1);
}

void BackupTest::nothingToRecover_data()
{
    QTest::addColumn<QByteArray>("backup"); // null: no backup file
    QTest::addColumn<QString>("lock"); // "stale", "held" or "none"
    QTest::addColumn<QString>("name"); // the name this instance takes
    // This array is empty but not null, so a backup file of zero bytes is written. A crash that
    // left no text isn't worth a question.
    QTest::newRow("stale lock, empty backup")
        << QByteArray("") << QStringLiteral("stale") << QStringLiteral("Velmora_backup.txt");
    QTest::newRow("stale lock, no backup")
        << QByteArray() << QStringLiteral("stale") << QStringLiteral("Velmora_backup.txt");
    // The text is there, but without a lock it is what a normal end leaves behind.
    QTest::newRow("backup of a normal end")
        << QByteArray("kept\r\n") << QStringLiteral("none") << QStringLiteral("Velmora_backup.txt");
    QTest::newRow("held by a running instance") << QByteArray(
        "theirs\r\n") << QStringLiteral("held") << QStringLiteral("Velmora_backup-2.txt");
}

void BackupTest::nothingToRecover()
{
    QFETCH(QByteArray, backup);
    QFETCH(QString, lock);
    QFETCH(QString, name);
    MainFixture f(QString(), false);
    const QDir folder(backupFolder(f));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString backupPath = folder.filePath(QStringLiteral("Velmora_backup.txt"));
    if (!backup.isNull())
        QVERIFY(writeBytes(backupPath, backup));
    QLockFile held(backupPath + QStringLiteral(".lock"));
    if (lock == u"stale")
        QVERIFY(leaveStaleLock(backupPath + QStringLiteral(".lock")));
    else if (lock == u"held")
        QVERIFY(held.tryLock(0));

    f.main->Form_Load(QString());
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(!f.module().blnTextChanged);
    f.main->txtTextArea->setText(QStringLiteral("mine"));
    tickBackup(*f.main);
    QCOMPARE(readBytes(folder.filePath(name)), QByteArray("mine\r\n"));
    if (!backup.isNull() && name != u"Velmora_backup.txt")
        QCOMPARE(readBytes(backupPath), backup);
}

void BackupTest::claimRemovesItsLeftovers_data()
{
    QTest::addColumn<QString>("before"); // the first name: "free", "held" (running) or "crashed"
    QTest::addColumn<QString>("claimed");
    QTest::addColumn<QStringList>("kept"); // of the files planted in the test
    // A temporary file is the backup's name, a dot and six letters or digits. These miss that by
    // having five, a hyphen, seven, or another name in front, and have to survive.
    const QStringList lookalikes
        = {QStringLiteral("Velmora_backup.txt.notes"), QStringLiteral("Velmora_backup.txt.ab-cde"),
            QStringLiteral("Velmora_backup.txt.AbCdEfG"), QStringLiteral("memo.txt.AbCdEf")};
    // Claiming the first name clears only that name's temporaries; the one of the second name
    // stays.
    QTest::newRow("free name") << QStringLiteral("free") << QStringLiteral("Velmora_backup.txt")
                               << lookalikes
            + QStringList {QStringLiteral("Velmora_backup-2.txt.QwErTy")};
    QTest::newRow("name of a crashed run")
        << QStringLiteral("crashed") << QStringLiteral("Velmora_backup.txt")
        << lookalikes + QStringList {QStringLiteral("Velmora_backup-2.txt.QwErTy")};
    // The running instance may be in the middle of a write: its temporaries are its own.
    QTest::newRow("first name held, second taken")
        << QStringLiteral("held") << QStringLiteral("Velmora_backup-2.txt")
        << lookalikes
            + QStringList {QStringLiteral("Velmora_backup.txt.AbCdEf"),
                QStringLiteral("Velmora_backup.txt.name.x1Y2z3")};
}

void BackupTest::claimRemovesItsLeftovers()
{
    QFETCH(QString, before);
    QFETCH(QString, claimed);
    QFETCH(QStringList, kept);
    MainFixture f(QString(), false);
    const QDir folder(backupFolder(f));
    const QString first = folder.filePath(QStringLiteral("Velmora_backup.txt"));
    // The backup isn't empty, so that the crashed row really leads to an offer.
    QVERIFY(writeBytes(first, "backup\r\n"));
    // The first three are real temporaries: of the first backup, of its name file and of the
    // second backup. The rest are the lookalikes.
    const QStringList planted = {QStringLiteral("Velmora_backup.txt.AbCdEf"),
        QStringLiteral("Velmora_backup.txt.name.x1Y2z3"),
        QStringLiteral("Velmora_backup-2.txt.QwErTy"), QStringLiteral("Velmora_backup.txt.notes"),
        QStringLiteral("Velmora_backup.txt.ab-cde"), QStringLiteral("Velmora_backup.txt.AbCdEfG"),
        QStringLiteral("memo.txt.AbCdEf")};
    for (const QString &name : planted)
        QVERIFY(writeBytes(folder.filePath(name), "whole text\r\n"));
    QLockFile held(first + QStringLiteral(".lock"));
    if (before == u"held")
        QVERIFY(held.tryLock(0));
    else if (before == u"crashed")
        QVERIFY(leaveStaleLock(first + QStringLiteral(".lock")));

    f.main->Form_Load(QString());
    QCOMPARE(f.host.boxes.size(), before == u"crashed" ? 1 : 0); // the offer, answered No
    // The lock shows which name was taken, since no tick has written a backup yet.
    QVERIFY(QFileInfo::exists(folder.filePath(claimed + QStringLiteral(".lock"))));
    QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("Velmora_backup.txt"));
    left.removeIf([](const QString &name) { return name.endsWith(u".lock"); });
    // Both lists are sorted the same way, because the folder's own order may treat capitals
    // differently from the order given in the rows.
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
}

void BackupTest::recoveryKeepsTheDocumentsName_data()
{
    QTest::addColumn<QString>(
        "document"); // "untitled", or the name of doc.txt's fate after the backup
    QTest::addColumn<QString>("known"); // the name the offer gives, "" when it gives none
    QTest::addColumn<QString>("note"); // the offer's last line, "" for none
    QTest::addColumn<bool>("savesToTheName"); // Save writes doc.txt without asking for a name
    QTest::newRow("named document")
        << QStringLiteral("kept") << QStringLiteral("doc.txt") << QString() << true;
    QTest::newRow("document removed since")
        << QStringLiteral("removed") << QStringLiteral("doc.txt")
        << QStringLiteral("この文書は、今はありません。保存すると作られます。") << true;
    QTest::newRow("document saved after the backup")
        << QStringLiteral("saved later") << QStringLiteral("doc.txt")
        << QStringLiteral("この文書は、バックアップの後に保存されています。") << true;
    QTest::newRow("untitled document")
        << QStringLiteral("untitled") << QStringLiteral("無題") << QString() << false;
    // A kill between the backup and its name file: the name is of other bytes.
    QTest::newRow("name of an older backup")
        << QStringLiteral("backup rewritten") << QString() << QString() << false;
    QTest::newRow("no name file") << QStringLiteral("name file gone") << QString() << QString()
                                  << false;
#ifdef Q_OS_UNIX
    // Read as it stands, it would hold up the start until some program wrote to it.
    QTest::newRow("a FIFO for the name file")
        << QStringLiteral("name file a FIFO") << QString() << QString() << false;
#endif
}

void BackupTest::nameFileForms_data()
{
    // %1 stands for the backup's digest; the backup holds "text".
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("document"); // "-" for none
    QTest::newRow("first form") << QByteArray("%1\n/home/a.txt") << QStringLiteral("/home/a.txt");
    QTest::newRow("first form, other bytes")
        << QByteArray("%2\n/home/a.txt") << QStringLiteral("-");
    // A pending line belongs to the second form only: a first line "pending" is no digest.
    QTest::newRow("first form, a pending first line")
        << QByteArray("pending\n/home/a.txt") << QStringLiteral("-");
    QTest::newRow("second form") << QByteArray("velmora-backup-name 2\n%1\t2f612e747874\n")
                                 << QStringLiteral("/a.txt");
    QTest::newRow("second form, the pending line")
        << QByteArray("velmora-backup-name 2\npending\t2f622e747874\n%2\t2f612e747874\n")
        << QStringLiteral("/b.txt");
    QTest::newRow("second form, other bytes only")
        << QByteArray("velmora-backup-name 2\n%2\t2f612e747874\n") << QStringLiteral("-");
}

void BackupTest::nameFileForms()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, document);
    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("Velmora_backup.txt"));
    QVERIFY(writeBytes(backup, "text"));
    const QByteArray digest = QCryptographicHash::hash("text", QCryptographicHash::Sha256).toHex();
    const QByteArray other = QCryptographicHash::hash("else", QCryptographicHash::Sha256).toHex();
    QVERIFY(writeBytes(backup + QStringLiteral(".name"),
        QByteArray(name).replace("%1", digest).replace("%2", other)));
    const std::optional<QString> read = recordedDocument(backup, backup + QStringLiteral(".name"));
    QCOMPARE(read.value_or(QStringLiteral("-")), document);
}

void BackupTest::recoveryKeepsTheDocumentsName()
{
    QFETCH(QString, document);
    QFETCH(QString, known);
    QFETCH(QString, note);
    QFETCH(bool, savesToTheName);
    MainFixture f(QString(), false);
    const QString doc = f.path(QStringLiteral("doc.txt"));
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    QVERIFY(writeBytes(doc, "saved\r\n"));
    f.main->Form_Load(document == u"untitled" ? QString() : QStringLiteral("\"%1\"").arg(doc));
    f.main->txtTextArea->setText(QStringLiteral("typed"));
    tickBackup(*f.main);
    // The run ends without letting its name go.
    f.main.reset();
    QVERIFY(leaveStaleLock(backup + QStringLiteral(".lock")));
    if (document == u"removed")
        QVERIFY(QFile::remove(doc));
    else if (document == u"backup rewritten")
        QVERIFY(writeBytes(backup, "typed later\r\n"));
    else if (document == u"name file gone")
        QVERIFY(QFile::remove(backup + QStringLiteral(".name")));
#ifdef Q_OS_UNIX
    else if (document == u"name file a FIFO")
        QVERIFY(QFile::remove(backup + QStringLiteral(".name"))
            && ::mkfifo(QFile::encodeName(backup + QStringLiteral(".name")).constData(), 0600)
                == 0);
#endif
    const QDateTime written(QDate(2026, 3, 4), QTime(5, 6, 7));
    setModified(backup, written);
    if (QFileInfo::exists(doc))
        setModified(doc, written.addSecs(document == u"saved later" ? 60 : -60));

    f.host.boxAnswers << vbYes;
    f.main = std::make_unique<Main>(f.host, f.host.programFolderPath);
    f.main->Form_Load(QString());
    QString prompt = QStringLiteral("前回、Velmora は正常に終了しませんでした。\r\n"
                                    "バックアップ（2026/03/04 05:06）を開きますか？");
    if (!known.isEmpty())
        prompt += QStringLiteral("\r\n文書：") + (known == u"無題" ? known : doc);
    if (!note.isEmpty())
        prompt += QStringLiteral("\r\n") + note;
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, prompt);
    QVERIFY(f.module().blnTextChanged);
    QCOMPARE(f.module().strFileName, savesToTheName ? doc : QStringLiteral("無題"));
    QCOMPARE(f.main->windowTitle(),
        savesToTheName ? QStringLiteral("doc.txt - ベルモラ") : QStringLiteral("無題 - ベルモラ"));

    const QByteArray before = readBytes(doc);
    f.main->mnuSave_Click(); // an unnamed document asks for a name: the dialog is cancelled
    QCOMPARE(f.host.dialogs.size(), savesToTheName ? 0 : 1);
    QCOMPARE(readBytes(doc), savesToTheName ? QByteArray("typed\r\n") : before);
}

QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
