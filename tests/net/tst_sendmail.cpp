// The mail dialog through the real window: opened from the menu, talking to a scripted server on
// loopback, showing its boxes, and remembering the server.

#include "core/Settings.h"
#include "net/SecretStore.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "net/frmSendmail.h"
#include "net/frmSmtpSettings.h"
#include "support/MainFixture.h"
#include "support/SmtpScriptedServer.h"
#include "support/TestCertificate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

using S = SmtpScriptedServer;

namespace {

// The window together with pointers to its boxes and buttons. The widget pointers are plain ones
// and dangle once the window is destroyed, so after a close a test may look at form alone until it
// has called openDialog again.
struct MailDialog
{
    // QPointer turns null by itself when the window is deleted, which lets the tests wait for the
    // end of a window with QTRY_VERIFY(!d.form).
    QPointer<frmSendmail> form;
    QLineEdit *txtSmtpIP = nullptr;
    QLineEdit *txtRcptTo = nullptr;
    QLineEdit *txtMailFrom = nullptr;
    QLineEdit *txtSubject = nullptr;
    QPlainTextEdit *txtData = nullptr;
    QPushButton *cmdSend = nullptr;
    QPushButton *cmdCancel = nullptr;

    // Replaces the text of the five boxes. A subject or body left out empties its box, so nothing
    // from an earlier send stays behind.
    void fill(const QString &server, const QString &to, const QString &from,
        const QString &subject = QString(), const QString &body = QString())
    {
        txtSmtpIP->setText(server);
        txtRcptTo->setText(to);
        txtMailFrom->setText(from);
        txtSubject->setText(subject);
        txtData->setPlainText(body);
    }
};

// Opens the dialog the way a user does and looks its widgets up by object name. Renaming a widget
// in the form leaves its pointer null here, and a test that uses it would crash instead of failing
// a check.
MailDialog openDialog(Main &main)
{
    // trigger() runs the connected slots before it returns, so the search on the following lines
    // needs no event loop. The window has to be a descendant of main to be found.
    main.menuItem(QStringLiteral("mnuSendmail"))->trigger();
    MailDialog d;
    d.form = main.findChild<frmSendmail *>(QStringLiteral("frmSendmail"));
    // With no window the widget pointers stay null. The test named opening checks form before the
    // rest for this reason.
    if (!d.form)
        return d;
    d.txtSmtpIP = d.form->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"));
    d.txtRcptTo = d.form->findChild<QLineEdit *>(QStringLiteral("txtRcptTo"));
    d.txtMailFrom = d.form->findChild<QLineEdit *>(QStringLiteral("txtMailFrom"));
    d.txtSubject = d.form->findChild<QLineEdit *>(QStringLiteral("txtSubject"));
    d.txtData = d.form->findChild<QPlainTextEdit *>(QStringLiteral("txtData"));
    d.cmdSend = d.form->findChild<QPushButton *>(QStringLiteral("cmdSend"));
    d.cmdCancel = d.form->findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    return d;
}

// A server that accepts one mail and answers QUIT.
QList<S::Step> acceptingScript(const QByteArray &finalReply = "250 2.0.0 Ok: queued\r\n")
{
    // Replies alternate with waits: greeting, then HELO, MAIL FROM, RCPT TO, DATA, the message up
    // to its lone dot, and QUIT. The message needs its own terminator because it runs over many
    // lines. finalReply answers the dot, so a caller can turn the same dialogue into a refusal at
    // the very end, as serverRefuses does with a 554.
    return {S::say("220 mail.example ESMTP\r\n"), S::await(), S::say("250 mail.example\r\n"),
        S::await(), S::say("250 2.1.0 Ok\r\n"), S::await(), S::say("250 2.1.5 Ok\r\n"), S::await(),
        S::say("354 go ahead\r\n"), S::await("\r\n.\r\n"), S::say(finalReply), S::await(),
        S::say("221 2.0.0 Bye\r\n")};
}

// Host and port in the form the server box takes. The port comes from the running server, so the
// server has to exist before the box is filled.
QString loopback(const SmtpScriptedServer &server)
{
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}

// The text of a failure box: a fixed first line, CRLF, then the reason, which is either the
// program's own sentence or the server's reply. Tests compare the whole prompt, so a change of
// wording in the form has to be made here too.
QString errorBox(const QString &reason)
{
    return QStringLiteral("エラーが発生しました。\r\n") + reason;
}

// A secret store in memory, answering later as a real one does; the test keeps the map.
class MemoryStore : public SecretStore
{
public:
    // Keeps a reference, not a copy, so the map must outlive the store. The tests declare the map
    // before MainFixture, and locals are destroyed in reverse order, so the map goes last.
    explicit MemoryStore(QHash<QString, QString> &secrets)
        : m_secrets(secrets)
    { }
    void read(const QString &key, QObject *context, ReadDone done) override
    {
        // The lookup happens now and the answer travels later. A write or erase between the two
        // does not change what done receives.
        const bool found = m_secrets.contains(key);
        const QString secret = m_secrets.value(key);
        // The queued call runs from the event loop, after read() has returned. Qt drops it when
        // context is destroyed first, so done is not called on behalf of an object that is gone.
        QMetaObject::invokeMethod(
            context, [done, found, secret] { done(found, secret); }, Qt::QueuedConnection);
    }
    // Takes effect at once, unlike read(), so a test can compare the map as soon as the send has
    // finished.
    void write(const QString &key, const QString &secret) override { m_secrets[key] = secret; }
    void erase(const QString &key) override { m_secrets.remove(key); }

private:
    QHash<QString, QString> &m_secrets;
};

// A server on STARTTLS that takes "user" with "secret" (AUTH PLAIN) and the mail, or refuses the
// login with 535.
QList<S::Step> loginScript(bool acceptLogin)
{
    // The client greets twice: the capabilities announced before the handshake are void after it,
    // so a second EHLO has to fetch the AUTH line. startTls() stands right after the 220, since
    // the next bytes from the client already belong to the handshake.
    QList<S::Step> script = {S::say("220 mail.example ESMTP\r\n"), S::await(),
        S::say("250-mail.example\r\n250 STARTTLS\r\n"), S::await(), S::say("220 go ahead\r\n"),
        S::startTls(), S::await(), S::say("250-mail.example\r\n250 AUTH PLAIN LOGIN\r\n"),
        S::await()};
    // After the 535 the client is expected to say QUIT and nothing else, so this branch has a
    // single wait left.
    if (!acceptLogin)
        return script << S::say("535 5.7.8 Authentication credentials invalid\r\n") << S::await()
                      << S::say("221 bye\r\n");
    return script << S::say("235 2.7.0 Authentication successful\r\n") << S::await()
                  << S::say("250 2.1.0 Ok\r\n") << S::await() << S::say("250 2.1.5 Ok\r\n")
                  << S::await() << S::say("354 go ahead\r\n") << S::await("\r\n.\r\n")
                  << S::say("250 2.0.0 Ok: queued\r\n") << S::await() << S::say("221 bye\r\n");
}

} // namespace

// Each test builds its own fixture and window, so settings files and boxes do not leak between
// tests. The certificate is made once and shared. m_asked and m_answers are shared as well and
// keep their contents, so a test that logs in has to reset both before it sends.
class SendmailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opening();
    void settingsDialog();
    void keyboardLeavesTheBody();
    void loginAsksAndKeepsPassword();
    void refusedPasswordIsForgotten();
    void passwordAskCancelled();
    void closedWhileStoreAnswers();
    void requiredFields_data();
    void requiredFields();
    void senderWithoutAt();
    void nonAsciiAddress_data();
    void nonAsciiAddress();
    void badServerBox();
    void mailOnTheWire();
    void boxIsModal();
    void serverRefuses_data();
    void serverRefuses();
    void connectionFails_data();
    void connectionFails();
    void closingMidDialogue();
    void serverRemembered();

private:
    // Sends through a login server with the settings "user", STARTTLS, on that server's port (the
    // box names the host alone); the dialog's password prompt answers from answers.
    void sendWithLogin(MainFixture &f, MailDialog &d, SmtpScriptedServer &server,
        QHash<QString, QString> &secrets, bool remember);

    // The folder is deleted with the test object, so it is there for as long as the tests run.
    QTemporaryDir m_certificateFolder;
    TestCertificate m_certificate;
    QStringList m_asked; // the prompts the password box was shown for
    // What the password box returns, taken from the front. An empty list stands for a user who
    // cancels.
    QList<std::optional<QString>> m_answers;
};

void SendmailTest::initTestCase()
{
    QVERIFY(m_certificateFolder.isValid());
    m_certificate = makeTestCertificate(
        m_certificateFolder.path(), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    QVERIFY(m_certificate.isValid());
}

void SendmailTest::sendWithLogin(MainFixture &f, MailDialog &d, SmtpScriptedServer &server,
    QHash<QString, QString> &secrets, bool remember)
{
    // The certificate must be in place before the client connects, because the script reaches its
    // handshake step without further help from the test.
    server.setTls(m_certificate.certificate, m_certificate.key);
    SmtpServerSettings settings;
    settings.port = server.port();
    settings.security = SmtpSecurity::StartTls;
    settings.user = QStringLiteral("user");
    settings.rememberPassword = remember;
    // Stored under the bare host, since the server box below holds no port. The form then has to
    // find the port, the security and the user in this file. It is written before the click so
    // that the send sees it.
    saveSmtpSettings(f.module().folders.userSettingsFile(), QStringLiteral("127.0.0.1"), settings);
    // Each call hands over a new store on the same map, so a second send finds what the first one
    // kept.
    d.form->setSecretStore(std::make_unique<MemoryStore>(secrets));
    // The certificate comes from the test itself and no system authority vouches for it. Without
    // this entry the handshake would fail on verification.
    d.form->smtpClient().extraCaCertificates = {m_certificate.certificate};
    // Stands in for the password box. The prompt is recorded before the answer is chosen, so a
    // cancelled prompt is counted too.
    d.form->askPassword = [this](const QString &host, const QString &user) {
        m_asked << host + u' ' + user;
        return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
    };
    d.fill(QStringLiteral("127.0.0.1"), QStringLiteral("hanako@example.org"),
        QStringLiteral("taro@example.jp"), QStringLiteral("件名"), QStringLiteral("本文"));
    // With remember set, the store's answer is still queued when this returns, so the caller has
    // to run the event loop before anything reaches the server. With remember off, the password
    // prompt has already come and gone.
    d.cmdSend->click();
}

// Tab types a tab in the body; Ctrl+Tab and Ctrl+Shift+Tab move on from it, and 詳細設定 has an
// access key and comes after the server box.
void SendmailTest::keyboardLeavesTheBody()
{
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    auto *cmdSettings = d.form->findChild<QPushButton *>(QStringLiteral("cmdSettings"));
    // Keyboard focus goes to the active window alone, so the hasFocus() checks below would time
    // out without this wait.
    QVERIFY(QTest::qWaitForWindowActive(d.form));
    QCOMPARE(cmdSettings->text(), QStringLiteral("詳細設定(&D)..."));
    // The focus chain is the Tab order. It is checked directly instead of by pressing keys.
    QCOMPARE(d.txtSmtpIP->nextInFocusChain(), cmdSettings);

    d.txtData->setFocus();
    QTRY_VERIFY(d.txtData->hasFocus());
    QTest::keyClick(d.txtData, Qt::Key_Tab);
    QCOMPARE(d.txtData->toPlainText(), QStringLiteral("\t"));
    QVERIFY(d.txtData->hasFocus());
    QTest::keyClick(d.txtData, Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(d.cmdCancel->hasFocus());
    d.txtData->setFocus();
    QTRY_VERIFY(d.txtData->hasFocus());
    // Qt reports Shift+Tab as Key_Backtab, so this is Ctrl+Shift+Tab as a widget receives it.
    QTest::keyClick(d.txtData, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(d.txtSubject->hasFocus());
    // Still the single tab from the first key press: the two Ctrl combinations moved the focus and
    // typed nothing.
    QCOMPARE(d.txtData->toPlainText(), QStringLiteral("\t"));
}

void SendmailTest::settingsDialog()
{
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    auto *cmdSettings = d.form->findChild<QPushButton *>(QStringLiteral("cmdSettings"));
    QVERIFY(cmdSettings);

    // The settings belong to a server: without one there is nothing to set.
    d.txtSmtpIP->clear();
    cmdSettings->click();
    QCOMPARE(f.host.lastBoxPrompt(), QStringLiteral("先にSMTPサーバを記入してください。"));
    // The settings window is a child of the dialog while it is open, so a failed search proves
    // that the click stopped at the message.
    QVERIFY(!d.form->findChild<frmSmtpSettings *>());

    // Mixed case on purpose. Further down the settings are read back under another spelling, while
    // config.ini must keep this one.
    d.txtSmtpIP->setText(QStringLiteral("Mail.Example.jp"));
    cmdSettings->click();
    auto *dialog = d.form->findChild<frmSmtpSettings *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto *port = dialog->findChild<QSpinBox *>(QStringLiteral("txtPort"));
    auto *security = dialog->findChild<QComboBox *>(QStringLiteral("cboSecurity"));
    // A server without stored settings starts at the plain pair, port 25 and no encryption.
    QCOMPARE(port->value(), 25);
    QCOMPARE(security->currentText(), QStringLiteral("なし"));
    QCOMPARE(security->count(), 3);
    QCOMPARE(security->itemText(2), QStringLiteral("SSL/TLS"));
    // The port the user left alone follows the security; one typed stays.
    security->setCurrentIndex(2);
    // Index 2 is SSL/TLS and brings 465. Index 1, chosen next, is STARTTLS and brings 587, so the
    // port follows more than one change as long as nobody has typed in it.
    QCOMPARE(port->value(), 465);
    security->setCurrentIndex(1);
    QCOMPARE(port->value(), 587);
    // 2587 is none of the defaults, so the form has to treat it as typed. The change to index 2
    // would otherwise put 465 back.
    port->setValue(2587);
    security->setCurrentIndex(2);
    QCOMPARE(port->value(), 2587);
    // Back to STARTTLS, the value expected in the file below.
    security->setCurrentIndex(1);
    dialog->findChild<QLineEdit *>(QStringLiteral("txtUser"))->setText(QStringLiteral("taro"));
    dialog->findChild<QCheckBox *>(QStringLiteral("chkRemember"))->setChecked(true);
    dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    // The window goes away through the event loop. Waiting for that also shows that OK closed it.
    QTRY_VERIFY(!d.form->findChild<frmSmtpSettings *>());

    const QString file = f.module().folders.userSettingsFile();
    // Saved for "Mail.Example.jp" and read as "mail.example.JP": the host is matched without
    // regard to case, as DNS names are.
    const SmtpServerSettings kept = loadSmtpSettings(file, QStringLiteral("mail.example.JP"));
    QCOMPARE(kept.port, 2587);
    QCOMPARE(kept.security, SmtpSecurity::StartTls);
    QCOMPARE(kept.user, QStringLiteral("taro"));
    QVERIFY(kept.rememberPassword);
    // The test did not touch this option, so saving must leave it at its default of false.
    QVERIFY(!kept.allowPlainAuth);
    // Another server keeps the defaults, the dialogue of old.
    QCOMPARE(loadSmtpSettings(file, QStringLiteral("other.example")).security, SmtpSecurity::None);

    // Beside config.ini, which keeps its one line.
    QVERIFY(f.main->close());
    QFile ini(f.path(QStringLiteral("config/velmora/config.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // One line ended by CRLF, spelled as typed. Port, user and security must not turn up in it,
    // since they live in the settings file next to it.
    QCOMPARE(ini.readAll(), QByteArray("Mail.Example.jp\r\n"));
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(ini).absolutePath());
}

void SendmailTest::loginAsksAndKeepsPassword()
{
    QHash<QString, QString> secrets;
    m_asked.clear();
    // One answer only. Were the second send to prompt, it would get a cancel and not finish.
    m_answers = {QStringLiteral("secret")};
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    {
        // The block ends the first server before the second one starts, so its received bytes are
        // checked inside.
        SmtpScriptedServer server(loginScript(true));
        sendWithLogin(f, d, server, secrets, true);
        QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
        QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));
        QCOMPARE(m_asked, QStringList {QStringLiteral("127.0.0.1 user")});
        // The completion box can appear before the connection has closed, so the test waits for
        // the end of the dialogue before it reads what the server received.
        QTRY_VERIFY(server.clientGone);
        // Inside TLS, as the server read it.
        // The EHLO dialogue names the machine; FakeHost has no name, so its address.
        QVERIFY2(server.received.startsWith("EHLO [127.0.0.1]\r\nSTARTTLS\r\nEHLO [127.0.0.1]\r\n"
                                            "AUTH PLAIN AHVzZXIAc2VjcmV0\r\n"
                                            "MAIL FROM:<taro@example.jp>\r\n"),
            server.received.constData());
        // The key is made of user and host without the port. That is why the second send, to a
        // server on another port of the same host, still finds the password.
        QCOMPARE(secrets, (QHash<QString, QString> {{"smtp:user@127.0.0.1", "secret"}}));
    }
    // The next send takes it from the store without asking.
    SmtpScriptedServer again(loginScript(true));
    sendWithLogin(f, d, again, secrets, true);
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 2, 10000);
    QCOMPARE(f.host.boxes[1].prompt, QStringLiteral("送信完了"));
    // The count from the first send has not grown, so the password in the second AUTH line came
    // from the store.
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(again.received.contains("AUTH PLAIN AHVzZXIAc2VjcmV0\r\n"));

    // The password is in no file of ours.
    QVERIFY(f.main->close());
    // The search runs after the main window has closed, so files written on closing are covered as
    // well. It goes through the fixture's whole folder, and a failure names the file.
    QDirIterator files(f.dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("secret"), qPrintable(file.fileName()));
    }
}

void SendmailTest::refusedPasswordIsForgotten()
{
    // Filled in beforehand under the key the form uses, so the send starts with a stored password
    // that the server will turn down.
    QHash<QString, QString> secrets {{"smtp:user@127.0.0.1", "old"}};
    m_asked.clear();
    m_answers.clear();
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    SmtpScriptedServer server(loginScript(false));
    sendWithLogin(f, d, server, secrets, true);
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
    // The box joins the program's own explanation with the server's reply, the reply on a line of
    // its own and without its line end.
    QCOMPARE(f.host.boxes[0].prompt,
        errorBox(QStringLiteral(
            "サーバ 127.0.0.1 にログインできませんでした（ユーザ名かパスワードが違います）。"
            "\r\n535 5.7.8 Authentication credentials invalid")));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));
    // No prompt was shown, so the refused password was the stored one.
    QVERIFY(m_asked.isEmpty());
    // The entry has to go: if it stayed, the next send would take the same wrong password without
    // asking.
    QVERIFY(secrets.isEmpty());
    QVERIFY(d.cmdSend->isEnabled());
}

// The store answers later; a window closed before that sends nothing and asks nothing.
void SendmailTest::closedWhileStoreAnswers()
{
    QHash<QString, QString> secrets {{"smtp:user@127.0.0.1", "secret"}};
    m_asked.clear();
    m_answers.clear();
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    SmtpScriptedServer server(loginScript(true));
    sendWithLogin(f, d, server, secrets, true);
    // No event loop has run since the click, so the store's answer is still waiting in the queue
    // when the window is told to close.
    d.cmdCancel->click();
    // Waiting for the window to go processes events, and the queued answer falls into that time.
    QTRY_VERIFY(!d.form);
    // The store's answer was queued before the window went: it has come and gone by now.
    QVERIFY(server.received.isEmpty());
    QVERIFY(m_asked.isEmpty());
    QVERIFY(f.host.boxes.isEmpty());
}

void SendmailTest::passwordAskCancelled()
{
    QHash<QString, QString> secrets;
    m_asked.clear();
    m_answers.clear(); // the user cancels the box
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    SmtpScriptedServer server(loginScript(true));
    sendWithLogin(f, d, server, secrets, false);
    // Compared without waiting: nothing is read from a store when the password is not to be
    // remembered, so the prompt is over when the click returns.
    QCOMPARE(m_asked, QStringList {QStringLiteral("127.0.0.1 user")});
    // A cancel ends the send without an error box and leaves the button ready for another try.
    QVERIFY(d.cmdSend->isEnabled());
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(server.received.isEmpty());
}

// The dialog opens with the server of last time and the other boxes empty; opened again while
// it is open, the same window comes to the front.
void SendmailTest::opening()
{
    MainFixture f;
    // Set before the window opens, since the dialog fills its server box from this value on
    // opening.
    f.module().strSmtpServer = QStringLiteral("mail.example.jp");
    MailDialog d = openDialog(*f.main);
    // form comes first, and && stops there, so a missing window is reported as one failed check.
    QVERIFY(d.form && d.txtSmtpIP && d.txtRcptTo && d.txtMailFrom && d.txtSubject && d.txtData
        && d.cmdSend && d.cmdCancel);
    QCOMPARE(d.txtSmtpIP->text(), QStringLiteral("mail.example.jp"));
    for (QWidget *box : {d.txtRcptTo, d.txtMailFrom, d.txtSubject})
        QCOMPARE(static_cast<QLineEdit *>(box)->text(), QString());
    QCOMPARE(d.txtData->toPlainText(), QString());
    // The second trigger must find the open window. The comparison is of pointers, so a new window
    // with the same contents would fail.
    QCOMPARE(openDialog(*f.main).form, d.form);
}

// The first three rows each leave out one field, which shows that each is required by itself. The
// last leaves out all three and must still produce a single box.
void SendmailTest::requiredFields_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");

    QTest::newRow("no server") << QString() << "b@example.org"
                               << "a@example.jp";
    QTest::newRow("no recipient") << "127.0.0.1" << QString() << "a@example.jp";
    QTest::newRow("no sender") << "127.0.0.1"
                               << "b@example.org" << QString();
    QTest::newRow("nothing") << QString() << QString() << QString();
}

void SendmailTest::requiredFields()
{
    QFETCH(QString, server);
    QFETCH(QString, to);
    QFETCH(QString, from);
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.fill(server, to, from, QStringLiteral("件名"), QStringLiteral("本文"));

    d.cmdSend->click();
    // Compared without waiting, because the check runs inside the click, before any network work.
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("SMTPサーバと宛先と送信者は、必須項目です。"));
    QCOMPARE(f.host.boxes[0].buttons, 0);
    // The title tells the kinds of failure apart: this one for missing fields, "Error" for a bad
    // address, "ERROR" for a bad server entry or a failed send.
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
    QVERIFY(d.cmdSend->isEnabled());
    QVERIFY(!d.form->smtpClient().isBusy());
}

void SendmailTest::senderWithoutAt()
{
    // The server would take the mail, so the sender's address is the one thing that can stop it.
    SmtpScriptedServer server(acceptingScript());
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.fill(loopback(server), QStringLiteral("b@example.org"), QStringLiteral("taro"));

    d.cmdSend->click();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(
        f.host.boxes[0].prompt, QStringLiteral("送信者には、メールアドレスを記入してください。"));
    QCOMPARE(f.host.boxes[0].buttons, 0);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Error"));
    QVERIFY(d.cmdSend->isEnabled());
    QVERIFY(!d.form->smtpClient().isBusy()); // nothing is connected, so nothing can be sent
}

// field is the label of the box the message must name: 送信者 for the sender, 宛先 for the recipient.
void SendmailTest::nonAsciiAddress_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("field");

    QTest::newRow("Japanese sender domain")
        << "b@example.org" << QStringLiteral("a@例え.jp") << QStringLiteral("送信者");
    QTest::newRow("Japanese local part of the recipient")
        << QStringLiteral("太郎@example.org") << "a@example.jp" << QStringLiteral("宛先");
    // These look like an ordinary address, but the letters and the at sign are full-width
    // characters outside ASCII.
    QTest::newRow("full-width at sign and letters")
        << QStringLiteral("ｂ@ｅｘａｍｐｌｅ.org") << "a@example.jp" << QStringLiteral("宛先");
    QTest::newRow("Latin letter beyond ASCII")
        << "b@example.org" << QStringLiteral("andré@example.jp") << QStringLiteral("送信者");
    // Fixes the order of the checks: with both addresses wrong, one box appears and it names the
    // sender.
    QTest::newRow("both: the sender is named first")
        << QStringLiteral("b@例え.org") << QStringLiteral("a@例え.jp") << QStringLiteral("送信者");
}

// An address a server without SMTPUTF8 cannot take is refused before anything is connected,
// naming the box it is in.
void SendmailTest::nonAsciiAddress()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QString, field);
    SmtpScriptedServer server(acceptingScript());
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.fill(loopback(server), to, from, QStringLiteral("件名"), QStringLiteral("本文"));

    d.cmdSend->click();
    QCOMPARE(f.host.boxes.size(), 1);
    const QString prompt = f.host.boxes[0].prompt;
    // The check covers the label and the first words. The rest of the sentence can change without
    // breaking the test.
    QVERIFY2(prompt.startsWith(field + QStringLiteral("のメールアドレスに")), qPrintable(prompt));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Error"));
    QVERIFY(d.cmdSend->isEnabled());
    QVERIFY(!d.form->smtpClient().isBusy()); // nothing is connected, so nothing can be sent
}

void SendmailTest::badServerBox()
{
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    // A port has to be a number; the service name "smtp" is not looked up. The addresses are
    // valid, so the box can only be about the server entry.
    d.fill(QStringLiteral("mail.example.jp:smtp"), QStringLiteral("b@example.org"),
        QStringLiteral("a@example.jp"));

    d.cmdSend->click();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(
        f.host.boxes[0].prompt, errorBox(QStringLiteral("SMTPサーバの指定が正しくありません。")));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));
    QVERIFY(d.cmdSend->isEnabled());
}

void SendmailTest::mailOnTheWire()
{
    SmtpScriptedServer server(acceptingScript());
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    // Four characters of three UTF-8 bytes make 12 bytes, or 16 Base64 characters. With 12 more
    // for the markers the encoded word has 28, well under the limit of 75, so the subject stays in
    // one piece.
    const QString subject = QStringLiteral("件名①髙");
    // Lines that are risky in SMTP: a first line that looks like a header, a lone dot that would
    // end the message, and a line starting with a dot. Base64 hides the dots, so none is doubled
    // on the wire.
    const QString body = QStringLiteral("Note: x\n.\n.dotted\n髙橋①");
    d.fill(loopback(server), QStringLiteral("hanako@example.org"),
        QStringLiteral("taro@mail.example.jp"), subject, body);

    QTest::keyClick(d.txtData, Qt::Key_S, Qt::AltModifier); // "送信(&S)"
    // Disabled before the click handler returns, so a second press cannot start another send while
    // this one runs.
    QVERIFY(!d.cmdSend->isEnabled());
    // The focus stays in the body, so a shortcut that was not caught would have shown up there as
    // a typed letter.
    QCOMPARE(d.txtData->toPlainText(), body);
    // The server is remembered when the send starts, port included, not when the window closes.
    QCOMPARE(f.module().strSmtpServer, loopback(server));
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));
    QCOMPARE(f.host.boxes[0].buttons, 0);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("Velmora")); // no title of its own
    QVERIFY(d.cmdSend->isEnabled());
    QTRY_VERIFY(server.clientGone);

    // Date and Message-ID change with every mail; everything else is fixed.
    QString wire = QString::fromUtf8(server.received);
    // Both patterns take in the CRLF before and after the line. The replacements put them back, so
    // the surrounding lines stay intact.
    static const QRegularExpression date(
        QStringLiteral("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"));
    // The part after the at sign is the domain of the sender's address, as it is in the HELO line.
    static const QRegularExpression id(
        QStringLiteral("\r\nMessage-ID: <[0-9a-f-]{36}@mail\\.example\\.jp>\r\n"));
    // Both matches are checked before the replacements, because replace() does nothing when a
    // pattern is not found and the final comparison would then fail with a less useful message.
    QVERIFY2(date.match(wire).hasMatch(), qPrintable(wire));
    QVERIFY2(id.match(wire).hasMatch(), qPrintable(wire));
    wire.replace(date, QStringLiteral("\r\nDate: (date)\r\n"));
    wire.replace(id, QStringLiteral("\r\nMessage-ID: (id)\r\n"));

    // The whole conversation in order, commands and message together. The editor's line ends
    // become CRLF before encoding: 9 + 3 + 9 + 9 = 30 bytes, hence 40 Base64 characters, which fit
    // on one line. The CRLF before the final dot is not part of the encoded body.
    const QString expected = QStringLiteral("HELO mail.example.jp\r\n"
                                            "MAIL FROM:<taro@mail.example.jp>\r\n"
                                            "RCPT TO:<hanako@example.org>\r\n"
                                            "DATA\r\n"
                                            "Date: (date)\r\n"
                                            "From: taro@mail.example.jp\r\n"
                                            "To: hanako@example.org\r\n"
                                            "Subject: =?UTF-8?B?")
        + QString::fromLatin1(subject.toUtf8().toBase64())
        + QStringLiteral("?=\r\n"
                         "Message-ID: (id)\r\n"
                         "X-Mailer: Velmora 1.2.1\r\n"
                         "MIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=UTF-8\r\n"
                         "Content-Transfer-Encoding: base64\r\n"
                         "\r\n")
        + QString::fromLatin1(
            QStringLiteral("Note: x\r\n.\r\n.dotted\r\n髙橋①").toUtf8().toBase64())
        + QStringLiteral("\r\n.\r\nQUIT\r\n");
    QCOMPARE(wire, expected);
}

// A real box runs an event loop of its own; the server's answer to QUIT arrives while it is open,
// and the connection is dropped under it.
void SendmailTest::boxIsModal()
{
    SmtpScriptedServer server(acceptingScript());
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    bool closedWhileBoxOpen = false;
    // Runs while the form is still inside its call to show the box. qWaitFor turns the event loop
    // there, so the reply to QUIT and the disconnect reach the client in the middle of that call.
    f.host.answerBox = [&](const FakeHost::Box &) {
        // True if the server saw the client leave within five seconds, with the box still open.
        closedWhileBoxOpen = QTest::qWaitFor([&] { return server.clientGone; }, 5000);
        return int(vbOK);
    };
    d.fill(loopback(server), QStringLiteral("b@example.org"), QStringLiteral("a@example.jp"));

    d.cmdSend->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
    QTRY_VERIFY(closedWhileBoxOpen);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("送信完了"));
    QVERIFY(server.received.endsWith("QUIT\r\n"));
    // Once the box is closed the client must be idle again. The disconnect under it must neither
    // leave it busy nor bring up a second box.
    QVERIFY(!d.form->smtpClient().isBusy());
    QVERIFY(d.cmdSend->isEnabled());
}

void SendmailTest::serverRefuses_data()
{
    QTest::addColumn<QList<S::Step>>("script");
    QTest::addColumn<QString>("reply");

    // The refusal comes before DATA, so the script has no message step: the client must go
    // straight to QUIT.
    QTest::newRow("550 to RCPT TO") << QList<S::Step> {S::say("220 hi\r\n"), S::await(),
        S::say("250 hi\r\n"), S::await(), S::say("250 ok\r\n"), S::await(),
        S::say("550 5.1.1 No such user\r\n"), S::await(), S::say("221 bye\r\n")}
                                    << QStringLiteral("550 5.1.1 No such user");
    // The message has been sent in full here, and the refusal is the answer to its final dot.
    QTest::newRow("554 after the final dot")
        << acceptingScript("554 5.7.1 Spam\r\n") << QStringLiteral("554 5.7.1 Spam");
}

void SendmailTest::serverRefuses()
{
    QFETCH(QList<S::Step>, script);
    QFETCH(QString, reply);
    SmtpScriptedServer refusing(script);
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.fill(loopback(refusing), QStringLiteral("b@example.org"), QStringLiteral("a@example.jp"),
        QStringLiteral("s"), QStringLiteral("text"));

    d.cmdSend->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
    // The reply appears as the server sent it, code included, but without its CRLF.
    QCOMPARE(f.host.boxes[0].prompt, errorBox(reply));
    QCOMPARE(f.host.boxes[0].buttons, 0);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));
    QVERIFY(d.cmdSend->isEnabled());
    // QUIT may still be on its way when the box shows, so received is read after the client has
    // gone. A refused mail must still end the session properly.
    QTRY_VERIFY(refusing.clientGone);
    QVERIFY(refusing.received.endsWith("QUIT\r\n"));

    // The dialog is usable again: the next Send goes through.
    SmtpScriptedServer accepting(acceptingScript());
    // Just the server box changes; the addresses and texts typed before the refusal must still be
    // in place for this send.
    d.txtSmtpIP->setText(loopback(accepting));
    d.cmdSend->click();
    // The list of boxes grows over the test, so the second send is finished when there are two.
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 2, 10000);
    QCOMPARE(f.host.boxes[1].prompt, QStringLiteral("送信完了"));
    QVERIFY(d.cmdSend->isEnabled());
}

void SendmailTest::connectionFails_data()
{
    QTest::addColumn<bool>("silentServer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("reason");

    // The .invalid domain is reserved and does not resolve, so this row fails at the name lookup.
    QTest::newRow("host not found")
        << false << "mail.example.invalid" << QStringLiteral("ホストが見つかりません。");
    // The host is left empty because connectionFails uses the address of its silent server for
    // this row.
    QTest::newRow("no greeting") << true << QString() << QStringLiteral("タイムアウトしました。");
}

void SendmailTest::connectionFails()
{
    QFETCH(bool, silentServer);
    QFETCH(QString, host);
    QFETCH(QString, reason);
    // An empty script: the server listens but sends no greeting. It exists in both rows, though
    // just one connects to it.
    SmtpScriptedServer silent({});
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    // Shortened so that the row without a greeting runs into the limit long before the ten-second
    // wait below gives up.
    d.form->smtpClient().idleTimeout = 100;
    d.fill(silentServer ? loopback(silent) : host, QStringLiteral("b@example.org"),
        QStringLiteral("a@example.jp"));

    d.cmdSend->click();
    // The click returns with the send under way; both failures arrive later through the event
    // loop.
    QVERIFY(!d.cmdSend->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(f.host.boxes.size(), 1, 10000);
    QCOMPARE(f.host.boxes[0].prompt, errorBox(reason));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("ERROR"));
    QVERIFY(d.cmdSend->isEnabled());
    // The client has to wait for the greeting before it speaks, so nothing may have been sent even
    // in the row that connects.
    QCOMPARE(silent.received, QByteArray());
}

void SendmailTest::closingMidDialogue()
{
    // The script ends after the greeting, so the HELO gets no answer and the client is left
    // waiting.
    SmtpScriptedServer silent({S::say("220 hi\r\n")});
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.fill(loopback(silent), QStringLiteral("b@example.org"), QStringLiteral("a@example.jp"));
    d.cmdSend->click();
    // Waiting for the HELO makes sure that the window is closed in the middle of the dialogue, not
    // before the connection stands.
    QTRY_VERIFY(silent.received.endsWith("HELO example.jp\r\n"));

    d.cmdCancel->click();
    QTRY_VERIFY(!d.form);
    // The connection must go with the window, or the server would keep waiting for its client.
    QTRY_VERIFY(silent.clientGone);
    // The user closed the window, so the broken dialogue must not be reported as an error.
    QVERIFY(f.host.boxes.isEmpty());
}

void SendmailTest::serverRemembered()
{
    MainFixture f;
    MailDialog d = openDialog(*f.main);
    d.txtSmtpIP->setText(QStringLiteral("smtp.example.jp:2525"));
    d.cmdCancel->click();
    // Cancel keeps the server too, although no mail was sent, and does so before the click
    // returns.
    QCOMPARE(f.module().strSmtpServer, QStringLiteral("smtp.example.jp:2525"));
    // Without this wait the next openDialog could find the old window, which is still a child of
    // main until it is deleted.
    QTRY_VERIFY(!d.form);

    d = openDialog(*f.main);
    QCOMPARE(d.txtSmtpIP->text(), QStringLiteral("smtp.example.jp:2525"));
    // An IPv6 address needs the brackets, since it has colons of its own besides the one before
    // the port.
    d.txtSmtpIP->setText(QStringLiteral("[::1]:26"));

    // Closing the main window closes the dialog first, so its box is what the settings file holds.
    QVERIFY(f.main->close());
    QFile ini(f.path(QStringLiteral("config/velmora/config.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), QByteArray("[::1]:26\r\n"));

    // A second main window on the same folders plays the next start of the program. Its server can
    // only have come from the file checked above.
    Main restarted(f.host, f.host.programFolderPath);
    restarted.Form_Load(QString());
    QCOMPARE(openDialog(restarted).txtSmtpIP->text(), QStringLiteral("[::1]:26"));
}

QTEST_MAIN(SendmailTest)
#include "tst_sendmail.moc"
