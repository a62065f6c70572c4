// A velmora process killed with SIGKILL while it saves a large document and writes its backup:
// afterwards the document holds exactly one of the versions it was saving, the backup likewise.
// A write names its temporary file "<name>.XXXXXX" just before renaming it over the target, so a
// kill in between leaves that file: beside the document it holds the whole new text and stays (it
// may be the user's only copy); beside the backup the next window to claim the name removes it.
// Once at random moments, and once at exactly that rename. A hard-linked document is written in
// place: a kill inside that write leaves the document half written, but only beside a whole copy of
// a version ("doc.txt.old-XXXXXX").
//
// The saving process is this very program started with "--saver": a main window on the fake
// host that saves through the File menu's Save and writes the backup through the backup timer's
// handler, in a loop, toggling the document between two versions.

#include "host/TextBox.h"
#include "support/FileBytes.h"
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
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

// The saver's rename, which Qt's commit of a temporary file calls: with VELMORA_KILL_AT_RENAME
// naming a target, the process dies on the rename onto it, with the temporary already named.
extern "C" int rename(const char *from, const char *to)
{
    static const char *const killAt = std::getenv("VELMORA_KILL_AT_RENAME");
    if (killAt && std::strcmp(killAt, to) == 0)
        ::raise(SIGKILL);
    using Rename = int (*)(const char *, const char *);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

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

// The temporary files an interrupted write of name left in its folder.
QStringList temporariesOf(const QString &path)
{
    const QFileInfo file(path);
    return file.dir().entryList(
        {file.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
}

// What happens when a window starts on the program folder after the kills: it claims the backup
// name (answering No to the offer of what the killed run left).
struct Claimant
{
    FakeHost host;
    std::unique_ptr<Main> main;
    explicit Claimant(const QString &programFolder)
    {
        host.programFolderPath = programFolder;
        main = std::make_unique<Main>(host, programFolder);
        main->Form_Load(QString());
    }
};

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
        tickBackup(main);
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
    void killedAtTheRename_data();
    void killedAtTheRename();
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
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("program/velmora.portable")), QByteArray()));

    // The bytes of each version; the backup holds the same bytes, for the document is CP932 and
    // holds nothing CP932 cannot.
    const QString text = largeText();
    const QByteArray oldBytes = encodeDocument(versionOf(text, 0), TextFormat());
    const QByteArray newBytes = encodeDocument(versionOf(text, 1), TextFormat());
    const QString document = dir.filePath(QStringLiteral("doc.txt"));
    const QString backup = dir.filePath(QStringLiteral("program/Velmora_backup.txt"));
    QVERIFY(writeBytes(document, oldBytes));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    if (hardLinked)
        QVERIFY(::link(QFile::encodeName(document).constData(), QFile::encodeName(link).constData())
            == 0);
    const auto copiesOfOldBytes = [&dir] {
        return QDir(dir.path()).entryList({QStringLiteral("doc.txt.old-*")}, QDir::Files);
    };

    int survived = 0;
    int restoredFromCopy = 0; // kills that cut a write in place short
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

        const QByteArray onDisk = readBytes(document);
        const bool torn = onDisk != oldBytes && onDisk != newBytes;
        QString wholeCopy;
        for (const QString &copy : copiesOfOldBytes()) {
            const QByteArray kept = readBytes(dir.filePath(copy));
            if (kept == oldBytes || kept == newBytes)
                wholeCopy = copy;
        }
        if (hardLinked)
            QVERIFY(readBytes(link) == onDisk);
        QVERIFY2(!torn || !wholeCopy.isEmpty(),
            qPrintable(QStringLiteral("kill %1: the document holds %2 bytes of neither version")
                           .arg(kill)
                           .arg(onDisk.size())));
        if (torn) {
            // What the user does with a write in place that a kill cut short: the copy goes back
            // (through the same file, so the link stays), and the next run starts from it.
            QVERIFY(writeBytes(document, readBytes(dir.filePath(wholeCopy))));
            QVERIFY(QFile::remove(dir.filePath(wholeCopy)));
            ++restoredFromCopy;
        }
        if (QFileInfo::exists(backup)) {
            const QByteArray backedUp = readBytes(backup);
            QVERIFY2(backedUp == oldBytes || backedUp == newBytes,
                qPrintable(QStringLiteral("kill %1: the backup holds %2 bytes of neither version")
                               .arg(kill)
                               .arg(backedUp.size())));
        }
        ++survived;
    }

    // Beside the document, each temporary file the kills left holds a whole version; beside the
    // backup, none stays once a window has claimed its name.
    const QString program = dir.filePath(QStringLiteral("program"));
    const QStringList documentTemporaries = temporariesOf(document);
    for (const QString &name : documentTemporaries) {
        const QByteArray kept = readBytes(dir.filePath(name));
        QVERIFY2(kept == oldBytes || kept == newBytes,
            qPrintable(
                QStringLiteral("%1 holds %2 bytes of neither version").arg(name).arg(kept.size())));
    }
    Claimant claimant(program);
    QStringList leftOver = QDir(program).entryList(QDir::Files | QDir::Hidden);
    for (const char *expected : {"velmora.portable", "Velmora_backup.txt",
             "Velmora_backup.txt.lock", "Velmora_backup.txt.name"})
        leftOver.removeAll(QString::fromLatin1(expected));
    QVERIFY2(leftOver.isEmpty(), qPrintable(leftOver.join(u' ')));
    QCOMPARE(temporariesOf(document), documentTemporaries);
    // Beside the document, only what the user's text may need: the temporaries above, and a copy
    // where a kill cut an in-place write short.
    QStringList besideDocument = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : documentTemporaries + copiesOfOldBytes())
        besideDocument.removeAll(name);
    besideDocument.removeAll(QStringLiteral("doc.txt"));
    besideDocument.removeAll(QStringLiteral("link.txt"));
    QVERIFY2(besideDocument.isEmpty(), qPrintable(besideDocument.join(u' ')));
    MainFixture later(QStringLiteral("\"%1\"").arg(document));
    later.module().document->setText(QStringLiteral("後の保存"));
    later.main->mnuSave_Click();
    QVERIFY(later.host.boxes.isEmpty());
    if (hardLinked)
        QCOMPARE(readBytes(link), readBytes(document));
    QCOMPARE(readBytes(document),
        later.module().documentBytes(QStringLiteral("後の保存"), Unmappable::Question));

    std::printf("kills survived with the document and the backup intact: %d of %d (in a save %d, "
                "in a backup %d, in an edit %d, before the first save %d); the document's "
                "temporary files kept: %lld, documents put back from their copy: %d\n",
        survived, Kills, interrupted.value("save"), interrupted.value("backup"),
        interrupted.value("edit"), interrupted.value("start"),
        qlonglong(documentTemporaries.size()), restoredFromCopy);
}

void tst_KillSave::killedAtTheRename_data()
{
    QTest::addColumn<QString>("target"); // the rename the saver dies in, below the test's folder
    QTest::newRow("the document's") << QStringLiteral("doc.txt");
    QTest::newRow("the backup's") << QStringLiteral("program/Velmora_backup.txt");
}

void tst_KillSave::killedAtTheRename()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
    QVERIFY(writeBytes(program + QStringLiteral("/velmora.portable"), QByteArray()));
    const QString text = largeText();
    const QByteArray oldBytes = encodeDocument(versionOf(text, 0), TextFormat());
    const QByteArray newBytes = encodeDocument(versionOf(text, 1), TextFormat());
    const QString document = dir.filePath(QStringLiteral("doc.txt"));
    const QString backup = program + QStringLiteral("/Velmora_backup.txt");
    // Both exist, so that each write renames its temporary over the old file.
    QVERIFY(writeBytes(document, oldBytes));
    QVERIFY(writeBytes(backup, oldBytes));

    QProcess saver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_KILL_AT_RENAME"), dir.filePath(target));
    saver.setProcessEnvironment(environment);
    saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--saver"), dir.path()});
    QVERIFY(saver.waitForFinished(120000));
    QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
    QCOMPARE(saver.exitCode(), int(SIGKILL));

    // The first round was cut short: the target holds the old bytes, its temporary the new ones.
    const QString killedAt = dir.filePath(target);
    QCOMPARE(readBytes(killedAt), oldBytes);
    const QStringList temporaries = temporariesOf(killedAt);
    QCOMPARE(temporaries.size(), 1);
    QVERIFY(readBytes(QFileInfo(killedAt).dir().filePath(temporaries[0])) == newBytes);
    if (killedAt == backup)
        QVERIFY(readBytes(document) == newBytes); // its save came first, and went through

    // The next window on the program folder removes the backup's temporary, never the document's.
    Claimant claimant(program);
    QCOMPARE(claimant.host.boxes.size(), 1); // the offer of the backup the killed run left
    QCOMPARE(readBytes(backup), oldBytes);
    QCOMPARE(temporariesOf(backup), QStringList());
    if (killedAt == document)
        QCOMPARE(temporariesOf(document), temporaries);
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
