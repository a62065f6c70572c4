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

#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "text/DocumentCodec.h"
#include "ui/TextBox.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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

// The saver's positioned write: with VELMORA_KILL_IN_WRITE naming a target, the process writes
// half of the first piece meant for it and dies, as a kill inside an in-place write leaves it.
extern "C" ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    using Pwrite = ssize_t (*)(int, const void *, size_t, off_t);
    static const auto next = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
    static const char *const killIn = std::getenv("VELMORA_KILL_IN_WRITE");
    if (killIn) {
        char link[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(self.c_str(), link, sizeof link - 1);
        if (length > 0 && std::string(link, size_t(length)) == killIn) {
            const size_t half = (size + 1) / 2;
            next(fd, data, half, offset);
            // VELMORA_KILL_SIGNAL: a polite request to end, which the write may hold until it is
            // done (the rest is then written), instead of SIGKILL.
            static const char *const named = std::getenv("VELMORA_KILL_SIGNAL");
            ::raise(named ? std::atoi(named) : SIGKILL);
            const ssize_t rest = next(fd, static_cast<const char *>(data) + half, size - half,
                off_t(offset + off_t(half)));
            return rest < 0 ? rest : ssize_t(half) + rest;
        }
    }
    return next(fd, data, size, offset);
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
int runSaver(const QString &folder, const QString &document)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    FakeHost host;
    // No to the recovery offer a killed run leaves, and to the offer of what a killed save left
    // beside the document: the parent looks at those itself.
    host.answerBox = [](const FakeHost::Box &) { return int(vbNo); };
    host.programFolderPath = folder + QStringLiteral("/program");
    Main main(host, host.programFolderPath);
    main.Form_Load(QStringLiteral("\"%1\"").arg(document));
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

class KillSaveTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomMomentsLosesNothing_data();
    void killedAtRandomMomentsLosesNothing();
    void killedAtTheRename_data();
    void killedAtTheRename();
    void interruptedSaveIsOffered_data();
    void interruptedSaveIsOffered();
    void politeEndWaitsForTheInPlaceWrite();
};

void KillSaveTest::killedAtRandomMomentsLosesNothing_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced by a rename") << false;
    QTest::newRow("hard link, written in place") << true;
}

void KillSaveTest::killedAtRandomMomentsLosesNothing()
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
    // What the kills left beside the document is offered; いいえ opens the document itself.
    const bool offered = !documentTemporaries.isEmpty() || !copiesOfOldBytes().isEmpty();
    MainFixture later(QStringLiteral("\"%1\"").arg(document), false);
    later.host.boxAnswers << vbNo;
    later.main->Form_Load(QStringLiteral("\"%1\"").arg(document));
    later.module().document->setText(QStringLiteral("後の保存"));
    later.main->mnuSave_Click();
    QVERIFY2(later.host.boxes.size() <= (offered ? 1 : 0), qPrintable(later.host.lastBoxPrompt()));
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

void KillSaveTest::killedAtTheRename_data()
{
    QTest::addColumn<QString>("target"); // the rename the saver dies in, below the test's folder
    QTest::newRow("the document's") << QStringLiteral("doc.txt");
    QTest::newRow("the backup's") << QStringLiteral("program/Velmora_backup.txt");
    QTest::newRow("the backup's name file") << QStringLiteral("program/Velmora_backup.txt.name");
}

void KillSaveTest::killedAtTheRename()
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
    // All exist, so that each write renames its temporary over the old file. The name file is
    // in the form of the versions before, which names the old backup's document.
    QVERIFY(writeBytes(document, oldBytes));
    QVERIFY(writeBytes(backup, oldBytes));
    const QString name = backup + QStringLiteral(".name");
    const QByteArray oldName
        = QCryptographicHash::hash(oldBytes, QCryptographicHash::Sha256).toHex() + '\n'
        + document.toUtf8();
    QVERIFY(writeBytes(name, oldName));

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
    QCOMPARE(readBytes(killedAt), killedAt == name ? oldName : oldBytes);
    const QStringList temporaries = temporariesOf(killedAt);
    QCOMPARE(temporaries.size(), 1);
    if (killedAt != name)
        QVERIFY(readBytes(QFileInfo(killedAt).dir().filePath(temporaries[0])) == newBytes);
    if (killedAt != document)
        QVERIFY(readBytes(document) == newBytes); // its save came first, and went through

    // The next window on the program folder removes the backup's temporaries, never the
    // document's, and offers the backup the killed run left, under the name of its document.
    Claimant claimant(program);
    QCOMPARE(claimant.host.boxes.size(), 1);
    QVERIFY2(claimant.host.boxes[0].prompt.contains(QStringLiteral("文書：") + document),
        qPrintable(claimant.host.boxes[0].prompt));
    QCOMPARE(readBytes(backup), oldBytes);
    QCOMPARE(temporariesOf(backup), QStringList());
    QCOMPARE(temporariesOf(name), QStringList());
    if (killedAt == document)
        QCOMPARE(temporariesOf(document), temporaries);
}

// A save killed inside its in-place write (a hard link, or a file in a folder the user may not
// write) leaves a damaged document beside a copy of its old bytes (or that copy in the spare
// folder, the portable program folder here); one killed at its rename, a temporary of the new
// ones. Opening the document offers what was left, with what each holds; はい opens that text
// under the document's name, and the save that follows writes it there and lets the leftover go.
void KillSaveTest::interruptedSaveIsOffered_data()
{
    QTest::addColumn<QString>("variable"); // the saver's kill
    QTest::addColumn<int>("place"); // 0 a hard link, 1 a read-only folder, 2 a plain file
    QTest::addColumn<QString>("leftover"); // its pattern, in the folder it is left in
    QTest::addColumn<QString>("kind"); // as the box names it
    QTest::addColumn<int>("version"); // the one the leftover holds
    QTest::newRow("killed inside the in-place write")
        << QStringLiteral("VELMORA_KILL_IN_WRITE") << 0 << QStringLiteral("doc.txt.old-*")
        << QStringLiteral("（保存前の内容のコピー）") << 0;
    QTest::newRow("killed inside the in-place write, read-only folder")
        << QStringLiteral("VELMORA_KILL_IN_WRITE") << 1 << QStringLiteral("doc.txt.*.old-*")
        << QStringLiteral("（保存前の内容のコピー）") << 0;
    QTest::newRow("killed at the rename")
        << QStringLiteral("VELMORA_KILL_AT_RENAME") << 2 << QStringLiteral("doc.txt.??????")
        << QStringLiteral("（保存しようとした内容）") << 1;
}

void KillSaveTest::interruptedSaveIsOffered()
{
    QFETCH(QString, variable);
    QFETCH(int, place);
    QFETCH(QString, leftover);
    QFETCH(QString, kind);
    QFETCH(int, version);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    for (const char *folder : {"program", "config", "data", "locked"})
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
    QVERIFY(writeBytes(program + QStringLiteral("/velmora.portable"), QByteArray()));
    const QString text = largeText();
    const QByteArray oldBytes = encodeDocument(versionOf(text, 0), TextFormat());
    const QByteArray newBytes = encodeDocument(versionOf(text, 1), TextFormat());
    const QString document
        = dir.filePath(place == 1 ? QStringLiteral("locked/doc.txt") : QStringLiteral("doc.txt"));
    QVERIFY(writeBytes(document, oldBytes));
    const QString lockedFolder = dir.filePath(QStringLiteral("locked"));
    const auto unlock
        = qScopeGuard([&] { ::chmod(QFile::encodeName(lockedFolder).constData(), 0755); });
    const bool asNobody = place == 1 && ::geteuid() == 0; // root may write any folder
    if (place == 0)
        QVERIFY(::link(QFile::encodeName(document).constData(),
                    QFile::encodeName(dir.filePath(QStringLiteral("link.txt"))).constData())
            == 0);
    if (asNobody) {
        const passwd *nobody = ::getpwnam("nobody");
        const group *nogroup = ::getgrnam("nogroup");
        if (!nobody || !nogroup || !QFileInfo::exists(QStringLiteral("/usr/bin/setpriv")))
            QSKIP("no user nobody, group nogroup or setpriv to run the saver as");
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        for (const QString &path :
            {document, program, program + QStringLiteral("/velmora.portable"),
                dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("data"))})
            QCOMPARE(
                ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nogroup->gr_gid), 0);
    }
    if (place == 1)
        QCOMPARE(::chmod(QFile::encodeName(lockedFolder).constData(), 0555), 0);

    QProcess saver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, document);
    environment.insert(QStringLiteral("HOME"), dir.path());
    saver.setProcessEnvironment(environment);
    saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments = {
        QCoreApplication::applicationFilePath(), QStringLiteral("--saver"), dir.path(), document};
    if (asNobody) {
        saver.start(QStringLiteral("/usr/bin/setpriv"),
            QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups"), QStringLiteral("--")}
                + arguments);
    } else {
        saver.start(arguments[0], arguments.mid(1));
    }
    QVERIFY(saver.waitForFinished(120000));
    QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
    QCOMPARE(saver.exitCode(), int(SIGKILL));
    const QDir leftIn(place == 1 ? program : dir.path());
    const QStringList left = leftIn.entryList({leftover}, QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    const QString leftPath = leftIn.filePath(left[0]);
    QCOMPARE(readBytes(leftPath), version == 0 ? oldBytes : newBytes);
    if (version == 0)
        QVERIFY(readBytes(document) != oldBytes && readBytes(document) != newBytes);

    // The next window on the same program folder.
    FakeHost host;
    host.programFolderPath = program;
    host.boxAnswers << vbYes;
    Main later(host, program);
    later.Form_Load(QStringLiteral("\"%1\"").arg(document));
    later.module().finishLoading();
    QCOMPARE(host.boxes.size(), 1);
    const QString prompt = host.boxes[0].prompt;
    QCOMPARE(host.boxes[0].buttons & 0x7, MsgBoxCode::YesNoCancel);
    for (const QString &part : {leftPath, kind, QStringLiteral("文書：") + document,
             QStringLiteral("バイト、先頭「") + versionOf(text, version).left(20)})
        QVERIFY2(prompt.contains(part), qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("の方が新しい日時です。")), qPrintable(prompt));
    QVERIFY(later.module().documentBytes(later.module().document->text(), Unmappable::Question)
        == (version == 0 ? oldBytes : newBytes));
    QVERIFY(later.module().blnTextChanged);
    QCOMPARE(later.module().strFileName, document);

    later.mnuSave_Click();
    QCOMPARE(host.boxes.size(), 1);
    QVERIFY(readBytes(document) == (version == 0 ? oldBytes : newBytes));
    QVERIFY(!QFileInfo::exists(leftPath));
    if (place == 0)
        QVERIFY(readBytes(dir.filePath(QStringLiteral("link.txt"))) == oldBytes);
}

// SIGTERM (a logout) that comes in the middle of an in-place write ends the program only once the
// file is whole: the document holds the new version, and no copy is left.
void KillSaveTest::politeEndWaitsForTheInPlaceWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("program/velmora.portable")), QByteArray()));
    const QString text = largeText();
    const QByteArray oldBytes = encodeDocument(versionOf(text, 0), TextFormat());
    const QByteArray newBytes = encodeDocument(versionOf(text, 1), TextFormat());
    const QString document = dir.filePath(QStringLiteral("doc.txt"));
    QVERIFY(writeBytes(document, oldBytes));
    QVERIFY(::link(QFile::encodeName(document).constData(),
                QFile::encodeName(dir.filePath(QStringLiteral("link.txt"))).constData())
        == 0);

    QProcess saver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_KILL_IN_WRITE"), document);
    environment.insert(QStringLiteral("VELMORA_KILL_SIGNAL"), QString::number(SIGTERM));
    saver.setProcessEnvironment(environment);
    saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--saver"), dir.path()});
    QVERIFY(saver.waitForFinished(120000));
    QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
    QCOMPARE(saver.exitCode(), int(SIGTERM));
    QVERIFY(readBytes(document) == newBytes);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("doc.txt.*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

int main(int argc, char **argv)
{
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--saver") == 0) {
        QApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        return runSaver(folder,
            argc == 4 ? QString::fromLocal8Bit(argv[3]) : folder + QStringLiteral("/doc.txt"));
    }
    QApplication app(argc, argv);
    KillSaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killsave.moc"
