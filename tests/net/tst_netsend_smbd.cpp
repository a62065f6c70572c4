// The network message against the real smbclient and a real Samba smbd on the loopback interface:
// what is typed in the dialog is what smbd's message command receives.
//
// smbd listens on 127.0.0.1 and ::1 only, at a free high port, with NetBIOS disabled; every send
// gives the address, so no name is ever looked up. The message command runs as the guest account
// (nobody) and moves each message into inbox/, which it may write.
#include "net/NetSendJob.h"
#include "net/NetSendMessage.h"
#include "net/frmNetSend.h"
#include "support/AsNobody.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "support/PeerServer.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString crlf = QStringLiteral("\r\n");

quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort(); // closed again as the server goes
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

class NetSendSmbdTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void japaneseMessageThroughDialog_data();
    void japaneseMessageThroughDialog();
    void longestMessageArrivesWhole();
    void refusedConnection();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void requireSmbd();
    QStringList testArguments(quint16 port) const;
    QStringList received() const;
    QString readReceived() const;

    // The guest account (nobody) writes into it, whatever TMPDIR is.
    QTemporaryDir m_dir {temporaryFolderOthersReach() + QStringLiteral("/tst_netsend_smbd-XXXXXX")};
    QProcess m_smbd;
    quint16 m_port = 0;
    QString m_smbdProblem;
    bool m_haveSmbclient = false;
};

void NetSendSmbdTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_haveSmbclient = !QStandardPaths::findExecutable(QStringLiteral("smbclient")).isEmpty();

    // The guest account must reach inbox/ and the folder smbd writes each message into first.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    QDir dir(m_dir.path());
    for (const char *folder : {"inbox", "tmp", "private", "lock", "state", "cache", "pid",
             "ncalrpc", "client/private", "client/lock", "client/state", "client/cache"})
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    for (const char *folder : {"inbox", "tmp"})
        QVERIFY(QFile::setPermissions(path(QLatin1String(folder)),
            QFileDevice::Permissions(0x7777))); // read, write and enter for everyone

    // The client gets its own configuration too, so that nothing of the machine's smb.conf (a
    // "disable netbios", a broadcast name lookup) plays a part, and it writes only here.
    QVERIFY(writeBytes(path(QStringLiteral("client.conf")),
        QStringLiteral("[global]\n"
                       "  name resolve order = host\n"
                       "  private dir = %1/client/private\n"
                       "  lock directory = %1/client/lock\n"
                       "  state directory = %1/client/state\n"
                       "  cache directory = %1/client/cache\n")
            .arg(m_dir.path())
            .toUtf8()));

    const QString smbd = QStandardPaths::findExecutable(
        QStringLiteral("smbd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (smbd.isEmpty()) {
        m_smbdProblem = QStringLiteral("smbd is not installed");
        return;
    }
    // smbd writes each message into TMPDIR before it runs the message command.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    m_smbd.setProcessEnvironment(environment);
    m_smbd.setProcessChannelMode(QProcess::MergedChannels);
    // A free port below the range connecting sockets are given; another program may still take it
    // before smbd binds it, and smbd then ends: another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QVERIFY(m_port != 0);
        QVERIFY(writeBytes(path(QStringLiteral("smbd.conf")),
            QStringLiteral("[global]\n"
                           "  interfaces = lo\n"
                           "  bind interfaces only = yes\n"
                           "  smb ports = %2\n"
                           "  disable netbios = yes\n"
                           "  server min protocol = NT1\n"
                           "  server role = standalone server\n"
                           "  dos charset = CP932\n"
                           "  unix charset = UTF-8\n"
                           "  private dir = %1/private\n"
                           "  lock directory = %1/lock\n"
                           "  state directory = %1/state\n"
                           "  cache directory = %1/cache\n"
                           "  pid directory = %1/pid\n"
                           "  ncalrpc dir = %1/ncalrpc\n"
                           "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                           "  log file = %1/smbd.log\n"
                           "  load printers = no\n"
                           "  printcap name = /dev/null\n"
                           "  disable spoolss = yes\n"
                           "  message command = /bin/sh -c '/bin/mv \"%s\" \"%1/inbox/\"' &\n")
                .arg(m_dir.path())
                .arg(m_port)
                .toUtf8()));
        // In a process group of its own: at its end smbd signals its whole group.
        m_smbd.start(smbd,
            {QStringLiteral("--foreground"), QStringLiteral("--debug-stdout"),
                QStringLiteral("--configfile"), path(QStringLiteral("smbd.conf"))});
        if (!m_smbd.waitForStarted()) {
            m_smbdProblem = QStringLiteral("smbd did not start: ") + m_smbd.errorString();
            return;
        }
        // However long a loaded machine takes to start it: it either listens or ends.
        QTRY_VERIFY_WITH_TIMEOUT(m_smbd.state() != QProcess::Running || accepts(m_port), 120000);
        if (m_smbd.state() == QProcess::Running) {
            m_smbdProblem.clear();
            return;
        }
        m_smbdProblem = QStringLiteral("smbd exited: ") + QString::fromLocal8Bit(m_smbd.readAll());
    }
}

void NetSendSmbdTest::cleanupTestCase()
{
    if (m_smbd.state() == QProcess::NotRunning)
        return;
    m_smbd.terminate();
    if (!m_smbd.waitForFinished(10000))
        m_smbd.kill();
    m_smbd.waitForFinished();
}

void NetSendSmbdTest::cleanup()
{
    QDir inbox(path(QStringLiteral("inbox")));
    for (const QString &name : inbox.entryList(QDir::Files))
        inbox.remove(name);
}

void NetSendSmbdTest::requireSmbd()
{
    if (!m_haveSmbclient)
        QSKIP("smbclient is not installed");
    if (!m_smbdProblem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Samba's smbd cannot be started here (") + m_smbdProblem
            + QStringLiteral("); the real delivery is not tested")));
}

// Point smbclient at the test's port and configuration; the address is always given.
QStringList NetSendSmbdTest::testArguments(quint16 port) const
{
    return {QStringLiteral("-p"), QString::number(port), QStringLiteral("-s"),
        path(QStringLiteral("client.conf"))};
}

// The messages in inbox/, and the first of them as smbd wrote it in its unix charset (UTF-8).
QStringList NetSendSmbdTest::received() const
{
    return QDir(path(QStringLiteral("inbox"))).entryList(QDir::Files);
}

QString NetSendSmbdTest::readReceived() const
{
    QFile file(path(QStringLiteral("inbox/")) + received().value(0));
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString::fromUtf8(file.readAll());
}

void NetSendSmbdTest::japaneseMessageThroughDialog_data()
{
    QTest::addColumn<QString>("message");
    // Full-width forms, a wave dash, a circled digit and an IBM extension: the characters where
    // Shift_JIS tables differ.
    QTest::newRow("sentence") << QStringLiteral("明日の会議は１５時から、第２会議室です～①髙＼");
    // In Shift_JIS these bytes are valid UTF-8 too, which smbclient would convert from UTF-8
    // unless told that its input is CP932.
    QTest::newRow("half-width katakana") << QStringLiteral("ﾃｽ OK");
}

void NetSendSmbdTest::japaneseMessageThroughDialog()
{
    QFETCH(QString, message);
    requireSmbd();
    MainFixture f;
    f.main->menuItem(QStringLiteral("mnuNetSend"))->trigger();
    frmNetSend *dialog = f.main->findChild<frmNetSend *>(QStringLiteral("frmNetSend"));
    QVERIFY(dialog);
    dialog->sendJob().extraArguments = testArguments(m_port);

    QTest::keyClicks(dialog->txtHostName, QStringLiteral("127.0.0.1"));
    // Japanese reaches the box as an input method commits it.
    QInputMethodEvent commit;
    commit.setCommitString(message);
    QCoreApplication::sendEvent(dialog->txtData, &commit);
    QCOMPARE(dialog->txtData->text(), message);
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 30000);
    QCOMPARE(f.host.lastBoxPrompt(), QStringLiteral("送信完了！"));
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, 20000);
    QCOMPARE(readReceived(), message);
    QCOMPARE(dialog->txtData->text(), QString());
    QCOMPARE(dialog->txtHostName->text(), QStringLiteral("127.0.0.1"));
}

void NetSendSmbdTest::longestMessageArrivesWhole()
{
    requireSmbd();
    // 800 + 2 + 796 bytes: exactly what smbclient reads, the line break counted as CR LF.
    const QString message = QString(400, u'あ') + crlf + QString(398, u'い');
    const NetSendMessage netSend(QStringLiteral("::1"), message);
    QCOMPARE(netSend.byteLength(), NetSendMessage::MaxBytes);
    QCOMPARE(netSend.problem(), NetSendMessage::Problem::None);

    NetSendJob job;
    job.extraArguments = testArguments(m_port);
    QSignalSpy finished(&job, &NetSendJob::finished);
    job.start(netSend.command());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[0][1].toString(), QString());
    QVERIFY(finished[0][0].toBool());
    // smbd writes the message with Unix line breaks.
    QTRY_COMPARE_WITH_TIMEOUT(received().size(), 1, 20000);
    QCOMPARE(readReceived(), QString(400, u'あ') + u'\n' + QString(398, u'い'));
}

void NetSendSmbdTest::refusedConnection()
{
    if (!m_haveSmbclient)
        QSKIP("smbclient is not installed");
    const quint16 closedPort = freePort();
    QVERIFY(closedPort != 0);

    NetSendJob job;
    job.extraArguments = testArguments(closedPort);
    QSignalSpy finished(&job, &NetSendJob::finished);
    job.start(NetSendMessage(QStringLiteral("127.0.0.1"), QStringLiteral("hi")).command());
    QVERIFY(finished.wait(30000));
    QVERIFY(!finished[0][0].toBool());
    QCOMPARE(finished[0][1].toString(), QStringLiteral("接続が拒否されました。"));
}

QTEST_MAIN(NetSendSmbdTest)
#include "tst_netsend_smbd.moc"
