// A mail typed in the dialog and sent over STARTTLS with a login to Debian's exim, started on a
// free loopback port with a configuration of its own in a temporary folder: the mail is kept in
// exim's queue (nothing is delivered anywhere) and read back whole with exim -Mvc and Python's
// email package.

#include "net/SecretStore.h"
#include "net/SmtpSettings.h"
#include "net/frmSendmail.h"
#include "support/MainFixture.h"
#include "support/TestCertificate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString Exim = QStringLiteral("/usr/sbin/exim4");

quint16 freeLoopbackPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

bool greets(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(200))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(1000))
            return false;
    }
    return socket.readLine().contains("Exim");
}

QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class NoStore : public SecretStore
{
public:
    void read(const QString &, QObject *context, ReadDone done) override
    {
        QMetaObject::invokeMethod(
            context, [done] { done(false, QString()); }, Qt::QueuedConnection);
    }
    void write(const QString &, const QString &) override { }
    void erase(const QString &) override { }
};

} // namespace

class tst_SendmailExim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mailArrivesOverStartTls();

private:
    QTemporaryDir m_folder;
    QString m_config;
    QProcess m_exim;
    quint16 m_port = 0;
};

void tst_SendmailExim::initTestCase()
{
    if (!QFileInfo(Exim).isExecutable())
        QSKIP("exim4 is not installed (Debian package exim4-daemon-light)");
    QVERIFY(m_folder.isValid());
    const TestCertificate certificate
        = makeTestCertificate(m_folder.path(), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    QVERIFY(certificate.isValid());
    QDir(m_folder.path()).mkpath(QStringLiteral("spool"));
    QDir(m_folder.path()).mkpath(QStringLiteral("log"));
    const QString user = run(QStringLiteral("id"), {QStringLiteral("-un")}).trimmed();
    const QString group = run(QStringLiteral("id"), {QStringLiteral("-gn")}).trimmed();

    // Loopback only; AUTH PLAIN offered inside TLS alone; mail and recipients only after the
    // login; every mail kept in the queue.
    const QString folder = m_folder.path();
    const QString config = QStringLiteral(R"(primary_hostname = mail.test
spool_directory = %1/spool
log_file_path = %1/log/%slog
pid_file_path = %1/exim.pid
exim_user = %2
exim_group = %3
never_users =
local_interfaces = 127.0.0.1
host_lookup =
rfc1413_hosts =
queue_only = true
tls_advertise_hosts = *
tls_certificate = %1/cert.pem
tls_privatekey = %1/key.pem
auth_advertise_hosts = ${if eq{$tls_in_cipher}{}{}{*}}
acl_smtp_mail = acl_mail
acl_smtp_rcpt = acl_rcpt
begin acl
acl_mail:
  deny message = login first
       !authenticated = *
  accept
acl_rcpt:
  accept authenticated = *
  deny
begin authenticators
plain:
  driver = plaintext
  public_name = PLAIN
  server_prompts = :
  server_condition = ${if and{{eq{$auth2}{taro}}{eq{$auth3}{secret}}}}
  server_set_id = $auth2
)")
                               .arg(folder, user, group);
    m_config = m_folder.filePath(QStringLiteral("exim.conf"));
    QFile file(m_config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    file.close();

    m_exim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_exim.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QVERIFY(m_port != 0);
        // In the foreground, so that the test holds it; -oX: this port only.
        m_exim.start(Exim,
            {QStringLiteral("-C"), m_config, QStringLiteral("-bdf"), QStringLiteral("-oX"),
                QString::number(m_port)});
        QVERIFY2(m_exim.waitForStarted(), qPrintable(m_exim.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_exim.state() != QProcess::Running || greets(m_port), 20000);
        if (m_exim.state() == QProcess::Running)
            return;
        m_exim.waitForFinished();
    }
    QFAIL("exim did not start");
}

void tst_SendmailExim::cleanupTestCase()
{
    if (m_exim.state() == QProcess::NotRunning)
        return;
    m_exim.terminate();
    if (!m_exim.waitForFinished(5000)) {
        m_exim.kill();
        m_exim.waitForFinished();
    }
}

void tst_SendmailExim::mailArrivesOverStartTls()
{
    MainFixture f;
    SmtpServerSettings settings;
    settings.port = m_port;
    settings.security = SmtpSecurity::StartTls;
    settings.user = QStringLiteral("taro");
    saveSmtpSettings(f.module().folders.userSettingsFile(), QStringLiteral("127.0.0.1"), settings);
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    QVERIFY(form);
    form->setSecretStore(std::make_unique<NoStore>());
    form->smtpClient().extraCaCertificates
        = QSslCertificate::fromPath(m_folder.filePath(QStringLiteral("cert.pem")));
    form->askPassword = [](const QString &, const QString &) { return QStringLiteral("secret"); };
    const QString subject = QStringLiteral("会議資料①と髙橋さんの報告書について");
    const QString body = QStringLiteral("日本語の本文①髙\n.\n.dotted line\nend.");
    form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"))->setText(QStringLiteral("127.0.0.1"));
    form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"))
        ->setText(QStringLiteral("hanako@example.org"));
    form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"))
        ->setText(QStringLiteral("taro@example.jp"));
    form->findChild<QLineEdit *>(QStringLiteral("txtSubject"))->setText(subject);
    form->findChild<QPlainTextEdit *>(QStringLiteral("txtData"))->setPlainText(body);

    form->findChild<QPushButton *>(QStringLiteral("cmdSend"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));

    const QStringList queued = QDir(m_folder.filePath(QStringLiteral("spool/input")))
                                   .entryList({QStringLiteral("*-H")}, QDir::Files);
    QCOMPARE(queued.size(), 1);
    const QString id = queued[0].chopped(2);
    const QString message = run(Exim, {QStringLiteral("-C"), m_config, QStringLiteral("-Mvc"), id});
    // exim names the login and the TLS it came in over.
    QVERIFY2(message.contains(QStringLiteral("with esmtpsa")), qPrintable(message));
    const QString decoded = run(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sys, json, email, email.policy\n"
                "m = email.message_from_bytes(sys.stdin.buffer.read(), "
                "policy=email.policy.default)\n"
                "print(json.dumps({'subject': str(m['Subject']), 'body': "
                "m.get_content(), 'from': str(m['From']), 'defects': len(m.defects)}))")},
        message.toUtf8());
    const QJsonObject mail = QJsonDocument::fromJson(decoded.toUtf8()).object();
    QCOMPARE(mail[u"subject"].toString(), subject);
    QCOMPARE(mail[u"from"].toString(), QStringLiteral("taro@example.jp"));
    QCOMPARE(mail[u"defects"].toInt(), 0);
    QString expectedBody = body;
    expectedBody.replace(u'\n', QStringLiteral("\r\n"));
    QString got = mail[u"body"].toString();
    got.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expectedBody.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(got, expectedBody);
}

QTEST_MAIN(tst_SendmailExim)
#include "tst_sendmail_exim.moc"
