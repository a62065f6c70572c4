// A mail typed in the real dialog, sent to an independent server: aiosmtpd, started on a free
// loopback port, stores what it accepts and reads it back with Python's email package.

#include "net/SecretStore.h"
#include "net/SmtpSettings.h"
#include "net/frmSendmail.h"
#include "support/MainFixture.h"
#include "support/PeerServer.h"
#include "support/TestCertificate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

// Types text into a box as a user would: lines as input-method commits (the way Japanese input
// reaches a widget), Return between them.
void type(QWidget *box, const QString &text)
{
    // Splitting and pressing Return between the parts keeps blank lines: "a\n\nb" gives a commit
    // of "a", Return, an empty commit, Return and a commit of "b". A text without a line break is
    // one commit and no key press.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(box, Qt::Key_Return);
        // A new event for each line, so no commit text carries over from the line before.
        QInputMethodEvent commit;
        commit.setCommitString(lines[i]);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QApplication::sendEvent(box, &commit);
    }
}

} // namespace

// init() starts a server and makes a mail folder before each test and each data row, and cleanup()
// stops the server afterwards. The tests can therefore count on "mail-1.json" being their own
// first mail. The certificate alone is shared by the whole run.
class SendmailAiosmtpdTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mailArrivesIntact();
    void refusalShowsServerReply();
    void loginOverStartTls_data();
    void loginOverStartTls();
    void serverWithoutStartTls();

private:
    // The dialog, its boxes filled, set for STARTTLS with user "taro" on the server's port; the
    // password box answers password.
    frmSendmail *openForLogin(
        MainFixture &f, const QString &password, const QString &subject, const QString &body);

    QTemporaryDir m_certificateFolder;
    TestCertificate m_certificate;
    std::unique_ptr<QTemporaryDir> m_mails; // a fresh folder for each test
    PeerServer m_server;
    quint16 m_port = 0;
};

void SendmailAiosmtpdTest::initTestCase()
{
    QVERIFY(m_certificateFolder.isValid());
    // Used on both sides: the server process reads the certificate and key from their files, and
    // the client is given the certificate to trust.
    m_certificate = makeTestCertificate(
        m_certificateFolder.path(), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    QVERIFY(m_certificate.isValid());
}

void SendmailAiosmtpdTest::init()
{
    // The login tests get a submission server that wants AUTH; with STARTTLS unless the test is
    // about a server without it.
    const QString test = QString::fromLatin1(QTest::currentTestFunction());
    // The server is chosen by the name of the test. A new test that needs AUTH must start with
    // "login" or be listed here; otherwise it gets the plain server.
    const bool login = test.startsWith(u"login") || test == u"serverWithoutStartTls";
    // Also true for the plain tests, but it is read in the login branch alone.
    const bool tls = test != u"serverWithoutStartTls";
    // Assigning the new folder deletes the one before it together with its mails.
    m_mails = std::make_unique<QTemporaryDir>();
    QVERIFY(m_mails->isValid());
    // Starts from the inherited environment, so that Python still finds what it needs, and then
    // replaces PYTHONPATH. The added folder is where Python looks for the module
    // smtp_store_handler.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("PYTHONPATH"), QStringLiteral(VELMORA_SOURCE_DIR "/tests/net"));
    // Keeps Python from leaving compiled files in the source tree.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_server.process().setProcessEnvironment(environment);
    // The arguments are built by a function because the port is not known yet; start() supplies
    // it.
    const auto arguments = [&](quint16 port) {
        if (!login) {
            // -n stops aiosmtpd from switching to another user, which fails without root rights.
            // -l sets the address to listen on, and -c names the handler class, which receives the
            // mail folder as its argument.
            return QStringList {QStringLiteral("-m"), QStringLiteral("aiosmtpd"),
                QStringLiteral("-n"), QStringLiteral("-l"),
                QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-c"),
                QStringLiteral("smtp_store_handler.StoreHandler"), m_mails->path()};
        }
        // -W ignore: aiosmtpd warns about its own deprecations and the server without TLS.
        QStringList withLogin = {QStringLiteral("-W"), QStringLiteral("ignore"),
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/net/smtp_auth_server.py"),
            QString::number(port), m_mails->path(), QStringLiteral("taro"),
            QStringLiteral("正しい pass")};
        // The two paths come last and may be missing. The server then runs without STARTTLS, which
        // serverWithoutStartTls relies on.
        if (tls)
            withLogin << m_certificate.certificatePath << m_certificate.keyPath;
        return withLogin;
    };
    // Debian's python3 by its full path: another python3 earlier on PATH may not see aiosmtpd.
    // The greeting names aiosmtpd, so another listener does not count.
    QVERIFY2(m_server.start(QStringLiteral("/usr/bin/python3"), arguments, "Python SMTP"),
        "aiosmtpd did not start");
    m_port = m_server.port();
}

void SendmailAiosmtpdTest::cleanup()
{
    // Runs after a failed test as well, so no server process is left over for the next init().
    m_server.stop();
}

void SendmailAiosmtpdTest::mailArrivesIntact()
{
    MainFixture f;
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    QVERIFY(form);
    // 37 characters of three UTF-8 bytes are 111 bytes, or 148 Base64 characters. An encoded word
    // may have 75 at the most, so the subject has to be split, and a split inside a character
    // would spoil the text the server reads back.
    const QString subject = QStringLiteral(
        "会議資料①と髙橋さんの報告書について、長い件名は複数の符号化語に分かれます");
    // Besides the dots this body has a blank line and no line break at the end. Neither may be
    // lost or added on the way.
    const QString body = QStringLiteral("Note: x\n日本語の本文①髙\n.\n.dotted line\n\nend.");
    // Typed key by key, as a user would.
    const QList<QPair<const char *, QString>> typing
        = {{"txtSmtpIP", QStringLiteral("127.0.0.1:%1").arg(m_port)},
            {"txtRcptTo", QStringLiteral("hanako@example.org")},
            {"txtMailFrom", QStringLiteral("taro@example.jp")}, {"txtSubject", subject}};
    for (const auto &[name, text] : typing) {
        auto *box = form->findChild<QLineEdit *>(QLatin1StringView(name));
        type(box, text);
        // Checks the typing before the sending, so that a box which ignores input-method commits
        // is not mistaken for a fault in the mail.
        QCOMPARE(box->text(), text);
    }
    auto *txtData = form->findChild<QPlainTextEdit *>(QStringLiteral("txtData"));
    type(txtData, body);
    QCOMPARE(txtData->toPlainText(), body);
    auto *cmdSend = form->findChild<QPushButton *>(QStringLiteral("cmdSend"));

    cmdSend->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));
    QVERIFY(cmdSend->isEnabled());

    // The server stored it before it answered the final dot.
    const QJsonObject mail = storedMail(m_mails->filePath(QStringLiteral("mail-1.json")));
    QVERIFY2(!mail.isEmpty(), "aiosmtpd stored no mail");
    // The name given in the greeting is the domain of the sender's address.
    QCOMPARE(mail[u"helo"].toString(), QStringLiteral("example.jp"));
    QCOMPARE(mail[u"mail_from"].toString(), QStringLiteral("taro@example.jp"));
    QCOMPARE(mail[u"rcpt_tos"].toArray(), QJsonArray {QStringLiteral("hanako@example.org")});
    // Python's parser lists what it finds malformed in a message; an empty list means that the
    // headers and the encoding were well formed.
    QCOMPARE(mail[u"defects"].toArray(), QJsonArray());
    QCOMPARE(mail[u"subject"].toString(), subject);
    QCOMPARE(mail[u"x_mailer"].toString(), QStringLiteral("Velmora 1.2.1"));
    QCOMPARE(mail[u"content_type"].toString(), QStringLiteral("text/plain"));
    QCOMPARE(mail[u"charset"].toString(), QStringLiteral("utf-8"));
    // The editor separates lines with a bare line feed, but mail uses CRLF. The lines with dots
    // must come back exactly as typed.
    QString expectedBody = body;
    expectedBody.replace(u'\n', QStringLiteral("\r\n"));
    QCOMPARE(mail[u"body"].toString(), expectedBody);
    // Date and Message-ID differ from mail to mail, so it is their presence that is checked here.
    // A failure prints the name of the missing header.
    const QStringList headers = mail[u"header_names"].toVariant().toStringList();
    for (const char *name : {"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
             "Content-Type", "Content-Transfer-Encoding"})
        QVERIFY2(headers.contains(QLatin1StringView(name)), name);
}

void SendmailAiosmtpdTest::refusalShowsServerReply()
{
    MainFixture f;
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    QVERIFY(form);
    form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"))
        ->setText(QStringLiteral("127.0.0.1:%1").arg(m_port));
    // aiosmtpd refuses a malformed address ("553 5.1.3 Error: malformed address").
    form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"))->setText(QStringLiteral("a@@b"));
    form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"))
        ->setText(QStringLiteral("taro@example.jp"));
    auto *cmdSend = form->findChild<QPushButton *>(QStringLiteral("cmdSend"));

    cmdSend->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    const QString prompt = f.host.boxes[0].prompt;
    // The code is compared but not the words after it, which belong to the server.
    QVERIFY2(
        prompt.startsWith(QStringLiteral("エラーが発生しました。\r\n553 ")), qPrintable(prompt));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));
    QVERIFY(cmdSend->isEnabled());
    // The recipient was refused, so no message may have reached the handler.
    QVERIFY(!QFile::exists(m_mails->filePath(QStringLiteral("mail-1.json"))));
}

// Returns null when the window did not open, so callers check the result before using it. The
// window belongs to the main window, not to the caller.
frmSendmail *SendmailAiosmtpdTest::openForLogin(
    MainFixture &f, const QString &password, const QString &subject, const QString &body)
{
    SmtpServerSettings settings;
    settings.port = m_port;
    settings.security = SmtpSecurity::StartTls;
    settings.user = QStringLiteral("taro");
    settings.rememberPassword = true; // no store runs: asked all the same
    // Written before the dialog opens and filed under the host without its port, matching the
    // server box filled below. The port then has to come from these settings.
    saveSmtpSettings(f.module().folders.userSettingsFile(), QStringLiteral("127.0.0.1"), settings);
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *form = f.main->findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    if (!form)
        return nullptr;
    form->setSecretStore(std::make_unique<NoSecretStore>());
    form->smtpClient().extraCaCertificates = {m_certificate.certificate};
    // The password is captured by value because the form calls this long after openForLogin has
    // returned.
    form->askPassword = [password](const QString &, const QString &) { return password; };
    form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"))->setText(QStringLiteral("127.0.0.1"));
    form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"))
        ->setText(QStringLiteral("hanako@example.org"));
    form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"))
        ->setText(QStringLiteral("taro@example.jp"));
    // Subject and body go through the input method like a user's text; the addresses are plain
    // ASCII and are simply set.
    type(form->findChild<QLineEdit *>(QStringLiteral("txtSubject")), subject);
    type(form->findChild<QPlainTextEdit *>(QStringLiteral("txtData")), body);
    return form;
}

// The right password has Japanese characters and a space in it, so the login succeeds just when
// the client encodes it as the server expects.
void SendmailAiosmtpdTest::loginOverStartTls_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("box"); // how the box starts
    QTest::newRow("right password") << QStringLiteral("正しい pass") << QStringLiteral("送信完了");
    // Differs from the right one in its Japanese part alone. The expected text stops after "535 "
    // because the words that follow are the server's.
    QTest::newRow("wrong password")
        << QStringLiteral("違う pass")
        << QStringLiteral("エラーが発生しました。\r\nサーバ 127.0.0.1 にログインできませんでした"
                          "（ユーザ名かパスワードが違います）。\r\n535 ");
}

void SendmailAiosmtpdTest::loginOverStartTls()
{
    QFETCH(QString, password);
    QFETCH(QString, box);
    MainFixture f;
    const QString subject = QStringLiteral("提出のお知らせ①髙");
    const QString body = QStringLiteral("日本語の本文①\n.\n.dotted\nend.");
    frmSendmail *form = openForLogin(f, password, subject, body);
    QVERIFY(form);

    form->findChild<QPushButton *>(QStringLiteral("cmdSend"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    const QString prompt = f.host.boxes[0].prompt;
    QVERIFY2(prompt.startsWith(box), qPrintable(prompt));
    const QJsonObject mail = storedMail(m_mails->filePath(QStringLiteral("mail-1.json")));
    // The expected box also tells which row this is. After a refused login there must be no stored
    // mail, and the comparisons below have nothing to look at.
    if (box != u"送信完了") {
        QVERIFY(mail.isEmpty());
        return;
    }
    QVERIFY2(!mail.isEmpty(), "aiosmtpd stored no mail");
    QCOMPARE(mail[u"mail_from"].toString(), QStringLiteral("taro@example.jp"));
    QCOMPARE(mail[u"subject"].toString(), subject);
    QString expectedBody = body;
    expectedBody.replace(u'\n', QStringLiteral("\r\n"));
    QCOMPARE(mail[u"body"].toString(), expectedBody);
    QCOMPARE(mail[u"defects"].toArray(), QJsonArray());
}

void SendmailAiosmtpdTest::serverWithoutStartTls()
{
    MainFixture f;
    // The password is right and the settings ask for STARTTLS, so the missing encryption is the
    // one thing that can stop the mail.
    frmSendmail *form = openForLogin(f, QStringLiteral("正しい pass"), QStringLiteral("x"), {});
    QVERIFY(form);
    form->findChild<QPushButton *>(QStringLiteral("cmdSend"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 20000);
    // The whole text is compared, including the statement that no mail was sent. The client must
    // give up here and not go on unencrypted.
    QCOMPARE(f.host.boxes[0].prompt,
        QStringLiteral("エラーが発生しました。\r\nサーバ 127.0.0.1 は暗号化（STARTTLS）に"
                       "対応していません。メールは送りませんでした。"));
    // Confirms from the server's side what the box says.
    QVERIFY(!QFile::exists(m_mails->filePath(QStringLiteral("mail-1.json"))));
}

QTEST_MAIN(SendmailAiosmtpdTest)
#include "tst_sendmail_aiosmtpd.moc"
