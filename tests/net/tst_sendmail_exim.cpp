// A mail typed in the dialog and sent over STARTTLS with a login to Debian's exim, started on a
// free loopback port with a configuration of its own in a temporary folder: the mail is kept in
// exim's queue (nothing is delivered anywhere) and read back whole with exim -Mvc and Python's
// email package.

#include "net/SecretStore.h"
#include "net/SmtpSettings.h"
#include "net/frmSendmail.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "support/PeerServer.h"
#include "support/TestCertificate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

namespace {

const QString Exim = QStringLiteral("/usr/sbin/exim4");

// The result is standard output alone: a program that could not start, or ran past 30 seconds,
// shows only as missing text.
QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    // Error output goes to the test's own, so complaints reach the test log and cannot mix with
    // the text that is parsed.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.write(input);
    // Signals the end of input at once; a program that reads its input would otherwise wait until
    // the timeout.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// One exim serves the whole class: initTestCase fills m_folder, starts m_exim and sets m_port,
// which the mail test then saves as the dialog's port. m_folder is declared before m_exim, so it
// is destroyed after it and the files outlast the object that holds the server.
class SendmailEximTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mailArrivesOverStartTls();

private:
    QTemporaryDir m_folder;
    QString m_config;
    PeerServer m_exim;
    quint16 m_port = 0;
};

void SendmailEximTest::initTestCase()
{
    // A skip here covers the class: no test function runs, though cleanupTestCase still does.
    if (!QFileInfo(Exim).isExecutable())
        QSKIP("exim4 is not installed (Debian package exim4-daemon-light)");
    QVERIFY(m_folder.isValid());
    const TestCertificate certificate
        = makeTestCertificate(m_folder.path(), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    QVERIFY(certificate.isValid());
    QDir(m_folder.path()).mkpath(QStringLiteral("spool"));
    QDir(m_folder.path()).mkpath(QStringLiteral("log"));
    // exim is told to run as whoever runs the test. trimmed() drops the newline after the name,
    // which would break the configuration line.
    const QString user = run(QStringLiteral("id"), {QStringLiteral("-un")}).trimmed();
    const QString group = run(QStringLiteral("id"), {QStringLiteral("-gn")}).trimmed();

    // Loopback only; AUTH PLAIN offered inside TLS alone; mail and recipients only after the
    // login; every mail kept in the queue.
    const QString folder = m_folder.path();
    // arg() with three arguments fills %1 to %3 in one pass, so a percent sign in the folder's
    // name is not expanded again. %slog has no digit after the sign and is left for exim, which
    // puts the kind of log there. PLAIN data made of NUL, taro, NUL, secret puts taro in $auth2
    // and secret in $auth3, the two values server_condition compares.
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
    // Kept as a member because reading the queue back needs the same configuration: it names the
    // spool folder.
    m_config = m_folder.filePath(QStringLiteral("exim.conf"));
    QVERIFY(writeBytes(m_config, config.toUtf8()));

    // In the foreground, so that the test holds it; -oX: this port only.
    const auto arguments = [&](quint16 port) {
        return QStringList {QStringLiteral("-C"), m_config, QStringLiteral("-bdf"),
            QStringLiteral("-oX"), QString::number(port)};
    };
    QVERIFY2(m_exim.start(Exim, arguments, "Exim"), "exim did not start");
    m_port = m_exim.port();
}

void SendmailEximTest::cleanupTestCase()
{
    m_exim.stop();
}

void SendmailEximTest::mailArrivesOverStartTls()
{
    MainFixture f;
    SmtpServerSettings settings;
    settings.port = m_port;
    settings.security = SmtpSecurity::StartTls;
    settings.user = QStringLiteral("taro");
    // Port, security and user reach the dialog through the settings file only, so they are saved
    // before the menu opens it, under the same address that is typed into txtSmtpIP below.
    saveSmtpSettings(f.module().folders.userSettingsFile(), QStringLiteral("127.0.0.1"), settings);
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    QVERIFY(form);
    form->setSecretStore(std::make_unique<NoSecretStore>());
    // The test's certificate comes from no public authority, so the client has to be given it
    // before the send or the handshake would fail.
    form->smtpClient().extraCaCertificates
        = QSslCertificate::fromPath(m_folder.filePath(QStringLiteral("cert.pem")));
    form->askPassword = [](const QString &, const QString &) { return QStringLiteral("secret"); };
    // ① and 髙 lie outside JIS X 0208, so an encoding limited to that set would lose them in the
    // subject and the body.
    const QString subject = QStringLiteral("会議資料①と髙橋さんの報告書について");
    // A line holding a single dot would end the mail early if it went out unescaped, and .dotted
    // line would lose its dot.
    const QString body = QStringLiteral("日本語の本文①髙\n.\n.dotted line\nend.");
    form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"))->setText(QStringLiteral("127.0.0.1"));
    form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"))
        ->setText(QStringLiteral("hanako@example.org"));
    form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"))
        ->setText(QStringLiteral("taro@example.jp"));
    form->findChild<QLineEdit *>(QStringLiteral("txtSubject"))->setText(subject);
    form->findChild<QPlainTextEdit *>(QStringLiteral("txtData"))->setPlainText(body);

    form->findChild<QPushButton *>(QStringLiteral("cmdSend"))->click();
    // The send goes on in the event loop, which this wait keeps running until the dialog shows its
    // box.
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));

    // exim keeps a header file, ending in -H, for each queued mail; the name without those two
    // characters is the id that -Mvc takes.
    const QStringList queued = QDir(m_folder.filePath(QStringLiteral("spool/input")))
                                   .entryList({QStringLiteral("*-H")}, QDir::Files);
    QCOMPARE(queued.size(), 1);
    const QString id = queued[0].chopped(2);
    const QString message = run(Exim, {QStringLiteral("-C"), m_config, QStringLiteral("-Mvc"), id});
    // exim names the login and the TLS it came in over.
    QVERIFY2(message.contains(QStringLiteral("with esmtpsa")), qPrintable(message));
    const QJsonObject mail = parsedMail(message.toUtf8());
    QCOMPARE(mail[u"subject"].toString(), subject);
    QCOMPARE(mail[u"from"].toString(), QStringLiteral("taro@example.jp"));
    // Python's parser lists malformed structure as defects, so an empty array means that it found
    // none.
    QCOMPARE(mail[u"defects"].toArray(), QJsonArray());
    QString expectedBody = body;
    expectedBody.replace(u'\n', QStringLiteral("\r\n"));
    // Both texts are brought to LF alone, so the comparison does not depend on the line ends the
    // queue gives back.
    QString got = mail[u"body"].toString();
    got.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expectedBody.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(got, expectedBody);
}

QTEST_MAIN(SendmailEximTest)
#include "tst_sendmail_exim.moc"
