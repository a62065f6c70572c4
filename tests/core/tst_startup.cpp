// Start-up: the command line, the caption, and "config.ini".
#include "core/Settings.h"
#include "host/TextBox.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"

#include <QtTest>

#include <sys/stat.h>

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
    void firstField_data();
    void firstField();
    void settingsFolder_data();
    void settingsFolder();
    void settingsWrittenBack();
};

void StartupTest::noCommandLine()
{
    MainFixture f;
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.main->txtTextArea->text(), QString());
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(f.module().strSmtpServer, QString());
    QVERIFY(f.main->menuItem(QStringLiteral("mnuLeft"))->isChecked());
    QVERIFY(f.host.boxes.isEmpty());
}

void StartupTest::commandLine_data()
{
    QTest::addColumn<QString>("form"); // how the path is written: %1 is the absolute path
    QTest::newRow("bare absolute") << QStringLiteral("%1");
    QTest::newRow("quoted") << QStringLiteral("\"%1\"");
    QTest::newRow("relative") << QStringLiteral("relative");
    QTest::newRow("quoted relative") << QStringLiteral("\"relative\"");
}

void StartupTest::commandLine()
{
    QFETCH(QString, form);
    MainFixture f(QString(), false);
    const QString path = f.path(QStringLiteral("メモ notes.txt"));
    QVERIFY(writeBytes(path, "\x93\xfa\x96\x7b\r\n"));
    QString argument = form.arg(path);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(f.dir.path());
    argument.replace(QStringLiteral("relative"), QStringLiteral("メモ notes.txt"));
    f.main->Form_Load(argument);
    QDir::setCurrent(previous);
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("日本"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("メモ notes.txt - ベルモラ"));
    QCOMPARE(f.module().strFileName, path);
    QVERIFY(!f.module().blnTextChanged);
}

void StartupTest::missingFile()
{
    MainFixture f(QString(), false);
    const QString path = f.path(QStringLiteral("missing.txt"));
    f.main->Form_Load(QLatin1Char('"') + path + QLatin1Char('"'));
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("ファイルがありません。"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.module().strFileName, path);

    // A command line of one character names nothing.
    MainFixture g(QStringLiteral("x"));
    QVERIFY(g.host.boxes.isEmpty());
    QCOMPARE(g.module().strFileName, QStringLiteral("無題"));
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
    MainFixture f(QString(), false);
    const QString path = f.path(kind);
    if (kind == u"huge") {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(3) * 1024 * 1024 * 1024));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    f.main->Form_Load(path);
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.boxes[0].prompt.startsWith(QStringLiteral("ファイルを開けません。")),
        qPrintable(f.host.boxes[0].prompt));
    QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.main->txtTextArea->text(), QString());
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
    QTest::newRow("quoted with comma") << QByteArray("\"a,b\",c\r\n") << QStringLiteral("a,b");
    QTest::newRow("leading blanks") << QByteArray("   mail.jp\r\n") << QStringLiteral("mail.jp");
    QTest::newRow("empty setting") << QByteArray("\r\n") << QString();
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
    MainFixture f(QString(), false);
    const QString programIni
        = QDir(f.host.programFolderPath).filePath(QStringLiteral("config.ini"));
    const QString userIni = f.path(QStringLiteral("config/velmora/config.ini"));
    if (portable)
        QVERIFY(writeBytes(programIni, "portable.jp\r\n"));
    QVERIFY(writeBytes(userIni, "user.jp\r\n"));
    // The folder rule is decided when the window is made.
    f.main = std::make_unique<Main>(f.host, f.host.programFolderPath);
    f.main->Form_Load(QString());
    QCOMPARE(f.module().strSmtpServer,
        portable ? QStringLiteral("portable.jp") : QStringLiteral("user.jp"));
}

void StartupTest::settingsWrittenBack()
{
    MainFixture f;
    const QString ini = f.path(QStringLiteral("config/velmora/config.ini"));
    QVERIFY(writeBytes(ini, "first.jp,second.jp\r\n"));
    f.module().readSettings();
    f.module().writeSettings();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first.jp\r\n"));
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
