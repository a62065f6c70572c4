// The periodic backup: what it writes, where, one name per running instance, and the offer of a
// backup that a crashed run left behind.
#include "host/TextBox.h"
#include "main/Backup.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"

#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {

const QString savePrompt = QStringLiteral("テキストが変更されています。保存しますか？");

// Where a MainFixture's instances keep their backups: its own user data folder.
QString backupFolder(const MainFixture &f)
{
    return f.path(QStringLiteral("data/velmora"));
}

// A process id that no process has: ids stay below pid_max.
QByteArray deadPid()
{
    QFile file(QStringLiteral("/proc/sys/kernel/pid_max"));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll().trimmed();
    return "4194304";
}

// The lock a killed instance leaves: a real lock file, its process gone.
bool leaveStaleLock(const QString &lockPath)
{
    const QString scratch = lockPath + QStringLiteral(".scratch");
    QByteArray contents;
    {
        QLockFile live(scratch);
        if (!live.tryLock(0))
            return false;
        contents = readBytes(scratch);
    }
    contents.replace(0, contents.indexOf('\n'), deadPid());
    return writeBytes(lockPath, contents);
}

// Root writes into any folder, so a test that needs a folder it cannot write runs its body again
// as the user "nobody". False (with the child's output shown) when that run failed.
bool rerunAsNobody(const char *function)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        qWarning("setpriv is missing");
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::tempPath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv,
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
            QString::fromLatin1(function)});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        qWarning("%s", child.readAll().constData());
        return false;
    }
    return true;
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
    void holdsWhatSaveWrites_data();
    void holdsWhatSaveWrites();
    void portableBackupBesideProgram();
    void unwritableProgramFolderFallsBack();
    void failedBackupKeepsThePreviousOne();
    void eachInstanceHasItsOwnBackup();
    void recovery_data();
    void recovery();
    void nothingToRecover_data();
    void nothingToRecover();
};

void BackupTest::timerIsWired()
{
    MainFixture f;
    QCOMPARE(f.main->tmrBackup.interval(), 60000);
    QVERIFY(f.main->tmrBackup.isActive());
    f.main->txtTextArea->setText(QStringLiteral("tick"));
    f.main->tmrBackup.setInterval(10); // the real minute is too long to wait for
    QTRY_COMPARE(
        readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt")), QByteArray("tick\r\n"));
}

void BackupTest::emptyTextWritesNothing()
{
    MainFixture f;
    const QString backup = backupFolder(f) + QStringLiteral("/Velmora_backup.txt");
    f.main->tmrBackup_Timer();
    QVERIFY(!QFileInfo::exists(backup));

    // An older backup is left as it was.
    QVERIFY(writeBytes(backup, "older\r\n"));
    f.main->tmrBackup_Timer();
    QCOMPARE(readBytes(backup), QByteArray("older\r\n"));
}

void BackupTest::typedTextIsStillAskedAboutAfterATick()
{
    MainFixture f;
    QTest::keyClicks(f.main->txtTextArea, QStringLiteral("abc"));
    QVERIFY(f.module().blnTextChanged);
    f.main->tmrBackup_Timer();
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
    f.main->tmrBackup_Timer();
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(f.main->close()); // nothing to ask about
    QVERIFY(f.host.boxes.isEmpty());
}

void BackupTest::holdsWhatSaveWrites_data()
{
    QTest::addColumn<QByteArray>("file"); // loaded first; null for a new document
    QTest::addColumn<QString>("text"); // set after loading; null to keep the loaded text
    QTest::addColumn<QByteArray>("backup");
    QTest::newRow("new document") << QByteArray() << QStringLiteral("abc") << QByteArray("abc\r\n");
    QTest::newRow("new document, cp932") << QByteArray() << QStringLiteral("日本\r\n語")
                                         << QByteArray("\x93\xfa\x96\x7b\r\n\x8c\xea\r\n");
    QTest::newRow("text of breaks")
        << QByteArray() << QStringLiteral("\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("lf file") << QByteArray("x\ny\n") << QString() << QByteArray("x\ny\n");
    QTest::newRow("no final break") << QByteArray("abc") << QString() << QByteArray("abc");
    QTest::newRow("utf-8 file") << QByteArray("\xef\xbb\xbf\xc3\xa9\r\n") << QString()
                                << QByteArray("\xef\xbb\xbf\xc3\xa9\r\n");
    QTest::newRow("escaped bytes")
        << QByteArray("a\x81\x20z\r\n") << QString() << QByteArray("a\x81\x20z\r\n");
    // Shift_JIS has no emoji: the backup keeps the text whole as UTF-8 rather than write "?".
    QTest::newRow("emoji") << QByteArray() << QStringLiteral("abc😀")
                           << QByteArray("\xef\xbb\xbf"
                                         "abc\xf0\x9f\x98\x80\r\n");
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
    const TextFormat format = f.module().document.format;
    const QString name = f.module().strFileName;

    f.main->tmrBackup_Timer();
    QCOMPARE(readBytes(backupFolder(f) + QStringLiteral("/Velmora_backup.txt")), backup);
    // The backup asks nothing, and leaves the document's own encoding to Save.
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(f.module().document.format == format);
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
    main.tmrBackup_Timer();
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
        main.tmrBackup_Timer();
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
    f.main->tmrBackup_Timer();
    QCOMPARE(readBytes(backup), QByteArray("first\r\n"));

    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    f.main->txtTextArea->setText(QStringLiteral("second"));
    f.main->tmrBackup_Timer();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readBytes(backup), QByteArray("first\r\n"));
    QVERIFY(f.host.boxes.isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList(
            {QStringLiteral("Velmora_backup.txt"), QStringLiteral("Velmora_backup.txt.lock")}));
}

void BackupTest::eachInstanceHasItsOwnBackup()
{
    MainFixture f; // its environment names the user data folder for the other instances too
    const QDir folder(backupFolder(f));
    auto second = std::make_unique<Main>(f.host, f.host.programFolderPath);
    second->Form_Load(QString());

    f.main->txtTextArea->setText(QStringLiteral("one"));
    second->txtTextArea->setText(QStringLiteral("two"));
    f.main->tmrBackup_Timer();
    second->tmrBackup_Timer();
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
    third.tmrBackup_Timer();
    second->tmrBackup_Timer();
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
    QTest::newRow("yes") << 1 << false << QByteArray("\x89\xf1\x95\x9c\r\nabc\r\n") << int(vbYes)
                         << QStringLiteral("回復\r\nabc");
    QTest::newRow("no") << 1 << false << QByteArray("lost\r\n") << int(vbNo) << QString();
    QTest::newRow("yes, utf-8 backup")
        << 1 << false << QByteArray("\xef\xbb\xbf\xf0\x9f\x98\x80\r\n") << int(vbYes)
        << QStringLiteral("😀");
    QTest::newRow("second name, first held")
        << 2 << true << QByteArray("second\r\n") << int(vbYes) << QStringLiteral("second");
    // A crash further up is not passed over for a free name.
    QTest::newRow("third name, others free")
        << 3 << false << QByteArray("third\r\n") << int(vbYes) << QStringLiteral("third");
}

void BackupTest::recovery()
{
    QFETCH(int, slot);
    QFETCH(bool, held);
    QFETCH(QByteArray, backup);
    QFETCH(int, answer);
    QFETCH(QString, text);
    MainFixture f(QString(), false);
    const QDir folder(backupFolder(f));
    const QString backupPath = folder.filePath(BackupSlot::backupName(slot));
    QVERIFY(writeBytes(backupPath, backup));
    QVERIFY(leaveStaleLock(backupPath + QStringLiteral(".lock")));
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
    f.main->tmrBackup_Timer();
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
    QTest::newRow("stale lock, empty backup")
        << QByteArray("") << QStringLiteral("stale") << QStringLiteral("Velmora_backup.txt");
    QTest::newRow("stale lock, no backup")
        << QByteArray() << QStringLiteral("stale") << QStringLiteral("Velmora_backup.txt");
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
    f.main->tmrBackup_Timer();
    QCOMPARE(readBytes(folder.filePath(name)), QByteArray("mine\r\n"));
    if (!backup.isNull() && name != u"Velmora_backup.txt")
        QCOMPARE(readBytes(backupPath), backup);
}

QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
