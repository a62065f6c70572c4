// The File menu driven through the real window, the fake host choosing paths and answering boxes:
// captions, dialogs, failures, the question before unsaved typing is replaced, drops and printing.
#include "host/CommonDialog.h"
#include "host/FileSystem.h"
#include "host/JapaneseTranslations.h"
#include "support/AsNobody.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the File menu commands in a real window against a host that answers from a script. A test
// queues paths in dialogAnswers and button codes in boxAnswers before it triggers a command,
// because the command asks while it runs, and an empty path stands for Cancel. Afterwards it
// compares the dialogs and boxes the host recorded with the text, the title, the document name,
// the changed flag and the bytes on disk. Those records add up over a test, so a count covers
// every command since the fixture was built. The last tests go further, with Qt's own save dialog
// and with files changed behind the window's back.
const QString question = QStringLiteral("テキストが変更されています。保存しますか？");
const QString textFirst = QStringLiteral("テキストファイル(*.txt)|*.txt|全てのファイル(*.*)|*.*");
// The two filter lists differ in order and also in the wording of the entry for all files. This
// one belongs to the save dialog reached from the question about unsaved text; the menu commands
// use the other.
const QString allFirst = QStringLiteral("すべてのファイル(*.*)|*.*|テキストファイル(*.txt)|*.txt");

void trigger(MainFixture &f, const char *item)
{
    f.main->menuItem(QString::fromLatin1(item))->trigger();
}

// Typing as a user does, so the window itself marks the document modified.
void type(MainFixture &f, const QString &keys)
{
    // Keys go in at the caret, which is at the start after a load. Typing x into a loaded "old"
    // gives "xold", and the bytes expected in several tests depend on that.
    f.main->txtTextArea->setFocus();
    QTest::keyClicks(f.main->txtTextArea, keys);
}

// Drops urls on the text as a file manager does.
void drop(MainFixture &f, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    // The box is a scrolling widget, whose mouse and drag events arrive at the viewport rather
    // than at the box itself.
    QWidget *target = f.main->txtTextArea->viewport();
    const QPointF where(5, 5);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event has to come first, since Qt delivers a drop to the widget that accepted the
    // drag. Both events are handled before sendEvent returns, so the data may live on the stack.
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

} // namespace

class FileCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openThenSaveCaptions();
    void openCancelled_data();
    void openCancelled();
    void saveUntitled_data();
    void saveUntitled();
    void saveAs_data();
    void saveAs();
    void failedSaveOfNamedDocument();
    void newDocument();
    void questionBeforeReplacing_data();
    void questionBeforeReplacing();
    void drops_data();
    void drops();
    void refusedLoadChangesNothing_data();
    void refusedLoadChangesNothing();
    void print_data();
    void print();
    void saveDialogConfirmsOverwrite();
    void saveOverAnotherProgramsChange_data();
    void saveOverAnotherProgramsChange();
    void changeDuringTheSave_data();
    void changeDuringTheSave();
    void failedInPlaceSaveIsNoChange();
    void onlyRegularFilesAreWritten_data();
    void onlyRegularFilesAreWritten();
    void newDocumentForgetsItsFile();
    void reloadWhenActivated();
};

void FileCommandsTest::openThenSaveCaptions()
{
    MainFixture f;
    const QString path = f.path(QStringLiteral("日記.txt"));
    QVERIFY(writeBytes(path, "\x93\xfa\x8b\x4c\r\n")); // 日記 in CP932
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");

    QCOMPARE(f.host.dialogs.size(), 1);
    const FileDialogRequest &open = f.host.dialogs[0];
    QCOMPARE(open.kind, FileDialogKind::Open);
    QCOMPARE(open.title, QStringLiteral("開く"));
    QCOMPARE(open.fileName, QString());
    QCOMPARE(open.filters, CommonDialog::qtFilters(textFirst));
    // The pattern *.* turns into a plain *, which also matches names without a dot, such as
    // README.
    QCOMPARE(open.filters.last(), QStringLiteral("全てのファイル(*.*) (*)"));
    // The file's last line break is not part of the text. Saving puts it back, as the bytes
    // compared further down show.
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("日記"));
    QCOMPARE(f.module().strFileName, path);
    QCOMPARE(f.main->windowTitle(), QStringLiteral("日記.txt - ベルモラ"));

    type(f, QStringLiteral("!"));
    QVERIFY(f.module().blnTextChanged);
    trigger(f, "mnuSave");
    QCOMPARE(f.host.dialogs.size(), 1); // a named document is written without a dialog
    QCOMPARE(readBytes(path), QByteArray("!\x93\xfa\x8b\x4c\r\n"));
    // The title now holds the full path, whereas after Open it held the bare file name.
    QCOMPARE(f.main->windowTitle(), path + QStringLiteral(" - ベルモラ"));
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(f.host.boxes.isEmpty());
}

void FileCommandsTest::openCancelled_data()
{
    QTest::addColumn<bool>("afterSaveAs"); // Save As leaves CancelError set on the dialog
    QTest::newRow("fresh dialog") << false;
    QTest::newRow("after a cancelled Save As") << true;
}

void FileCommandsTest::openCancelled()
{
    QFETCH(bool, afterSaveAs);
    MainFixture f;
    // Text set this way does not count as typing, so Open goes straight to its dialog and no
    // question comes first.
    f.main->txtTextArea->setText(QStringLiteral("そのまま"));
    if (afterSaveAs)
        trigger(f, "mnuSaveAs");
    // No path is queued, and the host then reports its dialogs as cancelled.
    trigger(f, "mnuOpen");
    trigger(f, "mnuSave"); // untitled: the save dialog, cancelled too
    // Open and Save make two dialogs, and the Save As in the second row makes it three. Each
    // cancel must leave the next command free to ask again.
    QCOMPARE(f.host.dialogs.size(), afterSaveAs ? 3 : 2);
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("そのまま"));
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QVERIFY(f.host.boxes.isEmpty());
}

void FileCommandsTest::saveUntitled_data()
{
    QTest::addColumn<QString>("answer"); // a name in the test folder; empty cancels
    QTest::newRow("cancelled") << QString();
    QTest::newRow("chosen") << QStringLiteral("メモ.txt");
    // The name is used exactly as chosen: the file is expected as README, with no extension added.
    QTest::newRow("chosen without extension") << QStringLiteral("README");
}

void FileCommandsTest::saveUntitled()
{
    QFETCH(QString, answer);
    MainFixture f;
    type(f, QStringLiteral("abc"));
    // An empty answer must stay empty to mean Cancel; passed through path() it would become a
    // location in the folder.
    const QString path = answer.isEmpty() ? QString() : f.path(answer);
    f.host.dialogAnswers << path;
    trigger(f, "mnuSave");

    QCOMPARE(f.host.dialogs.size(), 1);
    QCOMPARE(f.host.dialogs[0].kind, FileDialogKind::Save);
    QCOMPARE(f.host.dialogs[0].title, QStringLiteral("保存"));
    QCOMPARE(f.host.dialogs[0].fileName, QStringLiteral("無題"));
    QCOMPARE(f.host.dialogs[0].filters, CommonDialog::qtFilters(textFirst));
    QVERIFY(f.host.boxes.isEmpty());
    if (answer.isEmpty()) {
        // After a cancel the folder must hold no file at all, not even an empty one under the
        // default name.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
        QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
        QVERIFY(f.module().blnTextChanged);
    } else {
        // The text has no line break, and saving ends its last line with CR LF.
        QCOMPARE(readBytes(path), QByteArray("abc\r\n"));
        QCOMPARE(f.main->windowTitle(), path + QStringLiteral(" - ベルモラ"));
        QCOMPARE(f.module().strFileName, path);
        QVERIFY(!f.module().blnTextChanged);
    }
}

void FileCommandsTest::saveAs_data()
{
    QTest::addColumn<QString>("answer"); // relative to the test folder; empty cancels
    QTest::addColumn<bool>("written");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("new file") << QStringLiteral("新しい.txt") << true;
    QTest::newRow("existing file") << QStringLiteral("old.txt") << true;
    // The parent folders do not exist, so the write fails and the host's message box must report
    // it.
    QTest::newRow("folder missing") << QStringLiteral("no/such/folder.txt") << false;
    QTest::newRow("is a folder") << QStringLiteral("subfolder") << false;
}

void FileCommandsTest::saveAs()
{
    QFETCH(QString, answer);
    QFETCH(bool, written);
    MainFixture f;
    const QString opened = f.path(QStringLiteral("old.txt"));
    QVERIFY(writeBytes(opened, "old\r\n"));
    QDir(f.dir.path()).mkdir(QStringLiteral("subfolder"));
    f.host.dialogAnswers << opened;
    trigger(f, "mnuOpen");
    type(f, QStringLiteral("x"));
    const QString before = f.main->windowTitle();

    const QString path = answer.isEmpty() ? QString() : f.path(answer);
    // The first queued path was used up by Open, so this one goes to Save As.
    f.host.dialogAnswers << path;
    trigger(f, "mnuSaveAs");
    const FileDialogRequest &request = f.host.dialogs.last();
    QCOMPARE(request.kind, FileDialogKind::Save);
    QCOMPARE(request.title, QStringLiteral("名前を付けて保存"));
    // Save As suggests no name, even though the document has one. An untitled Save, by contrast,
    // suggests 無題.
    QCOMPARE(request.fileName, QString());
    QCOMPARE(request.filters, CommonDialog::qtFilters(textFirst));

    if (written) {
        QVERIFY(f.host.boxes.isEmpty());
        // In the existing file row this path is the opened file itself, so its old bytes must be
        // replaced by the edited text.
        QCOMPARE(readBytes(path), QByteArray("xold\r\n"));
        QCOMPARE(f.module().strFileName, path);
        // Save As puts the bare file name in the title, while a plain Save puts the full path
        // there.
        QCOMPARE(f.main->windowTitle(), QFileInfo(path).fileName() + QStringLiteral(" - ベルモラ"));
        QVERIFY(!f.module().blnTextChanged);
        return;
    }
    // Cancelled: silent. A failed write: the user is told; nothing changes either way.
    if (answer.isEmpty()) {
        QVERIFY(f.host.boxes.isEmpty());
    } else {
        QCOMPARE(f.host.boxes.size(), 1);
        QVERIFY(
            f.host.boxes[0].prompt.startsWith(QStringLiteral("ファイルを保存できませんでした。")));
        QVERIFY(f.host.boxes[0].prompt.contains(path));
    }
    // A failed or cancelled Save As must not touch the file the document came from.
    QCOMPARE(readBytes(opened), QByteArray("old\r\n"));
    QCOMPARE(f.module().strFileName, opened);
    QCOMPARE(f.main->windowTitle(), before);
    QVERIFY(f.module().blnTextChanged);
}

void FileCommandsTest::failedSaveOfNamedDocument()
{
    MainFixture f;
    QDir(f.dir.path()).mkdir(QStringLiteral("gone"));
    const QString path = f.path(QStringLiteral("gone/doc.txt"));
    QVERIFY(writeBytes(path, "doc\r\n"));
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    // Removing the folder after the load makes the next write fail while the document keeps its
    // name. Unlike a permission bit, this also works for root.
    QVERIFY(QDir(f.path(QStringLiteral("gone"))).removeRecursively());
    type(f, QStringLiteral("y"));

    trigger(f, "mnuSave");
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
    QVERIFY(f.host.boxes[0].prompt.startsWith(QStringLiteral("ファイルを保存できませんでした。")));
    QVERIFY(f.module().blnTextChanged);
    QCOMPARE(f.main->windowTitle(), QStringLiteral("doc.txt - ベルモラ"));
    // The name survives the failure, so a later Save tries the same path again.
    QCOMPARE(f.module().strFileName, path);

    // Declining the question about characters the file cannot hold: no box, nothing written.
    QDir(f.dir.path()).mkdir(QStringLiteral("gone"));
    // The folder exists again, so a write would now succeed and just the answer to the question
    // can prevent it. The emoji has no code in CP932.
    f.main->txtTextArea->setText(QStringLiteral("😀"));
    f.host.boxAnswers << vbCancel;
    trigger(f, "mnuSave");
    // The count includes the error box from the first failed save.
    QCOMPARE(f.host.boxes.size(), 2);
    QCOMPARE(f.host.boxes[1].title, QStringLiteral("確認"));
    QVERIFY(!QFile::exists(path));
    QVERIFY(f.module().blnTextChanged);
}

void FileCommandsTest::newDocument()
{
    MainFixture f;
    const QString path = f.path(QStringLiteral("utf8.txt"));
    QVERIFY(writeBytes(path, "\xe6\x97\xa5\xe6\x9c\xac\n\xe8\xaa\x9e\n")); // UTF-8 with LF breaks
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    // The break style is taken from the loaded file, so the check after New shows a real return to
    // CR LF.
    QCOMPARE(f.main->txtTextArea->documentBreak(), LineBreak::Lf);

    trigger(f, "mnuNew");
    QCOMPARE(f.main->txtTextArea->text(), QString());
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(f.main->txtTextArea->documentBreak(), LineBreak::CrLf);

    // The new document is CP932 with CR LF, and Save asks for its name: the opened file is safe.
    type(f, QStringLiteral("a"));
    QTest::keyClick(f.main->txtTextArea, Qt::Key_Return);
    // The insertion point is moved to the end and setSelText then inserts there, as nothing is
    // selected.
    f.main->txtTextArea->setSelStart(f.main->txtTextArea->length());
    f.main->txtTextArea->setSelText(QStringLiteral("日本"));
    const QString saved = f.path(QStringLiteral("new.txt"));
    f.host.dialogAnswers << saved;
    trigger(f, "mnuSave");
    QCOMPARE(f.host.dialogs.last().title, QStringLiteral("保存"));
    // The bytes 93 FA 96 7B are 日本 in CP932, so neither the encoding nor the break of the earlier
    // UTF-8 file carries over. Return gave the first CR LF and saving added the last.
    QCOMPARE(readBytes(saved), QByteArray("a\r\n\x93\xfa\x96\x7b\r\n"));
    QCOMPARE(readBytes(path), QByteArray("\xe6\x97\xa5\xe6\x9c\xac\n\xe8\xaa\x9e\n"));
    QVERIFY(f.host.boxes.isEmpty());
}

void FileCommandsTest::questionBeforeReplacing_data()
{
    QTest::addColumn<QString>("command"); // mnuOpen, mnuNew or drop
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("saveDialogAnswers"); // "" cancels, else a name in the folder
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("saved");

    // Three commands with five sets of answers make 15 rows, since the question must behave alike
    // whichever command would replace the text.
    for (const char *command : {"mnuOpen", "mnuNew", "drop"}) {
        const QString c = QString::fromLatin1(command);
        QTest::addRow("%s cancel", command)
            << c << QList<int> {vbCancel} << QStringList() << false << false;
        QTest::addRow("%s no", command) << c << QList<int> {vbNo} << QStringList() << true << false;
        QTest::addRow("%s yes", command)
            << c << QList<int> {vbYes} << QStringList {QStringLiteral("kept.txt")} << true << true;
        // Cancelling the save dialog does not end the command: the question comes again, which is
        // why this row needs a second answer.
        QTest::addRow("%s yes, dialog cancelled, cancel", command)
            << c << QList<int> {vbYes, vbCancel} << QStringList {QString()} << false << false;
        QTest::addRow("%s yes, dialog cancelled, yes", command)
            << c << QList<int> {vbYes, vbYes} << QStringList {QString(), QStringLiteral("kept.txt")}
            << true << true;
    }
}

void FileCommandsTest::questionBeforeReplacing()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, saveDialogAnswers);
    QFETCH(bool, replaced);
    QFETCH(bool, saved);

    MainFixture f;
    const QString other = f.path(QStringLiteral("other.txt"));
    QVERIFY(writeBytes(other, "other\r\n"));
    type(f, QStringLiteral("typed"));
    f.host.boxAnswers = answers;
    for (const QString &answer : saveDialogAnswers)
        f.host.dialogAnswers << (answer.isEmpty() ? QString() : f.path(answer));
    // Queued after the answers for the save dialogs, so Open gets it once those are used up. A
    // drop brings its own path and leaves this one unused, and New opens no file.
    if (command != u"mnuNew")
        f.host.dialogAnswers << other; // the Open dialog, when it comes

    if (command == u"drop")
        drop(f, {QUrl::fromLocalFile(other)});
    else
        trigger(f, command.toLatin1().constData());

    QCOMPARE(f.host.boxes.size(), answers.size());
    for (const FakeHost::Box &box : std::as_const(f.host.boxes)) {
        QCOMPARE(box.prompt, question);
        QCOMPARE(box.buttons, MsgBoxCode::YesNoCancel);
        QCOMPARE(box.title, QStringLiteral("確認"));
    }
    // Saving comes before anything is replaced, so the save dialogs stand first in the record, and
    // a cancelled one is followed by another with the same contents.
    for (qsizetype i = 0; i < saveDialogAnswers.size(); ++i) {
        QCOMPARE(f.host.dialogs[i].title, QStringLiteral("保存"));
        QCOMPARE(f.host.dialogs[i].fileName, QStringLiteral("無題"));
        QCOMPARE(f.host.dialogs[i].filters, CommonDialog::qtFilters(allFirst));
    }
    // readBytes gives the text <missing> for a file that does not exist, so a single comparison
    // covers both outcomes.
    QCOMPARE(readBytes(f.path(QStringLiteral("kept.txt"))),
        saved ? QByteArray("typed\r\n") : QByteArray("<missing>"));

    if (!replaced) {
        QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("typed"));
        QVERIFY(f.module().blnTextChanged);
        QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
        // Cancel ends the command: the Open dialog never came.
        QCOMPARE(f.host.dialogs.size(), saveDialogAnswers.size());
        return;
    }
    // New leaves an empty text; Open and the drop both leave the text of other.txt without its
    // final break.
    const QString expectedText = command == u"mnuNew" ? QString() : QStringLiteral("other");
    QCOMPARE(f.main->txtTextArea->text(), expectedText);
    QVERIFY(!f.module().blnTextChanged);
}

void FileCommandsTest::drops_data()
{
    QTest::addColumn<QStringList>("names"); // files in the folder
    QTest::addColumn<QString>("loaded"); // the expected text, or "-" for no load
    // The dash stands for no load; in that row the drop carries an empty list of addresses.
    QTest::newRow("no file") << QStringList() << QStringLiteral("-");
    QTest::newRow("one file") << QStringList {QStringLiteral("a.txt")} << QStringLiteral("A");
    // The order of the drop decides, not the names: b.txt comes first in the list and is the one
    // loaded.
    QTest::newRow("first of several")
        << QStringList {QStringLiteral("b.txt"), QStringLiteral("a.txt")} << QStringLiteral("B");
}

void FileCommandsTest::drops()
{
    QFETCH(QStringList, names);
    QFETCH(QString, loaded);
    MainFixture f;
    QVERIFY(writeBytes(f.path(QStringLiteral("a.txt")), "A\r\n"));
    QVERIFY(writeBytes(f.path(QStringLiteral("b.txt")), "B\r\n"));
    // Set without typing, so the document counts as unmodified and the drop is not held up by the
    // question.
    f.main->txtTextArea->setText(QStringLiteral("before"));
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << QUrl::fromLocalFile(f.path(name));
    drop(f, urls);
    if (loaded == u"-") {
        QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("before"));
        QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
        QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    } else {
        QCOMPARE(f.main->txtTextArea->text(), loaded);
        QCOMPARE(f.module().strFileName, f.path(names.first()));
        QCOMPARE(f.main->windowTitle(), names.first() + QStringLiteral(" - ベルモラ"));
    }
    QVERIFY(f.host.boxes.isEmpty());
}

void FileCommandsTest::refusedLoadChangesNothing_data()
{
    QTest::addColumn<bool>("dropped"); // else chosen in the Open dialog
    QTest::addColumn<QString>("kind"); // what the file named is
    QTest::addColumn<QString>("box"); // how the box starts
    const QString unreadable = QStringLiteral("ファイルを開けません。");
    // Four kinds of file by two ways of naming them make eight rows, since Open and a drop must
    // refuse alike.
    for (const bool dropped : {false, true}) {
        const char *command = dropped ? "drop" : "open";
        QTest::addRow("%s: missing", command)
            << dropped << QStringLiteral("missing") << QStringLiteral("ファイルがありません。");
        // Sparse, of 1 TiB: beyond the memory, refused before anything is read.
        QTest::addRow("%s: too large", command) << dropped << QStringLiteral("huge") << unreadable;
        // A blocking read of a fifo waits for a writer, and none comes here. The refusal has to
        // rest on the kind of file, or the test would hang.
        QTest::addRow("%s: fifo", command) << dropped << QStringLiteral("fifo") << unreadable;
        // Mode 0200, read as nobody when the test runs as root.
        QTest::addRow("%s: unreadable", command)
            << dropped << QStringLiteral("unreadable") << unreadable;
    }
}

// The document and its name stay as they were, so the next Save writes the old file, not the one
// that could not be read.
void FileCommandsTest::refusedLoadChangesNothing()
{
    QFETCH(bool, dropped);
    QFETCH(QString, kind);
    QFETCH(QString, box);
    MainFixture f;
    const QString old = f.path(QStringLiteral("old.txt"));
    QVERIFY(writeBytes(old, "old\r\n"));
    f.host.dialogAnswers << old;
    trigger(f, "mnuOpen");
    QCOMPARE(f.module().strFileName, old);

    // The unreadable file lies where nobody can reach its folder, whatever TMPDIR is, so that
    // only the file's own mode refuses it.
    QTemporaryDir reachable(
        temporaryFolderOthersReach() + QStringLiteral("/tst_filecommands-XXXXXX"));
    QVERIFY(reachable.isValid());
    const QString folder = kind == u"unreadable" ? reachable.path() : f.dir.path();
    const QString path = folder + u'/' + kind + QStringLiteral(".txt");
    const qint64 hugeSize = qint64(1) << 40; // 1 TiB: more memory than any machine has
    if (kind == u"huge") {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(hugeSize));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"unreadable") {
        QVERIFY(writeBytes(path, "secret\r\n"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // nobody may look into the folder, not read the file.
        QVERIFY(QFile::setPermissions(folder,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    }
    {
        std::optional<AsNobody> nobody;
        if (kind == u"unreadable")
            nobody.emplace();
        if (dropped) {
            drop(f, {QUrl::fromLocalFile(path)});
        } else {
            f.host.dialogAnswers << path;
            trigger(f, "mnuOpen");
        }
    }
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.boxes[0].prompt.startsWith(box), qPrintable(f.host.boxes[0].prompt));
    QCOMPARE(f.module().strFileName, old);
    QCOMPARE(f.main->windowTitle(), QStringLiteral("old.txt - ベルモラ"));
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("old"));
    QVERIFY(!f.module().blnTextChanged);

    type(f, QStringLiteral("x"));
    const int dialogs = int(f.host.dialogs.size());
    trigger(f, "mnuSave");
    QCOMPARE(f.host.dialogs.size(), dialogs);
    QCOMPARE(readBytes(old), QByteArray("xold\r\n"));
    if (kind == u"huge")
        QCOMPARE(QFileInfo(path).size(), hugeSize);
    else if (kind == u"unreadable")
        QCOMPARE(QFileInfo(path).size(), qint64(8));
    else
        QCOMPARE(QFileInfo(path).isFile(), false);
}

void FileCommandsTest::print_data()
{
    QTest::addColumn<QString>("failure"); // "", "fails at EndDoc", "no printer"
    QTest::newRow("printed") << QString();
    QTest::newRow("spooler refuses") << QStringLiteral("fails at EndDoc");
    QTest::newRow("no printer") << QStringLiteral("no printer");
}

void FileCommandsTest::print()
{
    QFETCH(QString, failure);
    MainFixture f;
    f.main->txtTextArea->setText(QStringLiteral("一行目\r\n二行目"));
    f.host.fakePrinter.fail = failure == u"fails at EndDoc";
    f.host.noPrinter = failure == u"no printer";
    trigger(f, "mnuPrint");
    if (failure.isEmpty()) {
        QCOMPARE(f.host.fakePrinter.calls,
            QStringList({QStringLiteral("CurrentX=0"), QStringLiteral("CurrentY=0"),
                QStringLiteral("Print:無題\r\n"), QStringLiteral("Print:一行目\r\n二行目"),
                QStringLiteral("EndDoc")}));
        QVERIFY(f.host.boxes.isEmpty());
    } else {
        QCOMPARE(f.host.boxes.size(), 1);
        // Without any printer the box says so, and how to print to a file instead.
        QCOMPARE(f.host.boxes[0].prompt,
            failure == u"no printer"
                ? QStringLiteral("プリンタエラー\r\n\r\nプリンタがありません。\r\n"
                                 "ファイル → 印刷 (ダイアログ) で、PDF ファイルに印刷できます。")
                : QStringLiteral("プリンタエラー"));
        QCOMPARE(f.host.boxes[0].buttons, MsgBoxCode::OkOnly);
        QCOMPARE(f.host.boxes[0].title, QStringLiteral("Error"));
    }
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("一行目\r\n二行目"));
    QVERIFY(!f.module().blnTextChanged);
}

void FileCommandsTest::saveDialogConfirmsOverwrite()
{
    // The real save dialog: choosing an existing file asks first; No keeps the dialog open.
    installJapaneseTranslations(*QCoreApplication::instance());
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing.txt"));
    QVERIFY(writeBytes(existing, "keep\r\n"));
    QtHost host;
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.title = QStringLiteral("名前を付けて保存");
    // The existing file is already entered in the dialog, so accepting it leads straight to the
    // overwrite question.
    request.fileName = existing;
    request.filters = CommonDialog::qtFilters(textFirst);

    QString asked;
    bool cancelled = false;
    // Steps through the modal dialogs as a user would; each step arms the next before it acts,
    // since acting may open the next modal window.
    std::function<void()> step = [&] {
        // One run goes like this: the first tick finds the file dialog and accepts it, the second
        // finds the question, keeps its text and clicks No, and the third finds the file dialog
        // again and rejects it.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Tested first, because a dialog seen after the question means that No brought the user
        // back. No further timer is armed here, which ends the chain.
        if (dialog && !asked.isEmpty()) {
            cancelled = true;
            dialog->reject();
            return;
        }
        QTimer::singleShot(50, step);
        if (box && asked.isEmpty()) {
            asked = box->text();
            box->button(QMessageBox::No)->click();
        } else if (dialog) {
            // accept() is protected in QFileDialog but is a slot, so it can be invoked by name.
            QMetaObject::invokeMethod(dialog, "accept"); // the Save button
        }
    };
    QTimer::singleShot(50, step);
    const QString chosen = host.fileDialog(request);
    QVERIFY2(asked.contains(QStringLiteral("existing.txt")), qPrintable(asked));
    // Either Japanese word for overwriting will do, as the wording comes from the installed
    // translation.
    QVERIFY2(asked.contains(QStringLiteral("置き換え")) || asked.contains(QStringLiteral("上書き")),
        qPrintable(asked));
    // This proves that the dialog was still open after No; the empty path alone would not show it.
    QVERIFY(cancelled);
    QCOMPARE(chosen, QString());
    QCOMPARE(readBytes(existing), QByteArray("keep\r\n"));
}

namespace {

enum class Change { InPlace, Renamed, SameSizeOneNanosecond, SameSizeSameTime };

// Another program's write: in place, by a rename over the file, or the same number of bytes with
// a time one nanosecond on (a file system with fine times tells even that apart), or with the
// very time it had (as a program that sets the time back leaves it).
void changeOutside(const QString &path, const QByteArray &bytes, Change how)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before
    {
    };
    QCOMPARE(::stat(name.constData(), &before), 0);
    if (how == Change::Renamed) {
        QVERIFY(writeBytes(path + QStringLiteral(".new"), bytes));
        QVERIFY(
            ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), name.constData())
            == 0);
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
    file.close();
    if (how == Change::SameSizeOneNanosecond || how == Change::SameSizeSameTime) {
        timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        if (how == Change::SameSizeOneNanosecond && ++times[1].tv_nsec == 1'000'000'000) {
            times[1].tv_nsec = 0;
            ++times[1].tv_sec;
        }
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }
}

// Brings a window to the front and reports whether it became active in time, so that callers can
// wrap it in QVERIFY. Pending events are handled before it returns, which lets a caller count the
// boxes right away.
bool activate(QWidget *window)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    // The main window looks at its file once the activation is handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

} // namespace

// Ctrl+S over a file another program changed since it was opened asks first: キャンセル keeps the
// other program's bytes and the typing, 上書き writes the document. What our own save leaves is no
// change: the next save does not ask.
void FileCommandsTest::saveOverAnotherProgramsChange_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("answer");
    QTest::newRow("rewritten in place, キャンセル") << int(Change::InPlace) << int(vbCancel);
    QTest::newRow("renamed over, 上書き") << int(Change::Renamed) << int(vbOK);
    QTest::newRow("same size, a nanosecond later, キャンセル")
        << int(Change::SameSizeOneNanosecond) << int(vbCancel);
    QTest::newRow("same size, the same time, キャンセル")
        << int(Change::SameSizeSameTime) << int(vbCancel);
}

void FileCommandsTest::saveOverAnotherProgramsChange()
{
    QFETCH(int, how);
    QFETCH(int, answer);
    MainFixture f;
    const QString path = f.path(QStringLiteral("共有.txt"));
    QVERIFY(writeBytes(path, "ours\r\n"));
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    type(f, QStringLiteral("!"));
    const bool sameSize
        = Change(how) == Change::SameSizeOneNanosecond || Change(how) == Change::SameSizeSameTime;
    const QByteArray theirs = sameSize ? "them\r\n" : "their longer text\r\n";
    changeOutside(path, theirs, Change(how));

    f.host.boxAnswers << answer;
    trigger(f, "mnuSave");
    QCOMPARE(f.host.boxes.size(), 1);
    const FakeHost::Box &box = f.host.boxes[0];
    QCOMPARE(box.title, QStringLiteral("確認"));
    QCOMPARE(box.prompt,
        QStringLiteral("「共有.txt」は、ほかのプログラムによって変更されています。\r\n") + path
            + QStringLiteral("\r\n\r\n上書きすると、その変更は失われます。上書きしますか？"));
    QCOMPARE(box.buttons & 0x7, MsgBoxCode::OkCancel);
    QCOMPARE(
        box.buttonTexts, QStringList({QStringLiteral("上書き"), QStringLiteral("キャンセル")}));
    if (answer == vbCancel) {
        QCOMPARE(readBytes(path), theirs);
        QVERIFY(f.module().blnTextChanged);
        QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("!ours"));
        return;
    }
    QCOMPARE(readBytes(path), QByteArray("!ours\r\n"));
    QVERIFY(!f.module().blnTextChanged);

    type(f, QStringLiteral("?"));
    trigger(f, "mnuSave");
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(readBytes(path), QByteArray("!?ours\r\n"));
}

namespace {

enum class Moment {
    EncodingQuestion, // while the question about characters Shift_JIS lacks is up
    ChangeQuestion, // while the question about a first change is up
    Write, // while the new bytes are being written
};

const QString changeQuestion = QStringLiteral("ほかのプログラムによって変更されています。");

} // namespace

// Another program's change that comes at any moment before the write is asked about: during the
// question about characters the encoding lacks, during the change question itself (asked again),
// or while a long write runs (seen at its last moment, before the rename or the in-place write).
void FileCommandsTest::changeDuringTheSave_data()
{
    QTest::addColumn<int>("moment");
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("answer"); // to the last change question
    QTest::newRow("appended during the encoding question")
        << int(Moment::EncodingQuestion) << int(Change::InPlace) << int(vbCancel);
    QTest::newRow("renamed over during the encoding question, 上書き")
        << int(Moment::EncodingQuestion) << int(Change::Renamed) << int(vbOK);
    QTest::newRow("changed again during the change question")
        << int(Moment::ChangeQuestion) << int(Change::InPlace) << int(vbCancel);
    QTest::newRow("appended during the write")
        << int(Moment::Write) << int(Change::InPlace) << int(vbCancel);
    QTest::newRow("renamed over during the write, 上書き")
        << int(Moment::Write) << int(Change::Renamed) << int(vbOK);
    QTest::newRow("appended during an in-place write (hard link)")
        << int(Moment::Write) << int(Change::SameSizeSameTime) << int(vbCancel);
}

void FileCommandsTest::changeDuringTheSave()
{
    QFETCH(int, moment);
    QFETCH(int, how);
    QFETCH(int, answer);
    MainFixture f;
    const QString path = f.path(QStringLiteral("共有.txt"));
    QVERIFY(writeBytes(path, "ours\r\n"));
    const bool inPlace = Change(how) == Change::SameSizeSameTime;
    if (inPlace) {
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(f.path(QStringLiteral("link.txt"))).constData()),
            0);
    }
    const Change change = inPlace ? Change::InPlace : Change(how);
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    type(f, QStringLiteral("!"));
    f.main->txtTextArea->setSelStart(0);
    f.main->txtTextArea->setSelText(QStringLiteral("é")); // Shift_JIS has none: it asks
    QByteArray theirs = "ours\r\nand their line\r\n";
    if (Moment(moment) == Moment::ChangeQuestion)
        changeOutside(path, "their first text\r\n", Change::InPlace);

    int changes = 0;
    f.host.answerBox = [&](const FakeHost::Box &box) {
        if (box.prompt.contains(QStringLiteral("表せない文字"))) {
            if (Moment(moment) == Moment::EncodingQuestion && changes++ == 0)
                changeOutside(path, theirs, change);
            return int(vbNo); // "?" in its place
        }
        if (Moment(moment) == Moment::ChangeQuestion && changes++ == 0) {
            changeOutside(path, theirs, change);
            return int(vbOK);
        }
        return answer;
    };
    FileSystem::setSyncObserver([&](const QString &synced) {
        if (Moment(moment) == Moment::Write && changes == 0 && !synced.endsWith(u'/')) {
            ++changes;
            changeOutside(path, theirs, change);
        }
    });
    const auto forget = qScopeGuard([] { FileSystem::setSyncObserver({}); });
    trigger(f, "mnuSave");

    QStringList asked;
    for (const FakeHost::Box &box : std::as_const(f.host.boxes))
        asked << (box.prompt.contains(changeQuestion) ? QStringLiteral("change")
                                                      : QStringLiteral("other"));
    const QStringList expected = Moment(moment) == Moment::ChangeQuestion
        ? QStringList {QStringLiteral("other"), QStringLiteral("change"), QStringLiteral("change")}
        : QStringList {QStringLiteral("other"), QStringLiteral("change")};
    QCOMPARE(asked, expected);
    if (answer == vbCancel) {
        QCOMPARE(readBytes(path), theirs);
        QVERIFY(f.module().blnTextChanged);
        return;
    }
    QCOMPARE(readBytes(path), QByteArray("?!ours\r\n"));
    QVERIFY(!f.module().blnTextChanged);
}

// A hard-linked file is written in place; when that write fails (here a file size limit) the old
// bytes go back, and the times that moved meanwhile are no change of another program's.
void FileCommandsTest::failedInPlaceSaveIsNoChange()
{
    MainFixture f;
    const QString path = f.path(QStringLiteral("共有.txt"));
    QVERIFY(writeBytes(path, "ours\r\n"));
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                 QFile::encodeName(f.path(QStringLiteral("link.txt"))).constData()),
        0);
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    f.main->txtTextArea->setSelText(QString(64 * 1024, u'a'));
    f.module().blnTextChanged = true;

    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 16 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    trigger(f, "mnuSave");
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldAction);
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.boxes[0].prompt.startsWith(QStringLiteral("ファイルを保存できませんでした。")),
        qPrintable(f.host.boxes[0].prompt));
    QCOMPARE(readBytes(path), QByteArray("ours\r\n"));

    trigger(f, "mnuSave");
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(readBytes(path).size(), 64 * 1024 + 6);
}

namespace {

enum class Writer { SaveAs, Settings, Backup };
enum class Node { Device, LinkToDevice, Fifo, LinkToFifo };

// Makes the node at path (a link's target beside it); false when this user may not (a device
// needs root).
bool makeNode(const QString &path, Node node)
{
    const QString target = node == Node::LinkToDevice || node == Node::LinkToFifo
        ? path + QStringLiteral(".node")
        : path;
    const QByteArray name = QFile::encodeName(target);
    const bool made = node == Node::Device || node == Node::LinkToDevice
        ? ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0
        : ::mkfifo(name.constData(), 0666) == 0;
    if (!made)
        return false;
    return target == path || QFile::link(target, path);
}

// The files of a folder and below, with their kind.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found << it.filePath().mid(folder.size())
                + (it.fileInfo().isSymLink()     ? QStringLiteral(" link")
                        : it.fileInfo().isFile() ? QStringLiteral(" file")
                                                 : QStringLiteral(" other"));
    }
    found.sort();
    return found;
}

} // namespace

// Save As, "config.ini" and the backup write only regular files: a device node or a FIFO, or a
// link to one, gets the failure's box and stays as it was; nothing is copied out of a device.
void FileCommandsTest::onlyRegularFilesAreWritten_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("reason");
    const QString device = QStringLiteral("デバイスです。");
    const QString fifo = QStringLiteral("名前付きパイプ（FIFO）です。");
    QTest::newRow("Save As onto a device") << int(Writer::SaveAs) << int(Node::Device) << device;
    QTest::newRow("Save As through a link to a device")
        << int(Writer::SaveAs) << int(Node::LinkToDevice) << device;
    QTest::newRow("Save As onto a FIFO") << int(Writer::SaveAs) << int(Node::Fifo) << fifo;
    QTest::newRow("config.ini a link to a device")
        << int(Writer::Settings) << int(Node::LinkToDevice) << device;
    QTest::newRow("config.ini a FIFO") << int(Writer::Settings) << int(Node::Fifo) << fifo;
    QTest::newRow("the backup a link to a device")
        << int(Writer::Backup) << int(Node::LinkToDevice) << device;
    QTest::newRow("the backup a link to a FIFO")
        << int(Writer::Backup) << int(Node::LinkToFifo) << fifo;
}

void FileCommandsTest::onlyRegularFilesAreWritten()
{
    QFETCH(int, writer);
    QFETCH(int, node);
    QFETCH(QString, reason);
    MainFixture f;
    QString path;
    switch (Writer(writer)) {
    case Writer::SaveAs:
        path = f.path(QStringLiteral("node"));
        break;
    case Writer::Settings:
        path = f.module().folders.configFile();
        break;
    case Writer::Backup:
        path = f.module().folders.backupFolder() + QStringLiteral("/Velmora_backup.txt");
        break;
    }
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (!makeNode(path, Node(node)))
        QSKIP("this user may not make the node (a device needs root)");
    const QStringList before = filesBelow(f.dir.path());
    const QFileInfo node0(Node(node) == Node::LinkToDevice || Node(node) == Node::LinkToFifo
            ? path + QStringLiteral(".node")
            : path);
    struct stat nodeBefore
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(node0.filePath()).constData(), &nodeBefore), 0);

    f.main->txtTextArea->setText(QStringLiteral("text"));
    f.module().strSmtpServer = QStringLiteral("mail.example");
    switch (Writer(writer)) {
    case Writer::SaveAs:
        f.host.dialogAnswers << path;
        trigger(f, "mnuSaveAs");
        break;
    case Writer::Settings:
        QVERIFY(!f.module().writeSettings());
        break;
    case Writer::Backup:
        tickBackup(*f.main); // and the write on its thread
        break;
    }
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.boxes[0].prompt.contains(reason), qPrintable(f.host.boxes[0].prompt));
    struct stat nodeAfter
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(node0.filePath()).constData(), &nodeAfter), 0);
    QCOMPARE(nodeAfter.st_mode, nodeBefore.st_mode);
    QCOMPARE(nodeAfter.st_rdev, nodeBefore.st_rdev);
    QCOMPARE(nodeAfter.st_ino, nodeBefore.st_ino);
    QStringList after = filesBelow(f.dir.path());
    // The backup's own slot files come with its first write; nothing else may.
    for (const QString &slotFile : {QStringLiteral("/Velmora_backup.txt.name")})
        after.removeIf([&](const QString &entry) { return entry.contains(slotFile); });
    QCOMPARE(after, before);
}

// A new document knows no file: saving it under the name of the file it replaced, which another
// program changed meanwhile, is a Save As like any other, and the window no longer offers to
// load that file again.
void FileCommandsTest::newDocumentForgetsItsFile()
{
    MainFixture f;
    const QString path = f.path(QStringLiteral("共有.txt"));
    QVERIFY(writeBytes(path, "ours\r\n"));
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    changeOutside(path, "their text\r\n", Change::InPlace);
    trigger(f, "mnuNew");
    QVERIFY(!f.module().askToReloadChangedFile());
    type(f, QStringLiteral("new"));
    f.host.dialogAnswers << path;
    trigger(f, "mnuSaveAs");
    QVERIFY2(f.host.boxes.isEmpty(), qPrintable(f.host.lastBoxPrompt()));
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
}

// When the window comes back to the front and another program changed the file of an unmodified
// document, it offers to load it again, once for each change; a modified document is left to the
// save's question, and the window's own save is no change.
void FileCommandsTest::reloadWhenActivated()
{
    // Hides the question of the same name used by the other tests. The %1, split over two literals
    // here, takes the full path.
    const QString question
        = QStringLiteral("「共有.txt」は、ほかのプログラムによって変更されました。\r\n%"
                         "1\r\n\r\n読み込み直しますか？");
    MainFixture f;
    const QString path = f.path(QStringLiteral("共有.txt"));
    QVERIFY(writeBytes(path, "ours\r\n"));
    f.host.dialogAnswers << path;
    trigger(f, "mnuOpen");
    // A second window takes the activation away, so that the main window can get it back as often
    // as the test needs.
    QWidget elsewhere;
    elsewhere.show();
    f.main->show();
    QVERIFY(activate(f.main.get()));
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    // Coming back to an unchanged file asks nothing, which shows that activation alone is not
    // enough.
    QCOMPARE(f.host.boxes.size(), 0);

    // いいえ keeps the text, and the same change is not offered again.
    changeOutside(path, "their text\r\n", Change::InPlace);
    f.host.boxAnswers << vbNo;
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, question.arg(path));
    QCOMPARE(f.host.boxes[0].buttons & 0x7, MsgBoxCode::YesNo);
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("ours"));
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    // No was an answer to that one change, so another return without a new change adds no box.
    QCOMPARE(f.host.boxes.size(), 1);

    // A further change, はい: the file is loaded again.
    changeOutside(path, "their second text\r\n", Change::Renamed);
    // The rename puts a different file under the name, and this must count as a new change
    // although the previous one was declined.
    f.host.boxAnswers << vbYes;
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    QCOMPARE(f.host.boxes.size(), 2);
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("their second text"));
    QCOMPARE(f.module().strFileName, path);
    QVERIFY(!f.module().blnTextChanged);

    // Our own save is no change; a change under typing waits for the save.
    type(f, QStringLiteral("!"));
    // After this save the window knows the file as it wrote it, so the next activation must stay
    // silent.
    trigger(f, "mnuSave");
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    // Typing marks the document as modified before the outside change, and that keeps the offer to
    // reload from appearing.
    type(f, QStringLiteral("?"));
    changeOutside(path, "their third text\r\n", Change::InPlace);
    QVERIFY(activate(&elsewhere));
    QVERIFY(activate(f.main.get()));
    // The count stays at the two boxes answered above, so neither the window's own save nor the
    // change under unsaved typing raised another.
    QCOMPARE(f.host.boxes.size(), 2);
}

QTEST_MAIN(FileCommandsTest)
#include "tst_filecommands.moc"
