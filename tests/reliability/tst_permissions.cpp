// Loading and saving where the file system says no, as an unprivileged user: root ignores
// permission bits, so when started as root this program runs itself again as "nobody" (through
// setpriv; from a copy of itself where nobody cannot reach it) and skips with a message where that
// cannot be done. Every load and save either works
// or shows its box; a save onto a symbolic link writes through to the target and keeps the link;
// a file's permission bits survive a save; a file this user may write in a folder this user may not
// is written in place, its copy of the old bytes kept in the user's data folder meanwhile; a
// settings file that cannot be read is not written over.

#include "support/AsNobody.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QDirIterator>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString denied = QStringLiteral("アクセスが拒否されました。");
const QString isFolder = QStringLiteral("フォルダです。");
const QString crlf = QStringLiteral("\r\n");
const QByteArray oldBytes("old text\r\n");
const QString newText = QStringLiteral("新しい本文");

void writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    if (!writeBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class PermissionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void load_data();
    void load();
    void save_data();
    void save();
    void oddNameFromCommandLine_data();
    void oddNameFromCommandLine();
    void saveThroughSymbolicLink();
    void permissionBitsKept_data();
    void permissionBitsKept();
    void unreadableSettingsFile();

private:
    QString path(const QString &name) const { return m_files->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_files;
};

void PermissionsTest::initTestCase()
{
    if (geteuid() == 0) {
        QSKIP(qPrintable(QStringLiteral("root ignores permission bits, and this program could not "
                                        "run itself as nobody: %1")
                             .arg(QString::fromLocal8Bit(qgetenv("VELMORA_UNPRIVILEGED_FAILED")))));
    }
}

// The cases' files, made afresh for each test, in a folder only this user can use.
void PermissionsTest::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    writeFile(path(QStringLiteral("readonly.txt")), oldBytes, 0444);
    writeFile(path(QStringLiteral("unreadable.txt")), oldBytes, 0200);
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder.txt"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("locked"))));
    writeFile(path(QStringLiteral("locked/inside.txt")), oldBytes, 0644);
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555);
    QVERIFY(QFile::link(path(QStringLiteral("nowhere.txt")), path(QStringLiteral("dangling.txt"))));
    writeFile(path(QStringLiteral("-名前 に 空白.txt")), oldBytes, 0644);
}

void PermissionsTest::cleanup()
{
    // Opened up again so that the temporary folder can go.
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
    m_files.reset();
}

// What a load shows: nothing (the text is loaded), or its box.
void PermissionsTest::load_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box"); // empty: loads

    QTest::newRow("read-only file") << "readonly.txt" << QString();
    QTest::newRow("file in a read-only folder") << "locked/inside.txt" << QString();
    QTest::newRow("unreadable file")
        << "unreadable.txt"
        << QStringLiteral("ファイルを開けません。") + crlf + "%1" + crlf + denied;
    QTest::newRow("folder") << "folder.txt"
                            << QStringLiteral("ファイルを開けません。") + crlf + "%1" + crlf
            + isFolder;
    QTest::newRow("dangling symbolic link")
        << "dangling.txt" << QStringLiteral("ファイルがありません。");
    QTest::newRow("spaces, Japanese and a leading -") << "-名前 に 空白.txt" << QString();
}

void PermissionsTest::load()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    const QString file = path(name);

    MainFixture f;
    f.module().document->setText(QStringLiteral("before"));
    f.host.dialogAnswers << file;
    f.main->mnuOpen_Click();
    if (box.isEmpty()) {
        QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
        QCOMPARE(f.module().document->text(), QStringLiteral("old text"));
    } else {
        QCOMPARE(f.host.boxes.size(), 1);
        QCOMPARE(f.host.boxes[0].prompt, box.contains(u'%') ? box.arg(file) : box);
        QCOMPARE(f.module().document->text(), QStringLiteral("before"));
    }
}

// What a save shows: nothing (the file holds the new text), or the save box with its reason; the
// file (or folder) is then as it was.
void PermissionsTest::save_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // empty: saves

    QTest::newRow("read-only file") << "readonly.txt" << denied;
    QTest::newRow("file in a read-only folder") << "locked/inside.txt" << QString();
    QTest::newRow("new file in a read-only folder") << "locked/new.txt" << denied;
    QTest::newRow("unreadable file") << "unreadable.txt" << QString();
    QTest::newRow("folder") << "folder.txt" << isFolder;
    QTest::newRow("dangling symbolic link") << "dangling.txt" << QString();
    QTest::newRow("spaces, Japanese and a leading -") << "-名前 に 空白.txt" << QString();
}

void PermissionsTest::save()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString file = path(name);
    const QByteArray before = readBytes(file);
    const QStringList folderBefore
        = QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    MainFixture f;
    f.module().document->setText(newText);
    f.module().blnTextChanged = true;
    f.host.dialogAnswers << file;
    f.main->mnuSaveAs_Click();
    if (reason.isEmpty()) {
        QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
        QVERIFY(!f.module().blnTextChanged);
        QCOMPARE(f.module().strFileName, file);
        const QString written
            = QFileInfo(file).isSymLink() ? QFileInfo(file).symLinkTarget() : file;
        ::chmod(QFile::encodeName(written).constData(), 0644);
        QCOMPARE(readBytes(written), f.module().documentBytes(newText, Unmappable::Question));
        // Nothing of the save's is left, beside the file or in the user's folders.
        QStringList expected = folderBefore;
        if (!expected.contains(QFileInfo(written).fileName()))
            expected << QFileInfo(written).fileName();
        expected.sort();
        QStringList after = QDir(QFileInfo(file).path())
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        after.sort();
        QCOMPARE(after, expected);
        QDirIterator userFiles(
            f.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (userFiles.hasNext()) {
            const QString name = userFiles.next();
            QVERIFY2(!name.contains(QStringLiteral(".old-")), qPrintable(name));
        }
    } else {
        QCOMPARE(f.host.boxes.size(), 1);
        QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
        QCOMPARE(f.host.boxes[0].prompt,
            QStringLiteral("ファイルを保存できませんでした。") + crlf + file + crlf + reason);
        QVERIFY(f.module().blnTextChanged);
        QCOMPARE(readBytes(file), before);
        QCOMPARE(
            QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System),
            folderBefore);
    }
}

// The name as the shell passes it, relative to the current folder, with and without quotes.
void PermissionsTest::oddNameFromCommandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("bare") << QStringLiteral("-名前 に 空白.txt");
    QTest::newRow("quoted") << QStringLiteral("\"-名前 に 空白.txt\"");
}

void PermissionsTest::oddNameFromCommandLine()
{
    QFETCH(QString, argument);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_files->path()));
    MainFixture f(argument);
    QDir::setCurrent(before);
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QCOMPARE(f.module().document->text(), QStringLiteral("old text"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("-名前 に 空白.txt - ベルモラ"));
    f.module().document->setText(newText);
    f.main->mnuSave_Click();
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QCOMPARE(readBytes(path(QStringLiteral("-名前 に 空白.txt"))),
        f.module().documentBytes(newText, Unmappable::Question));
}

void PermissionsTest::saveThroughSymbolicLink()
{
    const QString target = path(QStringLiteral("target.txt"));
    const QString link = path(QStringLiteral("link.txt"));
    writeFile(target, oldBytes, 0640);
    QVERIFY(QFile::link(QStringLiteral("target.txt"), link)); // relative, as links often are

    MainFixture f(QStringLiteral("\"%1\"").arg(link));
    f.module().document->setText(newText);
    f.main->mnuSave_Click();
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(readBytes(target), f.module().documentBytes(newText, Unmappable::Question));
    QCOMPARE(modeOf(target), 0640);
}

void PermissionsTest::permissionBitsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0664") << 0664;
    QTest::newRow("0755") << 0755;
}

void PermissionsTest::permissionBitsKept()
{
    QFETCH(int, mode);
    const QString file = path(QStringLiteral("mode.txt"));
    writeFile(file, oldBytes, mode);
    MainFixture f(QStringLiteral("\"%1\"").arg(file));
    f.module().document->setText(newText);
    f.main->mnuSave_Click();
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QCOMPARE(modeOf(file), mode);
    QCOMPARE(readBytes(file), f.module().documentBytes(newText, Unmappable::Question));
}

void PermissionsTest::unreadableSettingsFile()
{
    // The window's settings cannot be read: it opens as a new one would, and its closing neither
    // writes over what it could not read (the mail servers in it) nor stops at the failure.
    const QByteArray settings("[view]\nzoom=200\n[smtp]\nmail.example.jp\\port=587\n");
    MainFixture f(QString(), false);
    const QString ini = f.module().folders.userSettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
    writeFile(ini, settings, 0200);
    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QCOMPARE(again.txtTextArea->font(), f.main->txtTextArea->font());
    QVERIFY(again.close());
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("設定ファイルを保存できませんでした。") + crlf + ini + crlf + denied);
    ::chmod(QFile::encodeName(ini).constData(), 0600);
    QCOMPARE(readBytes(ini), settings);
}

int main(int argc, char **argv)
{
    // As root, run again as nobody, with the same arguments; nothing of root's is then in reach.
    // Where that cannot be done, the cases skip with the reason.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("VELMORA_UNPRIVILEGED_FAILED")) {
        QList<QByteArray> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(argv[i]);
        QByteArray why;
        const int status = runAsNobody(argv[0], arguments, &why);
        if (status >= 0)
            return status;
        qputenv("VELMORA_UNPRIVILEGED_FAILED", why);
    }
    QApplication app(argc, argv);
    PermissionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_permissions.moc"
