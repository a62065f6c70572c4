// A velmora process killed with SIGKILL at random moments while it saves a large document and
// writes its backup: afterwards the document holds exactly one of the versions it was saving,
// the backup likewise, and a later save beside whatever temporary files the kills left works. A
// hard-linked document is written in place: a kill inside that write leaves the document half
// written, but only beside a whole copy of a version ("doc.txt.old-XXXXXX").
//
// The saving process is this very program started with "--saver": a main window on the fake
// host that saves through the File menu's Save and writes the backup through the backup timer's
// handler, in a loop, toggling the document between two versions.

#include "host/TextBox.h"
#include "support/MainFixture.h"
#include "text/DocumentCodec.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int Kills = 60;
// About 8 MB in CP932: long enough that a kill often lands inside a write.
constexpr qsizetype DocumentLines = 120'000;

QString largeText()
{
    QString text;
    const QString line
        = QStringLiteral("ベルモラは保存の途中で止められても元の文書を失わない。abc 0123\r\n");
    text.reserve(line.size() * DocumentLines);
    for (qsizetype i = 0; i < DocumentLines; ++i)
        text += line;
    return text;
}

// The two versions the saver toggles between: the first character changed.
QString versionOf(const QString &text, int version)
{
    return (version == 0 ? QStringLiteral("ベ") : QStringLiteral("X")) + text.mid(1);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The saver: loads the document named, says "ready", then saves and backs up forever.
int runSaver(const QString &folder)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    FakeHost host; // answers No to the recovery offer a killed run leaves
    host.programFolderPath = folder + QStringLiteral("/program");
    Main main(host, host.programFolderPath);
    main.Form_Load(QStringLiteral("\"%1/doc.txt\"").arg(folder));
    main.tmrBackup.stop();
    TextBox *box = main.txtTextArea;
    const qsizetype boxesAtStart = host.boxes.size(); // the recovery offer
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Each phase is announced before it starts, so the parent knows what a kill interrupted.
    const auto announce = [](const char *phase) {
        std::fputs(phase, stdout);
        std::fflush(stdout);
    };
    for (int version = 1;; version ^= 1) {
        box->setSelStart(0);
        box->setSelLength(1);
        box->setSelText(version == 0 ? QStringLiteral("ベ") : QStringLiteral("X"));
        announce("save\n");
        main.mnuSave_Click();
        announce("backup\n");
        main.tmrBackup_Timer();
        announce("edit\n");
        if (host.boxes.size() != boxesAtStart)
            return 1; // a save failed: the parent sees the exit
    }
}

} // namespace

class tst_KillSave : public QObject
{
    Q_OBJECT
private slots:
    void killedAtRandomMomentsLosesNothing_data();
    void killedAtRandomMomentsLosesNothing();
};

void tst_KillSave::killedAtRandomMomentsLosesNothing_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced by a rename") << false;
    QTest::newRow("hard link, written in place") << true;
}

void tst_KillSave::killedAtRandomMomentsLosesNothing()
{
    QFETCH(bool, hardLinked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("program"));
    writeAll(dir.filePath(QStringLiteral("program/velmora.portable")), QByteArray());

    // The bytes of each version; the backup holds the same bytes, for the document is CP932 and
    // holds nothing CP932 cannot.
    const QString text = largeText();
    const QByteArray oldBytes = encodeDocument(versionOf(text, 0), TextFormat());
    const QByteArray newBytes = encodeDocument(versionOf(text, 1), TextFormat());
    const QString document = dir.filePath(QStringLiteral("doc.txt"));
    const QString backup = dir.filePath(QStringLiteral("program/Velmora_backup.txt"));
    writeAll(document, oldBytes);
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    if (hardLinked)
        QVERIFY(::link(QFile::encodeName(document).constData(), QFile::encodeName(link).constData())
            == 0);
    const auto copiesOfOldBytes = [&dir] {
        return QDir(dir.path()).entryList({QStringLiteral("doc.txt.old-*")}, QDir::Files);
    };

    int survived = 0;
    QHash<QByteArray, int> interrupted; // by the phase the kill landed in
    for (int kill = 0; kill < Kills; ++kill) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(
            QCoreApplication::applicationFilePath(), {QStringLiteral("--saver"), dir.path()});
        QVERIFY(saver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            saver.canReadLine() || saver.state() == QProcess::NotRunning, 60000);
        QCOMPARE(saver.readLine(), QByteArray("ready\n"));

        // A random moment within the first few save-and-backup rounds.
        QTimer moment;
        moment.setSingleShot(true);
        QSignalSpy fired(&moment, &QTimer::timeout);
        moment.start(int(QRandomGenerator::global()->bounded(1500)));
        QVERIFY(fired.wait(5000));
        QVERIFY2(saver.state() == QProcess::Running, "the saver stopped by itself");
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished(10000));
        const QList<QByteArray> phases = saver.readAllStandardOutput().split('\n');
        const QByteArray last = phases.size() >= 2 ? phases[phases.size() - 2] : "start";
        ++interrupted[last.isEmpty() ? QByteArray("start") : last];

        const QByteArray onDisk = readAll(document);
        bool whole = onDisk == oldBytes || onDisk == newBytes;
        for (const QString &copy : copiesOfOldBytes()) {
            const QByteArray kept = readAll(dir.filePath(copy));
            whole = whole || kept == oldBytes || kept == newBytes;
        }
        if (hardLinked)
            QVERIFY(readAll(link) == onDisk);
        QVERIFY2(whole,
            qPrintable(QStringLiteral("kill %1: the document holds %2 bytes of neither version")
                           .arg(kill)
                           .arg(onDisk.size())));
        if (QFileInfo::exists(backup)) {
            const QByteArray backedUp = readAll(backup);
            QVERIFY2(backedUp == oldBytes || backedUp == newBytes,
                qPrintable(QStringLiteral("kill %1: the backup holds %2 bytes of neither version")
                               .arg(kill)
                               .arg(backedUp.size())));
        }
        ++survived;
    }

    // No temporary file is left beside the document or the backup (Qt writes them unnamed where
    // the file system allows), and a later save goes through.
    QStringList leftOver = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)
        + QDir(dir.filePath(QStringLiteral("program"))).entryList(QDir::Files | QDir::Hidden);
    for (const char *expected : {"doc.txt", "link.txt", "velmora.portable", "Velmora_backup.txt",
             "Velmora_backup.txt.lock"})
        leftOver.removeAll(QString::fromLatin1(expected));
    // A copy is left where a kill cut an in-place write short; it holds the user's text.
    const QStringList copies = copiesOfOldBytes();
    for (const QString &copy : copies)
        leftOver.removeAll(copy);
    QVERIFY2(leftOver.isEmpty(), qPrintable(leftOver.join(u' ')));
    MainFixture later(QStringLiteral("\"%1\"").arg(document));
    // A document a kill left half written may hold bytes that its load reports.
    const qsizetype loadBoxes = later.host.boxes.size();
    if (!hardLinked)
        QCOMPARE(loadBoxes, 0);
    later.module().txtTextArea->setText(QStringLiteral("後の保存"));
    later.main->mnuSave_Click();
    QCOMPARE(later.host.boxes.size(), loadBoxes);
    QCOMPARE(readAll(document),
        later.module().documentBytes(QStringLiteral("後の保存"), Unmappable::Question));

    std::printf("kills survived with the document and the backup intact: %d of %d (in a save %d, "
                "in a backup %d, in an edit %d, before the first save %d); temporary files left: "
                "%lld, copies of a version kept: %lld\n",
        survived, Kills, interrupted.value("save"), interrupted.value("backup"),
        interrupted.value("edit"), interrupted.value("start"), qlonglong(leftOver.size()),
        qlonglong(copies.size()));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--saver") == 0) {
        QApplication app(argc, argv);
        return runSaver(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    tst_KillSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killsave.moc"
