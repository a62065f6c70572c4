// The recent documents as a list, and what the window remembers in the user's settings file:
// written and read back, next to other keys, and damaged or unwritable files.
#include "core/RecentFiles.h"
#include "core/WindowPrefs.h"
#include "support/FileBytes.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Checks the list of recent documents in memory, then the window settings as they pass through an
// INI file in a temporary folder. Qt Test fills a table from a slot ending in _data and runs the
// slot of the same name once per row. The file tests share one pattern: set up what is on disk,
// call write() or read() with its path, and compare the fields. An empty string from write() means
// success, other text is the reason shown to the user. The tests keep no state between them, since
// the lists, prefs and folders are locals of the running slot.
class WindowPrefsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recentList_data();
    void recentList();
    void rememberedList();
    void roundTrip_data();
    void roundTrip();
    void otherKeysStay();
    void damagedKeys_data();
    void damagedKeys();
    void unwritableFile_data();
    void unwritableFile();
};

void WindowPrefsTest::recentList_data()
{
    // Each step adds a path, or removes it when it starts with "-"; paths are in /r.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("newest first") << QStringList {"a", "b", "c"} << QStringList {"c", "b", "a"};
    QTest::newRow("again goes to the front")
        << QStringList {"a", "b", "c", "a"} << QStringList {"a", "c", "b"};
    // "/r/x/../a" and "/r/./a" are both /r/a once cleaned, so three adds leave one entry.
    QTest::newRow("the same file spelt otherwise")
        << QStringList {"a", "x/../a", "./a"} << QStringList {"a"};
    QTest::newRow("removed") << QStringList {"a", "b", "-a"} << QStringList {"b"};
    QTest::newRow("removing what is not there") << QStringList {"a", "-b"} << QStringList {"a"};
    // The steps are 1 to 11 and the expected list runs from 11 down to 2: 1 is skipped because it
    // was added first and is the oldest.
    QStringList eleven;
    QStringList lastTen;
    for (int i = 1; i <= 11; ++i) {
        eleven << QString::number(i);
        if (i > 1)
            lastTen.prepend(QString::number(i));
    }
    QTest::newRow("the eleventh pushes the oldest out") << eleven << lastTen;
    QTest::newRow("blank names are no documents") << QStringList {"", "a"} << QStringList {"a"};
}

void WindowPrefsTest::recentList()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    RecentFiles recent;
    for (const QString &step : steps) {
        // The first character picks the call: "-a" removes /r/a, while "a" adds it. An empty step
        // goes in without the folder, because "/r/" would no longer be a blank name.
        if (step.startsWith(u'-'))
            recent.remove(QStringLiteral("/r/") + step.mid(1));
        else if (step.isEmpty())
            recent.add(step);
        else
            recent.add(QStringLiteral("/r/") + step);
    }
    QStringList shown;
    for (const QString &path : recent.paths())
        shown << QFileInfo(path).fileName();
    QCOMPARE(shown, expected);
    // The comparison above sees file names alone, so a path that lost or changed its folder would
    // pass it.
    for (const QString &path : recent.paths())
        QVERIFY2(path.startsWith(QStringLiteral("/r/")), qPrintable(path));
}

void WindowPrefsTest::rememberedList()
{
    // A list edited by hand: relative paths are taken from the current folder, duplicates and
    // blanks go, the newest (first) ten stay in their order.
    QStringList remembered {"/r/b", "", "/r/a", "/r/b"};
    for (int i = 0; i < 12; ++i)
        remembered << QStringLiteral("/r/%1.txt").arg(i);
    const RecentFiles recent(remembered);
    // The blank and the second /r/b go first, then the limit applies: b, a and 0.txt to 7.txt make
    // ten, and 8.txt to 11.txt fall off the end.
    QCOMPARE(recent.paths().size(), RecentFiles::Capacity);
    QCOMPARE(recent.paths().mid(0, 3), (QStringList {"/r/b", "/r/a", "/r/0.txt"}));
    QCOMPARE(recent.paths().last(), QStringLiteral("/r/7.txt"));
    QCOMPARE(RecentFiles(QStringList {"rel.txt"}).paths(),
        QStringList {QDir::current().absoluteFilePath(QStringLiteral("rel.txt"))});
}

void WindowPrefsTest::roundTrip_data()
{
    QTest::addColumn<QStringList>("recent");
    QTest::newRow("none") << QStringList();
    // One entry is written as a plain value, which a comma must not split.
    QTest::newRow("one with a comma") << QStringList {"/home/u/a,b.txt"};
    // Equals signs, semicolons and quotes have a meaning in INI syntax, so they come back intact
    // only if they are escaped or quoted when written.
    QTest::newRow("several") << QStringList {
        "/home/u/日本語 メモ.txt", "/tmp/x=y;z.txt", "/home/u/\"q\".txt"};
}

void WindowPrefsTest::roundTrip()
{
    QFETCH(QStringList, recent);
    QTemporaryDir dir;
    // The velmora folder does not exist yet, so write() has to create it before the file.
    const QString path = dir.filePath(QStringLiteral("velmora/settings.ini"));
    WindowPrefs written;
    // A negative x is a legal window position and must not be taken for damage.
    written.geometry = QRect(-20, 30, 640, 480);
    written.maximized = true;
    // The font is one string full of commas, which must not come back as a list.
    written.font = QStringLiteral("IPAGothic,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    written.zoom = 150;
    written.recentFiles = recent;
    QCOMPARE(written.write(path), QString()); // the folder is made

    const WindowPrefs read = WindowPrefs::read(path);
    QCOMPARE(read.geometry, written.geometry);
    QCOMPARE(read.maximized, true);
    QCOMPARE(read.font, written.font);
    QCOMPARE(read.zoom, 150);
    QCOMPARE(read.recentFiles, recent);
}

void WindowPrefsTest::otherKeysStay()
{
    // The mail dialog, the find dialog and another window write the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The backslash is how QSettings spells a nested group in an INI file, hence the key
    // smtp/mail.example.jp/port below. wrap sits in [view], the group that also holds zoom, so a
    // write must replace single keys and not the whole group.
    QVERIFY(writeBytes(
        path, "[smtp]\nmail.example.jp\\port=587\n\n[find]\nfindWhat=abc\n\n[view]\nwrap=true\n"));
    WindowPrefs first;
    first.zoom = 200;
    first.recentFiles = {QStringLiteral("/r/first.txt")};
    QCOMPARE(first.write(path), QString());
    WindowPrefs last;
    last.zoom = 80;
    QCOMPARE(last.write(path), QString());

    QCOMPARE(WindowPrefs::read(path).zoom, 80); // the last writer's
    // The second writer had no recent files, and its empty list replaces the first one's; the two
    // are not merged.
    QCOMPARE(WindowPrefs::read(path).recentFiles, QStringList());
    const QSettings store(path, QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("smtp/mail.example.jp/port")).toInt(), 587);
    QCOMPARE(store.value(QStringLiteral("find/findWhat")).toString(), QStringLiteral("abc"));
    QCOMPARE(store.value(QStringLiteral("view/wrap")).toString(), QStringLiteral("true"));
}

void WindowPrefsTest::damagedKeys_data()
{
    // Which keys still count when the others are damaged; -1: the default.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("geometry");
    QTest::addColumn<int>("recentCount");
    const QByteArray good
        = "[window]\ngeometry=@Rect(10 20 300 200)\n[view]\nzoom=125\n[recent]\nfiles=/a, /b\n";
    QTest::newRow("all good") << good << 125 << true << 2;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\xff\xfe[[[\n=\n\x01\x02", 12) << 100 << false << 0;
    // 30 bytes end just after "geometry=@Rect(10 20 ", so the rectangle lacks its size and the
    // later groups are gone.
    QTest::newRow("cut off in the middle") << good.left(30) << 100 << false << 0;
    QTest::newRow("values of the wrong kind")
        << QByteArray("[window]\ngeometry=wide\n[view]\nzoom=big\n[recent]\nfiles=@Rect(1 2 3 4)\n")
        << 100 << false << 0;
    // The rectangle parses, but its width is out of range. It alone is dropped: zoom stays 90 and
    // the single file still reads as a list of one.
    QTest::newRow("a window no screen can hold, the rest good") << QByteArray(
        "[window]\ngeometry=@Rect(0 0 9999999 5)\n[view]\nzoom=90\n[recent]\n"
        "files=/a\n") << 90 << false << 1;
    QTest::newRow("empty file") << QByteArray() << 100 << false << 0;
    // The section header is broken across two lines. Keys before and after it must still be read,
    // even if the parser reports a format error.
    QTest::newRow("a damaged line elsewhere, the rest good") << QByteArray(
        "[window]\ngeometry=@Rect(10 20 300 200)\n[other\nx]y=1\n[view]\nzoom=125\n"
        "[recent]\nfiles=/a, /b\n") << 125 << true << 2;
}

void WindowPrefsTest::damagedKeys()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, zoom);
    QFETCH(bool, geometry);
    QFETCH(int, recentCount);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QVERIFY(writeBytes(path, contents));
    const WindowPrefs read = WindowPrefs::read(path);
    QCOMPARE(read.zoom, zoom);
    // A default QRect is invalid, which is how read() tells that no usable geometry was found.
    QCOMPARE(read.geometry.isValid(), geometry);
    QCOMPARE(read.recentFiles.size(), qsizetype(recentCount));

    // The next write leaves a file that reads back whole.
    WindowPrefs written;
    written.zoom = 175;
    QCOMPARE(written.write(path), QString());
    QCOMPARE(WindowPrefs::read(path).zoom, 175);
}

void WindowPrefsTest::unwritableFile_data()
{
    // The last character tells the kind: "/" makes a folder, "|" a FIFO, anything else a regular
    // file.
    QTest::addColumn<QString>("blocker"); // a regular file, or a folder where the file would be
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("reason");
    // config is a regular file, so config/velmora cannot be created below it.
    QTest::newRow("folder below a file")
        << QStringLiteral("config") << QStringLiteral("config/velmora/settings.ini")
        << QStringLiteral(
               "フォルダを作成できませんでした。パスの途中にフォルダでないものがあります。");
    QTest::newRow("a folder in its place")
        << QStringLiteral("settings.ini/") << QStringLiteral("settings.ini")
        << QStringLiteral("フォルダです。");
#ifdef Q_OS_UNIX
    // QSettings would wait in open() for a writer, and writing would replace the FIFO.
    QTest::newRow("a FIFO in its place")
        << QStringLiteral("settings.ini|") << QStringLiteral("settings.ini")
        << QStringLiteral("通常のファイルではありません。");
#endif
}

void WindowPrefsTest::unwritableFile()
{
    QFETCH(QString, blocker);
    QFETCH(QString, settings);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Without Q_OS_UNIX the middle branch disappears and the last else belongs to this if. The
    // FIFO is made under the settings name, as the blocker's "|" is just a marker.
    if (blocker.endsWith(u'/'))
        QVERIFY(QDir(dir.path()).mkpath(blocker));
#ifdef Q_OS_UNIX
    else if (blocker.endsWith(u'|'))
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(settings)).constData(), 0600), 0);
#endif
    else
        QVERIFY(writeBytes(dir.filePath(blocker), "a file\n"));
    WindowPrefs written;
    // Differs from the default of 100, so reading 100 below shows that nothing was stored.
    written.zoom = 150;
    QCOMPARE(written.write(dir.filePath(settings)), reason);
    QCOMPARE(WindowPrefs::read(dir.filePath(settings)).zoom, 100);
    // Nothing took the place of what stood there.
    const QFileInfo after(dir.filePath(settings));
    // Holds for a folder, a FIFO and a missing path alike; the next check tells them apart. Below
    // the config file nothing can exist, while the folder or FIFO must still be there.
    QVERIFY(!after.isFile());
    QCOMPARE(after.exists(), !blocker.startsWith(QStringLiteral("config")));
}

// The class is declared in a .cpp file, so the moc output has to be included here, after its
// declaration.
QTEST_MAIN(WindowPrefsTest)
#include "tst_windowprefs.moc"
