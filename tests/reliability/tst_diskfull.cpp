// Saving onto a full disk: a tmpfs of a few hundred kilobytes that the test mounts itself (as
// root; skipped otherwise). A failed save of the document says so and why, keeps the old file and
// the modified flag, and a save elsewhere afterwards works; the backup and "config.ini" keep their
// old contents and say so once, and closing still goes on.

#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QDirIterator>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString diskFull = QStringLiteral("ディスクの空き容量が不足しています。");

// More than the small disk holds.
QString tooLargeText()
{
    return QString(300 * 1024, u'a');
}

} // namespace

class DiskFullTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void documentSaveFailsWithItsBox_data();
    void documentSaveFailsWithItsBox();
    void backupFailureIsToldOnce();
    void settingsFailureIsToldAndClosingGoesOn();

private:
    // The files of the disk, apart from the ones a test made on purpose: temporary files left by
    // a failed write would show here.
    QStringList filesOnDisk() const;
    // Fills what is left of the disk.
    void fillDisk();

    QTemporaryDir m_dir;
    QString m_disk;
    bool m_mounted = false;
};

void DiskFullTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("mounting the small tmpfs needs root; run as root to test a full disk");
    QVERIFY(m_dir.isValid());
    m_disk = m_dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(m_disk));
    if (::mount("tmpfs", QFile::encodeName(m_disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            "size=256k,mode=0755")
        != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    m_mounted = true;
}

void DiskFullTest::cleanupTestCase()
{
    if (m_mounted)
        QCOMPARE(::umount2(QFile::encodeName(m_disk).constData(), MNT_DETACH), 0);
}

void DiskFullTest::init()
{
    // Each test starts on an empty disk.
    QDir disk(m_disk);
    for (const QString &name :
        disk.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        QVERIFY(QFileInfo(disk.filePath(name)).isDir()
                ? QDir(disk.filePath(name)).removeRecursively()
                : disk.remove(name));
}

QStringList DiskFullTest::filesOnDisk() const
{
    QStringList files;
    QDirIterator it(m_disk, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_disk).relativeFilePath(it.next());
    files.removeAll(QStringLiteral("filler"));
    files.sort();
    return files;
}

void DiskFullTest::fillDisk()
{
    QFile filler(QDir(m_disk).filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) { }
    // A tmpfs takes whole pages; a last few bytes may still fit.
    while (filler.write("f", 1) == 1 && filler.flush()) { }
}

void DiskFullTest::documentSaveFailsWithItsBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fillFirst");
    QTest::addColumn<bool>("hardLinked"); // written in place: the old bytes come back from a copy
    // A small write stays in a buffer until the commit, a large one goes to the disk at once.
    QTest::newRow("larger than the disk") << tooLargeText() << false << false;
    QTest::newRow("small, onto a full disk") << QStringLiteral("短い本文") << true << false;
    QTest::newRow("hard link, larger than the disk") << tooLargeText() << false << true;
    QTest::newRow("hard link, no room for the copy") << QStringLiteral("短い本文") << true << true;
}

void DiskFullTest::documentSaveFailsWithItsBox()
{
    QFETCH(QString, text);
    QFETCH(bool, fillFirst);
    QFETCH(bool, hardLinked);
    const QString document = QDir(m_disk).filePath(QStringLiteral("文書.txt"));
    const QString link = QDir(m_disk).filePath(QStringLiteral("link.txt"));
    const QByteArray oldBytes("old text\r\n");
    QVERIFY(writeBytes(document, oldBytes));
    QStringList files {QStringLiteral("文書.txt")};
    if (hardLinked) {
        QCOMPARE(
            ::link(QFile::encodeName(document).constData(), QFile::encodeName(link).constData()),
            0);
        files.prepend(QStringLiteral("link.txt"));
    }

    MainFixture f(QStringLiteral("\"%1\"").arg(document));
    f.module().document->setText(text);
    f.module().blnTextChanged = true;
    const QString caption = f.main->windowTitle();
    if (fillFirst)
        fillDisk();

    f.main->mnuSave_Click();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("ファイルを保存できませんでした。\r\n") + document + QStringLiteral("\r\n")
            + diskFull);
    QCOMPARE(readBytes(document), oldBytes);
    QVERIFY(f.module().blnTextChanged);
    QCOMPARE(f.module().strFileName, document);
    QCOMPARE(f.main->windowTitle(), caption);
    QCOMPARE(filesOnDisk(), files);
    if (hardLinked)
        QCOMPARE(readBytes(link), oldBytes);

    // Save As into a folder with room works, and the document is then that file.
    const QString elsewhere = f.path(QStringLiteral("elsewhere.txt"));
    f.host.dialogAnswers << elsewhere;
    f.main->mnuSaveAs_Click();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(readBytes(elsewhere), f.module().documentBytes(text, Unmappable::Question));
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(f.module().strFileName, elsewhere);
}

void DiskFullTest::backupFailureIsToldOnce()
{
    MainFixture f(QString(), false);
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(m_disk).filePath(QStringLiteral("data"))));
    f.main->Form_Load(QString());
    f.main->tmrBackup.stop();
    f.module().document->setText(QStringLiteral("最初のバックアップ"));
    tickBackup(*f.main);
    const QString backup = QDir(m_disk).filePath(QStringLiteral("data/velmora/Velmora_backup.txt"));
    const QByteArray first = readBytes(backup);
    QVERIFY(!first.isEmpty());
    const QStringList before = filesOnDisk();

    f.module().document->setText(tooLargeText());
    tickBackup(*f.main);
    tickBackup(*f.main);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("バックアップを保存できませんでした。\r\n") + backup + QStringLiteral("\r\n")
            + diskFull + QStringLiteral("\r\n前のバックアップはそのまま残ります。"));
    QCOMPARE(readBytes(backup), first);
    QCOMPARE(filesOnDisk(), before);

    // Once there is room again, the next tick writes.
    f.module().document->setText(QStringLiteral("次のバックアップ"));
    tickBackup(*f.main);
    QCOMPARE(readBytes(backup), f.module().losslessBytes(QStringLiteral("次のバックアップ")));
}

void DiskFullTest::settingsFailureIsToldAndClosingGoesOn()
{
    const QString config = QDir(m_disk).filePath(QStringLiteral("config/velmora/config.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(config).path()));
    QVERIFY(writeBytes(config, "old.example.jp\r\n"));

    MainFixture f(QString(), false);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(m_disk).filePath(QStringLiteral("config"))));
    f.main->Form_Load(QString());
    QCOMPARE(f.module().strSmtpServer, QStringLiteral("old.example.jp"));
    f.module().strSmtpServer = QStringLiteral("new.example.jp");
    const QStringList before = filesOnDisk();
    fillDisk();

    f.main->show();
    QVERIFY(f.main->close());
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("設定ファイルを保存できませんでした。\r\n") + config + QStringLiteral("\r\n")
            + diskFull);
    QCOMPARE(readBytes(config), QByteArray("old.example.jp\r\n"));
    QCOMPARE(filesOnDisk(), before);
}

QTEST_MAIN(DiskFullTest)
#include "tst_diskfull.moc"
