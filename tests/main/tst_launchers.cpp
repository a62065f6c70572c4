// The calculator and text editor of the Special menu, started for real: stand-in programs on PATH
// record that they ran.
#include "host/QtHost.h"
#include "main/Launchers.h"
#include "main/Main.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

namespace {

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

// A folder of stand-in programs that is the whole PATH, and user folders of its own.
class StandIns
{
public:
    StandIns()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data/applications"));
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));
    }

    // A program that appends its name and arguments to the record.
    void add(const QString &name)
    {
        write(
            name, "#!/bin/sh\necho \"${0##*/} $*\" >>'" + QFile::encodeName(recordPath()) + "'\n");
    }
    // A program that cannot be started: its interpreter does not exist.
    void addBroken(const QString &name) { write(name, "#!/nonexistent/interpreter\n"); }
    // xdg-mime answering the query with output and exit code.
    void addXdgMime(const QByteArray &output, int exitCode = 0)
    {
        write(QStringLiteral("xdg-mime"),
            "#!/bin/sh\nprintf '%s\\n' '" + output + "'\nexit " + QByteArray::number(exitCode)
                + "\n");
    }
    void addDesktopEntry(const QString &relativePath, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("data/applications/") + relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QString recordPath() const { return m_dir.filePath(QStringLiteral("record")); }
    QString record() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void write(const QString &name, const QByteArray &script)
    {
        QFile file(m_dir.filePath(QStringLiteral("bin/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QTemporaryDir m_dir;
};

const QString notFound = QStringLiteral("起動できるプログラムが見つかりません。");

void launchEditor(RecordingHost &host)
{
    QObject owner;
    auto *launcher = new EditorLauncher(host, &owner);
    QSignalSpy finished(launcher, &EditorLauncher::finished);
    launcher->start();
    if (finished.isEmpty())
        QVERIFY(finished.wait(EditorLauncher::QueryTimeoutMs + 5000));
}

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
    void desktopEntry_data();
    void desktopEntry();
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
                                 << QStringLiteral("gnome-calculator \n");
    QTest::newRow("kde") << QStringList {QStringLiteral("kcalc"), QStringLiteral("xcalc")}
                         << QStringLiteral("kcalc \n");
    QTest::newRow("qalculate") << QStringList {QStringLiteral("qalculate-gtk")}
                               << QStringLiteral("qalculate-gtk \n");
    QTest::newRow("galculator") << QStringList {QStringLiteral("galculator"),
        QStringLiteral("xcalc")} << QStringLiteral("galculator \n");
    QTest::newRow("xcalc starts minimised")
        << QStringList {QStringLiteral("xcalc")} << QStringLiteral("xcalc -iconic\n");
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
        QTRY_COMPARE(standIns.record(), record);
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

void LaunchersTest::editor_data()
{
    QTest::addColumn<QByteArray>("xdgMime"); // its answer; null when it is not installed
    QTest::addColumn<int>("xdgMimeExit");
    QTest::addColumn<QString>("entryPath"); // where the desktop entry stands, if anywhere
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("record");

    const QByteArray myEditor = "[Desktop Entry]\nType=Application\nName=My Editor\n"
                                "Exec=my-editor --new-window %U\n";
    const QStringList both = {QStringLiteral("my-editor"), QStringLiteral("mousepad")};
    QTest::newRow("the user's default")
        << QByteArray("my-editor.desktop") << 0 << QStringLiteral("my-editor.desktop") << myEditor
        << both << QStringLiteral("my-editor --new-window\n");
    QTest::newRow("default in a vendor folder")
        << QByteArray("vendor-my-editor.desktop") << 0 << QStringLiteral("vendor/my-editor.desktop")
        << myEditor << both << QStringLiteral("my-editor --new-window\n");
    QTest::newRow("default runs in a terminal")
        << QByteArray("vim.desktop") << 0 << QStringLiteral("vim.desktop")
        << QByteArray("[Desktop Entry]\nExec=vim %F\nTerminal=true\n")
        << QStringList {QStringLiteral("vim"), QStringLiteral("mousepad")}
        << QStringLiteral("mousepad \n");
    QTest::newRow("default not installed")
        << QByteArray("my-editor.desktop") << 0 << QStringLiteral("my-editor.desktop") << myEditor
        << QStringList {QStringLiteral("kate"), QStringLiteral("xed")} << QStringLiteral("kate \n");
    QTest::newRow("no such entry") << QByteArray("gone.desktop") << 0 << QString() << QByteArray()
                                   << both << QStringLiteral("mousepad \n");
    QTest::newRow("no default") << QByteArray("") << 1 << QString() << QByteArray() << both
                                << QStringLiteral("mousepad \n");
    QTest::newRow("no xdg-mime") << QByteArray() << 0 << QString() << QByteArray()
                                 << QStringList {QStringLiteral("gedit"), QStringLiteral("xed")}
                                 << QStringLiteral("gedit \n");
    QTest::newRow("last of the list")
        << QByteArray() << 0 << QString() << QByteArray() << QStringList {QStringLiteral("xed")}
        << QStringLiteral("xed \n");
    QTest::newRow("nothing") << QByteArray("my-editor.desktop") << 0
                             << QStringLiteral("my-editor.desktop") << myEditor << QStringList()
                             << QString();
}

void LaunchersTest::editor()
{
    QFETCH(QByteArray, xdgMime);
    QFETCH(int, xdgMimeExit);
    QFETCH(QString, entryPath);
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, installed);
    QFETCH(QString, record);
    StandIns standIns;
    if (!xdgMime.isNull())
        standIns.addXdgMime(xdgMime, xdgMimeExit);
    if (!entryPath.isEmpty())
        standIns.addDesktopEntry(entryPath, entry);
    for (const QString &name : installed)
        standIns.add(name);
    RecordingHost host;
    launchEditor(host);
    if (record.isEmpty()) {
        QCOMPARE(host.boxes.size(), 1);
        QCOMPARE(host.boxes[0].prompt, notFound);
    } else {
        QTRY_COMPARE(standIns.record(), record);
        QVERIFY(host.boxes.isEmpty());
    }
}

void LaunchersTest::editorFailsToStart()
{
    StandIns standIns;
    standIns.addXdgMime("my-editor.desktop");
    standIns.addDesktopEntry(
        QStringLiteral("my-editor.desktop"), "[Desktop Entry]\nExec=my-editor %f\n");
    standIns.addBroken(QStringLiteral("my-editor"));
    standIns.add(QStringLiteral("gedit"));
    RecordingHost host;
    launchEditor(host);
    QCOMPARE(host.boxes.size(), 1);
    QCOMPARE(
        host.boxes[0].prompt, QStringLiteral("プログラムを起動できませんでした。\r\nmy-editor"));
    QCOMPARE(host.boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(standIns.record(), QString());
}

void LaunchersTest::desktopEntry_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("command"); // empty: the entry cannot be used
    QTest::newRow("field codes removed")
        << QByteArray("[Desktop Entry]\nName=E\nExec=edit --new %U\n")
        << QStringList {QStringLiteral("edit"), QStringLiteral("--new")};
    QTest::newRow("quoted program")
        << QByteArray("[Desktop Entry]\nExec=\"/opt/My Editor/edit\" -n %f\n")
        << QStringList {QStringLiteral("/opt/My Editor/edit"), QStringLiteral("-n")};
    QTest::newRow("escapes inside quotes")
        << QByteArray("[Desktop Entry]\nExec=edit \"a\\\\\\\\b\" \"say \\\\\"hi\\\\\"\" \"$5\"\n")
        << QStringList {QStringLiteral("edit"), QStringLiteral("a\\b"),
               QStringLiteral("say \"hi\""), QStringLiteral("$5")};
    QTest::newRow("percent signs")
        << QByteArray("[Desktop Entry]\nExec=edit --title=%c 100%% %i\n")
        << QStringList {QStringLiteral("edit"), QStringLiteral("--title="), QStringLiteral("100%")};
    QTest::newRow("action groups ignored") << QByteArray(
        "[Desktop Action new]\nExec=other\n[Desktop Entry]\nExec=edit\n"
        "[Desktop Action x]\nExec=third\n") << QStringList {QStringLiteral("edit")};
    QTest::newRow("comments and blanks")
        << QByteArray("# Exec=no\n\n[Desktop Entry]\n# Exec=no\nExec = edit\n")
        << QStringList {QStringLiteral("edit")};
    QTest::newRow("terminal") << QByteArray("[Desktop Entry]\nExec=vim %F\nTerminal=true\n")
                              << QStringList();
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=edit\nHidden=true\n")
                            << QStringList();
    QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nName=E\n") << QStringList();
    QTest::newRow("only a field code") << QByteArray("[Desktop Entry]\nExec=%f\n") << QStringList();
}

void LaunchersTest::desktopEntry()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, command);
    const std::optional<QStringList> result = Launchers::desktopEntryCommand(contents);
    QCOMPARE(result.value_or(QStringList()), command);
}

// The menu items start them, the editor after its query.
void LaunchersTest::menuItems()
{
    StandIns standIns;
    standIns.add(QStringLiteral("galculator"));
    standIns.add(QStringLiteral("pluma"));
    RecordingHost host;
    QTemporaryDir program;
    Main main(host, program.path());
    main.menuItem(QStringLiteral("mnuCalc"))->trigger();
    QTRY_COMPARE(standIns.record(), QStringLiteral("galculator \n"));
    main.menuItem(QStringLiteral("mnuNote"))->trigger();
    QTRY_COMPARE(standIns.record(), QStringLiteral("galculator \npluma \n"));
    QVERIFY(host.boxes.isEmpty());
}

QTEST_MAIN(LaunchersTest)
#include "tst_launchers.moc"
