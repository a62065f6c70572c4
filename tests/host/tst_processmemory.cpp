// The memory the process's control groups leave it, read from a cgroup tree built in a temporary
// folder: cgroup v1's memory controller, a v2 group and its ancestors (a limit on a systemd slice
// holds the programs below it), and a hybrid system that has both.
#include "host/platform/ProcessMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {
// The expected result in rows where no group sets a limit. The check is for equality, so a merely
// very large number would fail those rows.
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
// Held as qint64 so that products such as 1024 * MB are worked out in 64 bits; that one is
// 1073741824, the figure written in the limit files.
constexpr qint64 MB = 1024 * 1024;
// What cgroup v1 writes for "no limit".
const QByteArray v1NoLimit = "9223372036854771712";
} // namespace

class ProcessMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test by the _data suffix and runs the test once for each row, so
    // the two names must change together.
    void controlGroupsLimit_data();
    void controlGroupsLimit();
};

void ProcessMemoryTest::controlGroupsLimit_data()
{
    QTest::addColumn<QByteArray>("selfCgroup");
    // "folder/file=content", below the root of the cgroup file systems.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<qint64>("left");

    // Stands at the root of the tree in the v2 rows only. The hybrid row leaves it out and puts
    // its v2 group below "unified" instead.
    const QString v2 = QStringLiteral("cgroup.controllers=memory pids");
    QTest::newRow("v2, the group's own limit")
        << QByteArray("0::/user.slice/app.scope\n")
        << QStringList {v2, QStringLiteral("user.slice/memory.max=max"),
               QStringLiteral("user.slice/memory.current=900000000"),
               QStringLiteral("user.slice/app.scope/memory.max=1073741824"),
               QStringLiteral("user.slice/app.scope/memory.current=314572800")}
        << qint64(1024 * MB - 300 * MB);
    // A limit is set against the usage of the group that carries it: 512 - 400 leaves 112 MB.
    // Taking the child's own 100 MB of usage would give 412.
    QTest::newRow("v2, a parent slice's limit")
        << QByteArray("0::/user.slice/app.scope\n")
        << QStringList {v2, QStringLiteral("user.slice/memory.max=536870912"),
               QStringLiteral("user.slice/memory.current=419430400"),
               QStringLiteral("user.slice/app.scope/memory.max=max"),
               QStringLiteral("user.slice/app.scope/memory.current=104857600")}
        << qint64(512 * MB - 400 * MB);
    // 900 MB are in use, of which 800 are inactive file cache, so 100 count and 924 MB are left.
    QTest::newRow("v2, inactive file cache is not counted as used")
        << QByteArray("0::/app.scope\n")
        << QStringList {v2, QStringLiteral("app.scope/memory.max=1073741824"),
               QStringLiteral("app.scope/memory.current=943718400"),
               QStringLiteral("app.scope/memory.stat=anon 104857600\ninactive_file 838860800\n")}
        << qint64(1024 * MB - 100 * MB);
    QTest::newRow("v2, no limit anywhere")
        << QByteArray("0::/user.slice/app.scope\n")
        << QStringList {v2, QStringLiteral("user.slice/memory.max=max"),
               QStringLiteral("user.slice/app.scope/memory.max=max"),
               QStringLiteral("user.slice/app.scope/memory.current=104857600")}
        << unlimited;
    QTest::newRow("v1, the group's limit")
        << QByteArray("12:pids:/docker/abc\n4:memory:/docker/abc\n0::/docker/abc\n")
        << QStringList {QStringLiteral("memory/memory.limit_in_bytes=")
                   + QString::fromLatin1(v1NoLimit),
               QStringLiteral("memory/docker/abc/memory.limit_in_bytes=1073741824"),
               QStringLiteral("memory/docker/abc/memory.usage_in_bytes=314572800")}
        << qint64(1024 * MB - 300 * MB);
    // The folder bears the whole controller list, "cpu,memory", so looking for one named "memory"
    // would find nothing here.
    QTest::newRow("v1, a parent's limit, with the controller mounted with another")
        << QByteArray("5:cpu,memory:/docker/abc\n")
        << QStringList {QStringLiteral("cpu,memory/docker/memory.limit_in_bytes=536870912"),
               QStringLiteral("cpu,memory/docker/memory.usage_in_bytes=209715200"),
               QStringLiteral("cpu,memory/docker/abc/memory.limit_in_bytes=")
                   + QString::fromLatin1(v1NoLimit),
               QStringLiteral("cpu,memory/docker/abc/memory.usage_in_bytes=104857600")}
        << qint64(512 * MB - 200 * MB);
    // v1 alone would leave 2048 - 100 = 1948 MB and the unified side 1024 - 100 = 924; the smaller
    // is expected.
    QTest::newRow("hybrid, the tighter of v1 and the unified hierarchy")
        << QByteArray("4:memory:/app\n0::/app\n")
        << QStringList {QStringLiteral("memory/app/memory.limit_in_bytes=2147483648"),
               QStringLiteral("memory/app/memory.usage_in_bytes=104857600"),
               QStringLiteral("unified/app/memory.max=1073741824"),
               QStringLiteral("unified/app/memory.current=104857600")}
        << qint64(1024 * MB - 100 * MB);
    QTest::newRow("no memory controller")
        << QByteArray("3:cpu:/app\n") << QStringList {} << unlimited;
}

void ProcessMemoryTest::controlGroupsLimit()
{
    QFETCH(QByteArray, selfCgroup);
    QFETCH(QStringList, files);
    QFETCH(qint64, left);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Each entry is cut at its first '='. mkpath succeeds on a folder that is already there, so
    // entries may share one.
    for (const QString &entry : files) {
        const qsizetype equals = entry.indexOf(u'=');
        const QString path = root.filePath(entry.first(equals));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file object ends with each turn of the loop, which flushes and closes it, so the
        // contents are on disk before the tree is read below.
        file.write(entry.mid(equals + 1).toUtf8() + '\n');
    }
    QCOMPARE(controlGroupMemoryLeft(selfCgroup, root.path()), left);
}

QTEST_GUILESS_MAIN(ProcessMemoryTest)
#include "tst_processmemory.moc"
