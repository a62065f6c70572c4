// The calculator and text editor of the Special menu, started for real: stand-in programs on PATH
// record that they ran. The default editor is the desktop's (GIO reads the XDG folders once per
// process), so each case of it runs in a fresh copy of this test with folders of its own.
#include "main/Launchers.h"
#include "main/Main.h"
#include "ui/QtHost.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>

namespace {

// How long a program started detached may take to write its record: a loaded machine starts a
// process slowly, and the wait ends as soon as the record is there.
constexpr int StartWaitMs = 60000;

// The real host, but its boxes are recorded instead of shown.
class RecordingHost : public QtHost
{
public:
    struct Box
    {
        QString prompt;
        int buttons;
        QString title;
    };
    QList<Box> boxes;

    int MsgBox(
        const QString &prompt, int buttons, const QString &title, const QStringList &) override
    {
        boxes.append({prompt, buttons, title});
        return vbOK;
    }
};

// A folder of stand-in programs that is the whole PATH, and XDG folders of its own.
class StandIns
{
public:
    StandIns()
    {
        for (const char *folder : {"bin", "data/applications", "config", "none"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))));
    }

    // A program that appends its name and each of its arguments in brackets to the record.
    void add(const QString &name, const QString &folder = QStringLiteral("bin"))
    {
        write(folder + u'/' + name,
            "#!/bin/sh\n{\nprintf '%s' \"${0##*/}\"\n[ $# -eq 0 ] || printf ' [%s]' "
            "\"$@\"\necho\n} >>'"
                + QFile::encodeName(recordPath()) + "'\n");
    }
    // A program that cannot be started: its interpreter does not exist.
    void addBroken(const QString &name)
    {
        write(QStringLiteral("bin/") + name, "#!/nonexistent/interpreter\n");
    }
    void addDesktopEntry(const QString &relativePath, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("data/applications/") + relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(contents).replace("@DIR@", QFile::encodeName(m_dir.path())));
    }
    // The user's choice of default editor, in mimeapps.list.
    void setDefault(const QByteArray &desktopId)
    {
        QFile file(m_dir.filePath(QStringLiteral("config/mimeapps.list")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Default Applications]\ntext/plain=" + desktopId + "\n");
    }

    // Starts the editor the way the menu does, in a fresh process whose XDG folders are these;
    // the boxes it showed, one prompt a line.
    QString launchEditor(const QString &testProgram) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_LAUNCHER_PROBE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("bin")));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_dir.filePath(QStringLiteral("none")));
        environment.insert(
            QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(
            QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("none")));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(testProgram, {});
        if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0)
            return QStringLiteral("probe failed: ")
                + QString::fromUtf8(probe.readAllStandardError());
        return QString::fromUtf8(probe.readAllStandardOutput());
    }

    QString recordPath() const { return m_dir.filePath(QStringLiteral("record")); }
    QString record() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void write(const QString &relativePath, const QByteArray &script)
    {
        const QString path = m_dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QTemporaryDir m_dir;
};

const QString notFound = QStringLiteral("起動できるプログラムが見つかりません。");

} // namespace

class LaunchersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void calculator_data();
    void calculator();
    void calculatorFailsToStart();
    void editor_data();
    void editor();
    void editorFailsToStart();
    void menuItems();

private:
    QByteArray m_path;
};

void LaunchersTest::initTestCase()
{
    m_path = qgetenv("PATH");
}

void LaunchersTest::cleanupTestCase()
{
    qputenv("PATH", m_path);
}

void LaunchersTest::calculator_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("record"); // what ran; empty when nothing was found
    QTest::newRow("all of them") << QStringList {QStringLiteral("xcalc"),
        QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("kcalc"),
        QStringLiteral("gnome-calculator")}
                                 << QStringLiteral("gnome-calculator\n");
    QTest::newRow("kde") << QStringList {QStringLiteral("kcalc"), QStringLiteral("xcalc")}
                         << QStringLiteral("kcalc\n");
    QTest::newRow("qalculate") << QStringList {QStringLiteral("qalculate-gtk")}
                               << QStringLiteral("qalculate-gtk\n");
    QTest::newRow("galculator") << QStringList {QStringLiteral("galculator"),
        QStringLiteral("xcalc")} << QStringLiteral("galculator\n");
    QTest::newRow("xcalc starts minimised")
        << QStringList {QStringLiteral("xcalc")} << QStringLiteral("xcalc [-iconic]\n");
    QTest::newRow("none") << QStringList {QStringLiteral("gedit")} << QString();
}

void LaunchersTest::calculator()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, record);
    StandIns standIns;
    for (const QString &name : installed)
        standIns.add(name);
    RecordingHost host;
    Launchers::startFirst(host, Launchers::calculators());
    if (record.isEmpty()) {
        QCOMPARE(host.boxes.size(), 1);
        QCOMPARE(host.boxes[0].prompt, notFound);
        QCOMPARE(host.boxes[0].buttons, 16);
        QCOMPARE(host.boxes[0].title, QStringLiteral("エラー"));
        QCOMPARE(standIns.record(), QString());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(standIns.record(), record, StartWaitMs);
        QVERIFY(host.boxes.isEmpty());
    }
}

void LaunchersTest::calculatorFailsToStart()
{
    StandIns standIns;
    standIns.addBroken(QStringLiteral("kcalc"));
    standIns.add(QStringLiteral("xcalc"));
    RecordingHost host;
    Launchers::startFirst(host, Launchers::calculators());
    QCOMPARE(host.boxes.size(), 1);
    QCOMPARE(host.boxes[0].prompt, QStringLiteral("プログラムを起動できませんでした。\r\nkcalc"));
    QCOMPARE(host.boxes[0].buttons, 16);
    QCOMPARE(host.boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(standIns.record(), QString()); // the failure is reported, not passed over
}

// The desktop's default editor for text/plain and the command its entry gives, or else the list.
void LaunchersTest::editor_data()
{
    QTest::addColumn<QByteArray>("defaultId"); // in mimeapps.list; null: no choice made
    QTest::addColumn<QString>("entryPath"); // where the desktop entry stands, if anywhere
    QTest::addColumn<QByteArray>("entry"); // "[Desktop Entry]\nType=Application\n" and this
    QTest::addColumn<QStringList>("installed"); // on PATH; "My Editor/edit" in a folder of its own
    QTest::addColumn<QString>("record");

    const QByteArray id = "my-editor.desktop";
    const QString path = QStringLiteral("my-editor.desktop");
    const QByteArray myEditor = "Name=My Editor\nExec=my-editor --new-window %U\n";
    const QStringList both = {QStringLiteral("my-editor"), QStringLiteral("mousepad")};
    const QString mine = QStringLiteral("my-editor [--new-window]\n");
    const QString fallback = QStringLiteral("mousepad\n");
    QTest::newRow("the user's default") << id << path << myEditor << both << mine;
    QTest::newRow("default in a vendor folder")
        << QByteArray("vendor-my-editor.desktop") << QStringLiteral("vendor/my-editor.desktop")
        << myEditor << both << mine;
    QTest::newRow("default runs in a terminal")
        << QByteArray("vim.desktop") << QStringLiteral("vim.desktop")
        << QByteArray("Exec=vim %F\nTerminal=true\n")
        << QStringList {QStringLiteral("vim"), QStringLiteral("mousepad")} << fallback;
    QTest::newRow("default hidden") << id << path << myEditor + "Hidden=true\n" << both << fallback;
    QTest::newRow("default not installed")
        << id << path << myEditor << QStringList {QStringLiteral("kate"), QStringLiteral("xed")}
        << QStringLiteral("kate\n");
    QTest::newRow("no such entry")
        << QByteArray("gone.desktop") << QString() << QByteArray() << both << fallback;
    QTest::newRow("no default") << QByteArray() << QString() << QByteArray()
                                << QStringList {QStringLiteral("gedit"), QStringLiteral("xed")}
                                << QStringLiteral("gedit\n");
    QTest::newRow("last of the list")
        << QByteArray() << QString() << QByteArray() << QStringList {QStringLiteral("xed")}
        << QStringLiteral("xed\n");
    QTest::newRow("nothing") << id << path << myEditor << QStringList() << QString();

    // How the entry's Exec line becomes the program and its arguments.
    const QStringList edit = {QStringLiteral("edit"), QStringLiteral("mousepad")};
    QTest::newRow("field codes removed") << id << path << QByteArray("Exec=edit --new %U\n") << edit
                                         << QStringLiteral("edit [--new]\n");
    QTest::newRow("quoted program")
        << id << path << QByteArray("Exec=\"@DIR@/My Editor/edit\" -n %f\n")
        << QStringList {QStringLiteral("My Editor/edit"), QStringLiteral("mousepad")}
        << QStringLiteral("edit [-n]\n");
    QTest::newRow("escapes inside quotes")
        << id << path << QByteArray("Exec=edit \"a\\\\\\\\b\" \"say \\\\\"hi\\\\\"\" \"$5\"\n")
        << edit << QStringLiteral("edit [a\\b] [say \"hi\"] [$5]\n");
    QTest::newRow("percent signs") << id << path << QByteArray("Exec=edit --title=%c 100%% %i\n")
                                   << edit << QStringLiteral("edit [--title=] [100%]\n");
    QTest::newRow("actions ignored")
        << id << path << QByteArray("Exec=edit\nActions=x;\n[Desktop Action x]\nExec=third\n")
        << edit << QStringLiteral("edit\n");
    QTest::newRow("comments and blanks") << id << path << QByteArray("# Exec=no\n\nExec = edit\n")
                                         << edit << QStringLiteral("edit\n");
    QTest::newRow("no exec") << id << path << QByteArray("Name=E\n") << edit << fallback;
    QTest::newRow("only a field code") << id << path << QByteArray("Exec=%f\n") << edit << fallback;
}

void LaunchersTest::editor()
{
    QFETCH(QByteArray, defaultId);
    QFETCH(QString, entryPath);
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, installed);
    QFETCH(QString, record);
    StandIns standIns;
    if (!defaultId.isNull())
        standIns.setDefault(defaultId);
    if (!entryPath.isEmpty())
        standIns.addDesktopEntry(entryPath, "[Desktop Entry]\nType=Application\n" + entry);
    for (const QString &name : installed)
        name.contains(u'/') ? standIns.add(QFileInfo(name).fileName(), QFileInfo(name).path())
                            : standIns.add(name);
    const QString boxes = standIns.launchEditor(QCoreApplication::applicationFilePath());
    if (record.isEmpty()) {
        QCOMPARE(boxes, notFound + u'\n');
    } else {
        QCOMPARE(boxes, QString());
        QTRY_COMPARE_WITH_TIMEOUT(standIns.record(), record, StartWaitMs);
    }
}

void LaunchersTest::editorFailsToStart()
{
    StandIns standIns;
    standIns.setDefault("my-editor.desktop");
    standIns.addDesktopEntry(QStringLiteral("my-editor.desktop"),
        "[Desktop Entry]\nType=Application\nExec=my-editor %f\n");
    standIns.addBroken(QStringLiteral("my-editor"));
    standIns.add(QStringLiteral("gedit"));
    QCOMPARE(standIns.launchEditor(QCoreApplication::applicationFilePath()),
        QStringLiteral("プログラムを起動できませんでした。\r\nmy-editor\n"));
    QCOMPARE(standIns.record(), QString());
}

// The menu items start them, the editor from the list when the desktop names none.
void LaunchersTest::menuItems()
{
    StandIns standIns;
    standIns.add(QStringLiteral("galculator"));
    standIns.add(QStringLiteral("pluma"));
    RecordingHost host;
    QTemporaryDir program;
    Main main(host, program.path());
    main.menuItem(QStringLiteral("mnuCalc"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(standIns.record(), QStringLiteral("galculator\n"), StartWaitMs);
    main.menuItem(QStringLiteral("mnuNote"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(
        standIns.record(), QStringLiteral("galculator\npluma\n"), StartWaitMs);
    QVERIFY(host.boxes.isEmpty());
}

// A case of the default editor: starts it as the menu does and prints the boxes it showed.
int runEditorProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RecordingHost host;
    (new EditorLauncher(host, &app))->start();
    for (const RecordingHost::Box &box : host.boxes)
        std::fputs((box.prompt + u'\n').toUtf8().constData(), stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VELMORA_LAUNCHER_PROBE"))
        return runEditorProbe(argc, argv);
    // This process's own desktop folders are empty, so the menu's editor is never the user's.
    QTemporaryDir desktop;
    for (const char *name :
        {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qputenv(name, QFile::encodeName(desktop.path()));
    QApplication app(argc, argv);
    LaunchersTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launchers.moc"
