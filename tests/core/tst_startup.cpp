// Start-up: the command line, the caption, and "config.ini".
#include "core/CommandLine.h"
#include "core/Settings.h"
#include "support/FileBytes.h"
#include "support/ModuleFixture.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>
// Lets the enum be stored in a QVariant, which is how the arguments test passes it from its data
// rows to QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CommandLine::Action)

class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noCommandLine();
    void commandLine_data();
    void commandLine();
    void missingFile();
    void refusedFileLeavesUntitled_data();
    void refusedFileLeavesUntitled();
    void arguments_data();
    void arguments();
    void lineAndReadOnly_data();
    void lineAndReadOnly();
    void refusedOption();
    void firstField_data();
    void firstField();
    void settingsFolder_data();
    void settingsFolder();
    void settingsWrittenBack();
};

void StartupTest::noCommandLine()
{
    // Made without arguments, the fixture is expected to have gone through start-up already. Tests
    // that call startUp themselves pass false as the second argument.
    ModuleFixture f;
    QCOMPARE(f.caption(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.text(), QString());
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(f.module().strSmtpServer, QString());
    QVERIFY(f.host.boxes.isEmpty());
}

void StartupTest::commandLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("form"); // how the path is written: %1 is the absolute path
    const QString notes = QStringLiteral("メモ notes.txt");
    QTest::newRow("bare absolute") << notes << QStringLiteral("%1");
    QTest::newRow("quoted") << notes << QStringLiteral("\"%1\"");
    QTest::newRow("relative") << notes << QStringLiteral("relative");
    QTest::newRow("quoted relative") << notes << QStringLiteral("\"relative\"");
    QTest::newRow("one character") << QStringLiteral("a") << QStringLiteral("relative");
    QTest::newRow("one character quoted") << QStringLiteral("a") << QStringLiteral("\"relative\"");
    // startUp takes its argument as a file name even when it begins with dashes. Telling options
    // from names is left to CommandLine::parse.
    QTest::newRow("like an option") << QStringLiteral("--bogus") << QStringLiteral("relative");
}

void StartupTest::commandLine()
{
    QFETCH(QString, name);
    QFETCH(QString, form);
    ModuleFixture f(QString(), false);
    const QString path = f.path(name);
    QVERIFY(writeBytes(path, "\x93\xfa\x96\x7b\r\n"));
    // arg is called just for forms that hold %1, since Qt warns when there is no place marker to
    // fill.
    QString argument = form.contains(u"%1") ? form.arg(path) : form;
    const QString previous = QDir::currentPath();
    // Relative names are resolved against the current folder, which belongs to the whole process.
    // It is put back before the first comparison, because a failed one returns at once and would
    // leave later tests in a folder that is about to be deleted.
    QDir::setCurrent(f.dir.path());
    argument.replace(QStringLiteral("relative"), name);
    f.module().startUp(argument);
    QDir::setCurrent(previous);
    QCOMPARE(f.text(), QStringLiteral("日本"));
    QCOMPARE(f.caption(), name + QStringLiteral(" - ベルモラ"));
    // The module keeps the absolute path without quotes whichever form was typed, while the
    // caption shows just the name.
    QCOMPARE(f.module().strFileName, path);
    QVERIFY(!f.module().blnTextChanged);
}

void StartupTest::missingFile()
{
    ModuleFixture f(QString(), false);
    const QString path = f.path(QStringLiteral("missing.txt"));
    f.module().startUp(QLatin1Char('"') + path + QLatin1Char('"'));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("ファイルがありません。"));
    QCOMPARE(f.caption(), QStringLiteral("無題 - ベルモラ"));
    // The path stays as the document's name although the caption says untitled, so a name typed
    // for a new file isn't lost. A file that exists but is refused is treated differently in
    // refusedFileLeavesUntitled.
    QCOMPARE(f.module().strFileName, path);
}

void StartupTest::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("document"); // Edit: the document; Refuse: what the error names
    using A = CommandLine::Action;
    // Spells out the conversion from UTF-8, so the rows can hold Japanese names as plain literals.
    const auto list = [](std::initializer_list<const char *> items) {
        QStringList arguments;
        for (const char *item : items)
            arguments << QString::fromUtf8(item);
        return arguments;
    };
    QTest::newRow("nothing") << QStringList() << A::Edit << QString();
    QTest::newRow("a name") << list({"メモ.txt"}) << A::Edit << QStringLiteral("メモ.txt");
    QTest::newRow("one character") << list({"a"}) << A::Edit << QStringLiteral("a");
    QTest::newRow("lone dash") << list({"-"}) << A::Edit << QStringLiteral("-");
    // The parser passes the quotation marks through unchanged. startUp removes them, as the quoted
    // rows of commandLine show.
    QTest::newRow("quotes left to the load")
        << list({"\"a b.txt\""}) << A::Edit << QStringLiteral("\"a b.txt\"");
    QTest::newRow("empty name") << list({""}) << A::Edit << QString();
    QTest::newRow("-- ends the options")
        << list({"--", "--bogus"}) << A::Edit << QStringLiteral("--bogus");
    QTest::newRow("-- before --help")
        << list({"--", "--help"}) << A::Edit << QStringLiteral("--help");
    QTest::newRow("-- alone") << list({"--"}) << A::Edit << QString();
    QTest::newRow("help") << list({"--help"}) << A::Help << QString();
    QTest::newRow("-h") << list({"-h"}) << A::Help << QString();
    // Help wins over a name given before it, and the document is then left empty.
    QTest::newRow("help after a name") << list({"a.txt", "--help"}) << A::Help << QString();
    QTest::newRow("version") << list({"--version"}) << A::Version << QString();
    QTest::newRow("unknown") << list({"--bogus"}) << A::Refuse << QStringLiteral("--bogus");
    QTest::newRow("unknown short") << list({"-x"}) << A::Refuse << QStringLiteral("-x");
    QTest::newRow("unknown after a name")
        << list({"a.txt", "--bogus"}) << A::Refuse << QStringLiteral("--bogus");
    // The unknown option comes first and decides the result, so the later --help doesn't turn the
    // refusal into a success.
    QTest::newRow("unknown before help")
        << list({"--bogus", "--help"}) << A::Refuse << QStringLiteral("--bogus");
    QTest::newRow("two names") << list({"a.txt", "b.txt"}) << A::Refuse << QStringLiteral("b.txt");
    // The two dashes stop -b from being read as an option but don't allow a second document. The
    // error names the extra file and not the first one.
    QTest::newRow("second name after --")
        << list({"a.txt", "--", "-b"}) << A::Refuse << QStringLiteral("-b");
    // Qt's own options reach Qt, which takes them out before the document is read.
    QTest::newRow("Qt option and value")
        << list({"-style", "fusion", "a.txt"}) << A::Edit << QStringLiteral("a.txt");
    QTest::newRow("Qt option=value")
        << list({"-style=fusion", "a.txt"}) << A::Edit << QStringLiteral("a.txt");
    QTest::newRow("Qt option, two dashes")
        << list({"--platform", "xcb", "a.txt"}) << A::Edit << QStringLiteral("a.txt");
    QTest::newRow("Qt flag") << list({"a.txt", "-reverse"}) << A::Edit << QStringLiteral("a.txt");
    // The value has to be taken out together with its option, or 1234_5 would count as the
    // document and a.txt as a second file.
    QTest::newRow("session restart")
        << list({"-session", "1234_5", "a.txt"}) << A::Edit << QStringLiteral("a.txt");
    // Qt's options must match in full: -styles begins like -style but is refused as unknown.
    QTest::newRow("like a Qt option")
        << list({"-styles"}) << A::Refuse << QStringLiteral("-styles");
    // A refusal is one line that shows what was typed, whatever a terminal would make of it.
    QTest::newRow("an option with a terminal's escape")
        << list({"-x\x1b[2J"}) << A::Refuse << QStringLiteral("-x\\x1b[2J");
    QTest::newRow("a second file with a line break")
        << list({"a.txt", "b\nc\u2028"}) << A::Refuse << QStringLiteral("b\\x0ac\\u2028");
}

void StartupTest::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, document);
    const CommandLine parsed = CommandLine::parse(arguments);
    QCOMPARE(parsed.action, action);
    if (action == CommandLine::Action::Refuse) {
        // An error is expected to end with a colon, a space and the refused argument, as in the
        // message for --bogus that refusedOption spells out.
        QVERIFY2(parsed.error.endsWith(QStringLiteral(": ") + document), qPrintable(parsed.error));
        // Just one of the two fields may be filled: a refusal carries no document, and any other
        // action carries no error.
        QVERIFY(parsed.document.isEmpty());
    } else {
        QCOMPARE(parsed.document, document);
        QVERIFY(parsed.error.isEmpty());
    }
}

void StartupTest::lineAndReadOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("document");
    QTest::addColumn<qsizetype>("line"); // -1: refused
    QTest::addColumn<bool>("readOnly");
    // The line is typed qsizetype so that it matches its column, because Qt Test checks the type
    // of each value put into a row.
    const auto row = [](const char *name, std::initializer_list<const char *> items,
                         const char *document, qsizetype line, bool readOnly = false) {
        QStringList arguments;
        for (const char *item : items)
            arguments << QString::fromUtf8(item);
        QTest::newRow(name) << arguments << QString::fromUtf8(document) << line << readOnly;
    };
    row("none", {"a.txt"}, "a.txt", 0);
    row("+N before the file", {"+120", "a.txt"}, "a.txt", 120);
    row("+N after the file", {"a.txt", "+7"}, "a.txt", 7);
    row("--line N", {"--line", "3", "a.txt"}, "a.txt", 3);
    row("--line=N", {"--line=3", "a.txt"}, "a.txt", 3);
    // After the two dashes a plus sign is an ordinary character, so +x is the file. Without them
    // it would be refused as +abc is.
    row("-- then +name is a file", {"--", "+x"}, "+x", 0);
    row("read-only", {"--read-only", "a.txt"}, "a.txt", 0, true);
    row("read-only at a line", {"a.txt", "--read-only", "+2"}, "a.txt", 2, true);
    row("+0", {"+0", "a.txt"}, "", -1);
    row("+ alone", {"+", "a.txt"}, "", -1);
    // What follows the plus must be digits alone. A minus sign is refused, and so are the
    // full-width digits two rows below.
    row("+-3", {"+-3", "a.txt"}, "", -1);
    row("+name", {"+abc"}, "", -1);
    row("full-width digits", {"+１２"}, "", -1);
    row("--line without a number", {"a.txt", "--line"}, "", -1);
    row("--line 0", {"--line", "0"}, "", -1);
    row("--line x", {"--line", "x"}, "", -1);
    row("+ and an escape", {"+1\x1b[31m"}, "", -1);
    row("--line and a line break", {"--line", "1\n2"}, "", -1);
}

void StartupTest::lineAndReadOnly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, document);
    QFETCH(qsizetype, line);
    QFETCH(bool, readOnly);
    const CommandLine parsed = CommandLine::parse(arguments);
    // The negative line is just the mark for a refusal and isn't compared with anything. These
    // rows check the message and stop here.
    if (line < 0) {
        QCOMPARE(parsed.action, CommandLine::Action::Refuse);
        // The message must mention the line number, so that a bad +N isn't reported as an unknown
        // option or a missing file.
        QVERIFY2(parsed.error.contains(QStringLiteral("行番号")), qPrintable(parsed.error));
        // One line for the terminal, whatever was typed: control characters shown as codes.
        QVERIFY2(std::none_of(parsed.error.begin(), parsed.error.end(),
                     [](QChar c) { return c.category() == QChar::Other_Control; }),
            qPrintable(parsed.error));
        return;
    }
    QCOMPARE(parsed.action, CommandLine::Action::Edit);
    QCOMPARE(parsed.document, document);
    QCOMPARE(parsed.line, line);
    QCOMPARE(parsed.readOnly, readOnly);
}

void StartupTest::refusedOption()
{
    // As command-line programs do: the reason and the usage on standard error, status 2, and no
    // window (nothing here offers a display).
    QProcess help;
    // Runs the built program itself, since exit codes and output streams can't be seen from inside
    // the module. The output is kept, because the refusal below must end with the same text.
    help.start(QStringLiteral(VELMORA_BINARY), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    QCOMPARE(usage, CommandLine::usage().toUtf8());

    QProcess velmora;
    // With both display variables gone and the xcb platform forced, a program that set up its
    // window system before reading the arguments would abort instead of ending with status 2.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    velmora.setProcessEnvironment(environment);
    velmora.start(
        QStringLiteral(VELMORA_BINARY), {QStringLiteral("a.txt"), QStringLiteral("--bogus")});
    QVERIFY(velmora.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 2);
    QCOMPARE(velmora.readAllStandardOutput(), QByteArray());
    // The whole stream is compared, so a stray warning from Qt or a second error line would fail
    // the test as well.
    QCOMPARE(velmora.readAllStandardError(),
        QByteArray("velmora: 不明なオプションです: --bogus\n") + usage);
}

void StartupTest::refusedFileLeavesUntitled_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("too large") << QStringLiteral("huge");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// Unlike a missing file, a file that is there but cannot be loaded must not stay the document's
// name: the first Save would write the typed text over it.
void StartupTest::refusedFileLeavesUntitled()
{
    QFETCH(QString, kind);
    ModuleFixture f(QString(), false);
    const QString path = f.path(kind);
    if (kind == u"huge") {
        // Resizing sets the length without writing data, so on file systems that support holes the
        // file takes almost no disk space. The cast comes before the shift because 1 << 40 doesn't
        // fit in an int.
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(1) << 40)); // 1 TiB: more memory than any machine has
    } else if (kind == u"fifo") {
        // Nothing opens the other end, so a start-up that tried to read the fifo would hang here
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    f.module().startUp(path);
    QCOMPARE(f.host.boxes.size(), 1);
    // Just the opening sentence is compared, because the reason after it differs from row to row.
    QVERIFY2(f.host.boxes[0].prompt.startsWith(QStringLiteral("ファイルを開けません。")),
        qPrintable(f.host.boxes[0].prompt));
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QCOMPARE(f.caption(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.text(), QString());
    QVERIFY(!f.module().blnTextChanged);
}

void StartupTest::firstField_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("server");
    QTest::newRow("one name") << QByteArray("smtp.example.jp\r\n")
                              << QStringLiteral("smtp.example.jp");
    QTest::newRow("two names") << QByteArray("first.jp,second.jp\r\n")
                               << QStringLiteral("first.jp");
    // The quotation marks are removed and protect the comma: "a,b",c gives a,b, whereas the
    // unquoted row above stops at its first comma.
    QTest::newRow("quoted with comma") << QByteArray("\"a,b\",c\r\n") << QStringLiteral("a,b");
    QTest::newRow("leading blanks") << QByteArray("   mail.jp\r\n") << QStringLiteral("mail.jp");
    QTest::newRow("empty setting") << QByteArray("\r\n") << QString();
    // No bytes at all must give the same empty result as a lone break, so an empty settings file
    // is not an error.
    QTest::newRow("zero bytes") << QByteArray() << QString();
    QTest::newRow("no final break") << QByteArray("host") << QStringLiteral("host");
    QTest::newRow("second line ignored") << QByteArray("one\r\ntwo\r\n") << QStringLiteral("one");
    QTest::newRow("cp932") << QByteArray("\x83\x54\x81\x5b\x83\x6f\r\n")
                           << QStringLiteral("サーバ");
}

void StartupTest::firstField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, server);
    // Works on bytes alone, so neither a fixture nor a file is needed.
    QCOMPARE(Settings::readFirstField(bytes), server);
}

void StartupTest::settingsFolder_data()
{
    QTest::addColumn<bool>("portable");
    QTest::newRow("user's folder") << false;
    QTest::newRow("portable install") << true;
}

void StartupTest::settingsFolder()
{
    QFETCH(bool, portable);
    ModuleFixture f(QString(), false);
    const QString programIni
        = QDir(f.host.programFolderPath).filePath(QStringLiteral("config.ini"));
    const QString userIni = f.path(QStringLiteral("config/velmora/config.ini"));
    if (portable)
        QVERIFY(writeBytes(programIni, "portable.jp\r\n"));
    // The user's file is written in both rows, so the portable row proves that the file beside the
    // program wins over one that also exists, and not merely that it is found.
    QVERIFY(writeBytes(userIni, "user.jp\r\n"));
    // The folder rule is decided when the module is made.
    f.remake();
    f.module().startUp(QString());
    QCOMPARE(f.module().strSmtpServer,
        portable ? QStringLiteral("portable.jp") : QStringLiteral("user.jp"));
}

void StartupTest::settingsWrittenBack()
{
    ModuleFixture f;
    const QString ini = f.path(QStringLiteral("config/velmora/config.ini"));
    QVERIFY(writeBytes(ini, "first.jp,second.jp\r\n"));
    // Called by hand because the fixture had already started before config.ini was written. The
    // values must be read before they are written back, or the file would get what the module held
    // until then.
    f.module().readSettings();
    f.module().writeSettings();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first field is all that is read and so all that is written: first.jp,second.jp becomes
    // first.jp with a CRLF, and the second name is gone from the file.
    QCOMPARE(file.readAll(), QByteArray("first.jp\r\n"));
}

// No window system is needed here either. The one test that deals with a display starts the
// program as a separate process.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
