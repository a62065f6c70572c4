// The SMTP dialogue against scripted servers on loopback: what the client sends, byte for byte,
// and the one outcome it reports, however the server cuts, joins, delays or refuses its replies.

#include "net/SmtpClient.h"
#include "support/FakeHost.h"
#include "support/SmtpScriptedServer.h"
#include "support/TestCertificate.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Lets the data tables hold an SmtpSession, which addColumn and QFETCH carry in a QVariant.
Q_DECLARE_METATYPE(SmtpSession)

using S = SmtpScriptedServer;
using Script = QList<S::Step>;

namespace {

// The second text line starts with a dot so that each dialogue that sends the mail also proves the
// escaping of dots.
const QByteArray Message = "Subject: x\r\n\r\n.line\r\n";
const QByteArray Helo = "HELO example.com\r\n";
const QByteArray MailFrom = "MAIL FROM:<a@example.com>\r\n";
const QByteArray RcptTo = "RCPT TO:<b@example.org>\r\n";
const QByteArray Data = "DATA\r\n";
// Message as it must cross the wire: .line gains a second dot, and since the text already ends
// with CRLF, only a dot and CRLF follow.
const QByteArray Payload = "Subject: x\r\n\r\n..line\r\n.\r\n";
const QByteArray Quit = "QUIT\r\n";
// The whole plain dialogue in order. Constants of one source file are initialized from top to
// bottom, so the parts have to stand above their sums.
const QByteArray Everything = Helo + MailFrom + RcptTo + Data + Payload + Quit;

// A marker for the outcome columns: it stands for the Sent signal, while other values there are
// the reason given with Failed.
const QString Sent = QStringLiteral("(sent)");
// The idle timeout and the deadline of a case that no limit should end: far past what a dialogue
// on loopback takes on a slow machine, so that only the case's own cause can end it; and the wait
// for a case's end, past those.
constexpr int Ample = 120'000;
constexpr int EndWaitMs = 150'000;
const QString TimedOut = QStringLiteral("タイムアウトしました。");
const QString TooLong = QStringLiteral("サーバの応答が長すぎます。");
const QString ServerClosed = QStringLiteral("サーバが接続を閉じました。");

SmtpEnvelope envelope()
{
    return {QStringLiteral("example.com"), QStringLiteral("a@example.com"),
        QStringLiteral("b@example.org"), Message};
}

// A well-behaved server's script, with the reply to one step replaced: 0 greeting, 1 HELO,
// 2 MAIL FROM, 3 RCPT TO, 4 DATA, 5 the final dot. Replies after a refusal are dropped, and the
// server answers the client's QUIT.
Script scriptRefusing(int refusedStep, const QByteArray &refusal)
{
    // The position in this list is the step number, so the order must stay that of the dialogue.
    const QList<QByteArray> replies = {"220 mail.example ESMTP\r\n", "250 mail.example\r\n",
        "250 2.1.0 Ok\r\n", "250 2.1.5 Ok\r\n", "354 End data with <CR><LF>.<CR><LF>\r\n",
        "250 2.0.0 Ok: queued\r\n"};
    Script script;
    for (int step = 0; step < replies.size(); ++step) {
        // The greeting comes unasked, so step 0 has no await. Step 5 waits for the dot line,
        // because the mail itself holds many line ends and the first of them would set off the
        // reply too early.
        if (step > 0)
            script << S::await(step == 5 ? QByteArray("\r\n.\r\n") : QByteArray("\r\n"));
        // With refusedStep 3 the script holds four replies, the last being the refusal, and then
        // the wait for QUIT and the 221: nine entries. Without a refusal there are thirteen, a
        // count the rows that cut the script with mid() rely on.
        if (step == refusedStep) {
            script << S::say(refusal);
            break;
        }
        script << S::say(replies[step]);
    }
    return script << S::await() << S::say("221 2.0.0 Bye\r\n");
}

Script happyScript()
{
    // -1 matches no step, so no reply is replaced.
    return scriptRefusing(-1, {});
}

// The EHLO dialogue names the machine (FakeHost's fullyQualifiedName, set in the tests).
const QString MachineName = QStringLiteral("client.example.net");
const QByteArray Ehlo = "EHLO client.example.net\r\n";
const QByteArray StartTls = "STARTTLS\r\n";
const QByteArray AuthPlain = "AUTH PLAIN AHVzZXIAc2VjcmV0\r\n"; // "\0user\0secret"
// What follows a finished hello or login; the counterpart of mailScript.
const QByteArray Mail = MailFrom + RcptTo + Data + Payload + Quit;

// An EHLO reply naming the extensions given.
QByteArray ehloReply(const QList<QByteArray> &extensions)
{
    // A hyphen after the code says that more lines follow, a space marks the last. For PIPELINING
    // and STARTTLS the lines are 250-mail.example, 250-PIPELINING and 250 STARTTLS; with no
    // extensions the first line is also the last and gets the space.
    QByteArray reply = "250" + QByteArray(extensions.isEmpty() ? " " : "-") + "mail.example\r\n";
    for (qsizetype i = 0; i < extensions.size(); ++i)
        reply += "250" + QByteArray(i + 1 < extensions.size() ? "-" : " ") + extensions[i] + "\r\n";
    return reply;
}

// From MAIL FROM on, as a server that takes the mail.
Script mailScript()
{
    // Starts with an await, so it can be appended to a script that ends with the server's reply.
    return {S::await(), S::say("250 2.1.0 Ok\r\n"), S::await(), S::say("250 2.1.5 Ok\r\n"),
        S::await(), S::say("354 go\r\n"), S::await("\r\n.\r\n"), S::say("250 queued\r\n"),
        S::await(), S::say("221 bye\r\n")};
}

// Greeting, EHLO, STARTTLS and the handshake, and the EHLO after it, whose reply names
// extensionsInTls.
Script startTlsScript(const QList<QByteArray> &extensionsInTls)
{
    // The list sent in plain text offers no AUTH, so a login row can only pass if the client asks
    // again after the handshake and uses the second list. startTls() stands after the 220, which
    // still has to go out unencrypted.
    return {S::say("220 mail.example ESMTP\r\n"), S::await(),
        S::say(ehloReply({"PIPELINING", "STARTTLS", "8BITMIME"})), S::await(),
        S::say("220 2.0.0 Ready to start TLS\r\n"), S::startTls(), S::await(),
        S::say(ehloReply(extensionsInTls))};
}

// The defaults mean no login, and no password over an unencrypted connection.
SmtpSession session(SmtpSecurity security, const QString &user = QString(),
    const QString &password = QString(), bool allowPlainAuth = false)
{
    return {security, user, password, allowPlainAuth};
}

} // namespace

// The tests share nothing but the two certificates, which initTestCase makes once; each row builds
// its own server, host and client. A test plays a script, waits for the client's signal and, in
// most cases, for the server to see the client leave, and then compares the bytes received and the
// outcome.
class SmtpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dialogue_data();
    void dialogue();
    void secureDialogue_data();
    void secureDialogue();
    void helloName_data();
    void helloName();
    void trustsTheAuthoritiesTheEnvironmentNames_data();
    void trustsTheAuthoritiesTheEnvironmentNames();
    void tlsToAServerThatGreetsInPlainText();
    void connectionFailures_data();
    void connectionFailures();
    void nameGoesThroughHostLookup();
    void brokenReplyAfterRefusalReportedOnce();

private:
    QTemporaryDir m_certificates;
    TestCertificate m_localhost; // for 127.0.0.1
    TestCertificate m_otherName; // for another name only
};

void SmtpClientTest::initTestCase()
{
    QVERIFY(m_certificates.isValid());
    // The second certificate gets a folder of its own, so that the files of the two stay apart.
    QDir(m_certificates.path()).mkpath(QStringLiteral("other"));
    m_localhost
        = makeTestCertificate(m_certificates.path(), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    m_otherName = makeTestCertificate(
        m_certificates.filePath(QStringLiteral("other")), QStringLiteral("DNS:other.example"));
    QVERIFY(m_localhost.isValid() && m_otherName.isValid());
}

void SmtpClientTest::dialogue_data()
{
    // A row is the server's script, the exact bytes the client must send, the outcome, and the two
    // limits set on the client.
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("clientSends");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("idleTimeout");
    QTest::addColumn<int>("deadline");

    QTest::newRow("accepted") << happyScript() << Everything << Sent << Ample << Ample;
    // A 251 to the recipient counts as accepted, just as a 250 does.
    QTest::newRow("251 to RCPT TO") << Script {S::say("220 hi\r\n"), S::await(),
        S::say("250 hi\r\n"), S::await(), S::say("250 ok\r\n"), S::await(),
        S::say("251 forwarded\r\n"), S::await(), S::say("354 go\r\n"), S::await("\r\n.\r\n"),
        S::say("250 queued\r\n"), S::await(), S::say("221 bye\r\n")}
                                    << Everything << Sent << Ample << Ample;

    // Read boundaries mean nothing: a reply cut inside its code and inside its text, and a
    // multi-line reply whose last line comes later, are each one reply.
    QTest::newRow("replies cut mid-line") << Script {S::say("22"), S::pause(50), S::say("0 hi\r"),
        S::pause(50), S::say("\n"), S::await(), S::say("250-mail.example\r\n250-SI"), S::pause(50),
        S::say("ZE 1000\r\n"), S::pause(50), S::say("250 HELP\r\n"), S::await(),
        S::say("250 ok\r\n"), S::await(), S::say("250 ok\r\n"), S::await(), S::say("354 go\r\n"),
        S::await("\r\n.\r\n"), S::say("250 qu"), S::pause(50), S::say("eued\r\n"), S::await(),
        S::say("221 bye\r\n")} << Everything
                                          << Sent << Ample << Ample;
    // The server answers early: the second 250 arrives together with the reply to HELO, before
    // MAIL FROM is sent. It must be kept and taken as the answer to MAIL FROM, and likewise the
    // 354 for DATA. The paired awaits let the script catch up with the client.
    QTest::newRow("two replies in one read")
        << Script {S::say("220 hi\r\n"), S::await(), S::say("250 hi\r\n250 ok\r\n"), S::await(),
               S::await(), S::say("250 ok\r\n354 go\r\n"), S::await(), S::await("\r\n.\r\n"),
               S::say("250 queued\r\n"), S::await(), S::say("221 bye\r\n")}
        << Everything << Sent << Ample << Ample;
    // Only the line with a space after the code ends a reply; had 220-mail.example been taken as
    // the whole greeting, the lines after it would answer the wrong commands.
    QTest::newRow("multi-line greeting and reply")
        << Script {S::say("220-mail.example ESMTP\r\n220-no spam\r\n220 ready\r\n"), S::await(),
               S::say(
                   "250-mail.example\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n"),
               S::await(), S::say("250 ok\r\n"), S::await(), S::say("250 ok\r\n"), S::await(),
               S::say("354 go\r\n"), S::await("\r\n.\r\n"), S::say("250 queued\r\n"), S::await(),
               S::say("221 bye\r\n")}
        << Everything << Sent << Ample << Ample;
    // The client ends its own lines with CRLF even so: the expected bytes are the same as for a
    // regular server.
    QTest::newRow("line ends with LF alone")
        << Script {S::say("220 hi\n"), S::await(), S::say("250 hi\n"), S::await(),
               S::say("250 ok\n"), S::await(), S::say("250 ok\n"), S::await(), S::say("354 go\n"),
               S::await("\r\n.\r\n"), S::say("250 queued\n"), S::await(), S::say("221 bye\n")}
        << Everything << Sent << Ample << Ample;
    // The longest line accepted: 4 + 996 = 1000 bytes, not counting the line end. The row with
    // 1001 bytes below is the other side of the limit.
    QTest::newRow("reply line of 1000 bytes")
        << Script {S::say("220 " + QByteArray(996, 'x') + "\r\n"), S::await(), S::say("250 hi\r\n"),
               S::await(), S::say("250 ok\r\n"), S::await(), S::say("250 ok\r\n"), S::await(),
               S::say("354 go\r\n"), S::await("\r\n.\r\n"), S::say("250 queued\r\n"), S::await(),
               S::say("221 bye\r\n")}
        << Everything << Sent << Ample << Ample;

    // A refusal at any step: QUIT, then the server's whole reply; the 250 after the final dot is
    // the only success, so a refusal there is no success either.
    const QList<QByteArray> sentBefore
        = {QByteArray(), Helo, Helo + MailFrom, Helo + MailFrom + RcptTo,
            Helo + MailFrom + RcptTo + Data, Helo + MailFrom + RcptTo + Data + Payload};
    const QStringList stepNames
        = {"greeting", "HELO", "MAIL FROM", "RCPT TO", "DATA", "the final dot"};
    // sentBefore[step] is what has gone out when the reply to that step arrives, so it must keep
    // the order of stepNames. A refusal at step 3 leaves HELO, MAIL FROM and RCPT TO sent, and
    // then only QUIT.
    for (int step = 0; step < stepNames.size(); ++step) {
        QTest::addRow("554 to %s", qPrintable(stepNames[step]))
            << scriptRefusing(step, "554 5.7.1 Rejected\r\n") << sentBefore[step] + Quit
            << QStringLiteral("554 5.7.1 Rejected") << Ample << Ample;
    }
    // A temporary refusal ends the dialogue like a permanent one: no second try, and the reply is
    // the reason.
    QTest::newRow("421 to RCPT TO")
        << scriptRefusing(3, "421 4.3.2 Shutting down\r\n") << sentBefore[3] + Quit
        << QStringLiteral("421 4.3.2 Shutting down") << Ample << Ample;
    // The line end between the two lines stays in the reason; the one after the last line is
    // dropped.
    QTest::newRow("multi-line refusal, shown whole")
        << scriptRefusing(2, "550-5.1.0 Sender rejected\r\n550 5.1.0 see the policy\r\n")
        << sentBefore[2] + Quit
        << QStringLiteral("550-5.1.0 Sender rejected\r\n550 5.1.0 see the policy") << Ample
        << Ample;
    // A line without a code is still a complete reply. It counts as a refusal, and its text is
    // shown as it came.
    QTest::newRow("code that is not a number")
        << scriptRefusing(1, "OK fine\r\n") << sentBefore[1] + Quit << QStringLiteral("OK fine")
        << Ample << Ample;
    // A positive code is not enough: the reply has to be the one that fits the step.
    QTest::newRow("354 after the final dot is no success")
        << scriptRefusing(5, "354 again\r\n") << sentBefore[5] + Quit << QStringLiteral("354 again")
        << Ample << Ample;
    // The reason stays the 421. The connection closing while QUIT is unanswered must not replace
    // it with the message about a closed connection.
    QTest::newRow("refusal, then the server hangs up on QUIT")
        << Script {S::say("220 hi\r\n"), S::await(), S::say("421 too busy\r\n"), S::await(),
               S::hangUp()}
        << Helo + Quit << QStringLiteral("421 too busy") << Ample << Ample;

    // mid(0, 12) keeps the script up to the wait for QUIT and drops the last entry, the 221. A
    // line of 2004 bytes without an end takes its place; the mail was already accepted, so the
    // outcome remains a success.
    QTest::newRow("overlong answer to QUIT after the mail is taken")
        << scriptRefusing(-1, {}).mid(0, 12) + Script {S::say("221 " + QByteArray(2000, 'x'))}
        << Everything << Sent << Ample << Ample;

    // Waits that end badly: the socket is dropped and the reason reported.
    QTest::newRow("no greeting") << Script {} << QByteArray() << TimedOut << 150 << 5000;
    // Here and in the two other silent rows the idle timeout of 150 strikes long before the
    // deadline of 5000. No QUIT follows, as the expected bytes show.
    QTest::newRow("silence after HELO")
        << Script {S::say("220 hi\r\n")} << Helo << TimedOut << 150 << 5000;
    // The first nine entries end with the 354 to DATA, so the server takes the mail and never
    // answers. Without the 250 this is a failure, although everything was sent.
    QTest::newRow("silence after the final dot")
        << scriptRefusing(5, QByteArray()).mid(0, 9) << sentBefore[5] << TimedOut << 150 << 5000;
    // Bytes keep arriving, so silence is not what ends this row: the deadline of 500 covers the
    // whole dialogue and is not put off by progress.
    QTest::newRow("greeting trickled past the deadline")
        << S::trickle("220 " + QByteArray(40, 'x') + "\r\n", 25) << QByteArray() << TimedOut << 400
        << 500;
    // No refusal was given before the connection closed, so the closing itself is the reason.
    QTest::newRow("server hangs up mid-dialogue")
        << Script {S::say("220 hi\r\n"), S::await(), S::say("250 hi\r\n"), S::await(), S::hangUp()}
        << Helo + MailFrom << ServerClosed << Ample << Ample;
    // The last line has its code and space but no line end, so the reply is incomplete and must
    // not count as a 250.
    QTest::newRow("server hangs up mid-reply")
        << Script {S::say("220 hi\r\n"), S::await(), S::say("250-hi\r\n250 "), S::hangUp()} << Helo
        << ServerClosed << Ample << Ample;
    QTest::newRow("reply line of 1001 bytes")
        << Script {S::say("220 " + QByteArray(997, 'x') + "\r\n")} << QByteArray() << TooLong
        << Ample << Ample;
    // 99 + 1 = 100 lines is still a valid greeting: the HELO that follows proves it was accepted.
    // The 421 then ends the row early.
    QTest::newRow("reply of 100 lines")
        << Script {S::say(QByteArray("220-x\r\n").repeated(99) + "220 x\r\n"), S::await(),
               S::say("421 bye\r\n"), S::await(), S::say("221 bye\r\n")}
        << Helo + Quit << QStringLiteral("421 bye") << Ample << Ample;
    // One line more than the row above, and the greeting is given up before any command is sent.
    QTest::newRow("reply of 101 lines")
        << Script {S::say(QByteArray("220-x\r\n").repeated(100) + "220 x\r\n")} << QByteArray()
        << TooLong << Ample << Ample;
    // The limit has to work on bytes that have arrived without a line end; a check made only on
    // finished lines would go on collecting.
    QTest::newRow("reply line that never ends") << Script {S::say("220 " + QByteArray(5000, 'x'))}
                                                << QByteArray() << TooLong << Ample << Ample;
}

void SmtpClientTest::dialogue()
{
    QFETCH(Script, script);
    QFETCH(QByteArray, clientSends);
    QFETCH(QString, outcome);
    QFETCH(int, idleTimeout);
    QFETCH(int, deadline);

    SmtpScriptedServer server(script);
    // A port of 0 means the server is not listening, and the row would fail for a reason of its
    // own.
    QVERIFY(server.port() != 0);
    FakeHost host;
    SmtpClient client(host);
    // Both limits are set before send(), so that they hold for the dialogue from its start.
    client.idleTimeout = idleTimeout;
    client.deadline = deadline;
    QSignalSpy sent(&client, &SmtpClient::Sent);
    QSignalSpy failed(&client, &SmtpClient::Failed);

    client.send({QStringLiteral("127.0.0.1"), server.port(), true}, envelope());
    // Waits for either signal, so a wrong outcome shows up in the comparison below and not as a
    // long timeout.
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() + failed.count() > 0, EndWaitMs);
    // The outcome can be reported while QUIT is still on its way; the received bytes are complete
    // only once the client has gone.
    QTRY_VERIFY_WITH_TIMEOUT(server.clientGone, EndWaitMs);

    QCOMPARE(server.received, clientSends);
    // The sum catches a second signal of either kind, for example a failure reported after the
    // mail was sent.
    QCOMPARE(sent.count() + failed.count(), 1);
    // Brings both signals to one text: the marker for a sent mail, otherwise the reason that came
    // with Failed.
    QCOMPARE(sent.isEmpty() ? failed.first().first().toString() : Sent, outcome);
    QVERIFY(!client.isBusy());
}

// Security and login asked for by the session: what goes over the wire (as the server reads it,
// inside TLS where TLS is on) and how it ends.
void SmtpClientTest::secureDialogue_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<SmtpSession>("session");
    QTest::addColumn<QString>("tls"); // "", "starttls", "implicit": what the server expects
    QTest::addColumn<QString>("certificate"); // "localhost" or "other"
    // Whether the client is given the served certificate as an authority of its own.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QByteArray>("clientSends");
    QTest::addColumn<QString>("outcome"); // the start of the reason, for the certificate rows
    // False where further text follows the part given in the row; then only the beginning is
    // compared.
    QTest::addColumn<bool>("exact");

    const SmtpSession startTlsLogin = session(SmtpSecurity::StartTls, "user", "secret");
    const QString host = QStringLiteral("127.0.0.1");
    // The message for the user comes first and the server's whole reply follows on a line of its
    // own.
    const QString wrongPassword = QStringLiteral(
        "サーバ 127.0.0.1 にログインできませんでした（ユーザ名かパスワードが違います）。"
        "\r\n535 5.7.8 Authentication credentials invalid");
    // Shared by two rows: a server without the extension and one that does not know EHLO give the
    // same reason.
    const QString noStartTls = QStringLiteral(
        "サーバ 127.0.0.1 は暗号化（STARTTLS）に対応していません。メールは送りませんでした。");

    // PLAIN is chosen where LOGIN is offered as well. The second hello inside TLS is part of the
    // expected bytes, and the mail starts only after the 235.
    QTest::newRow("STARTTLS, AUTH PLAIN")
        << startTlsScript({"AUTH PLAIN LOGIN", "8BITMIME"})
            + Script {S::await(), S::say("235 2.7.0 Authentication successful\r\n")} + mailScript()
        << startTlsLogin << "starttls"
        << "localhost" << true << Ehlo + StartTls + Ehlo + AuthPlain + Mail << Sent << true;
    // The name and the password go as two separate lines, each sent only after a 334.
    QTest::newRow("STARTTLS, AUTH LOGIN")
        << startTlsScript({"AUTH LOGIN"})
            + Script {S::await(), S::say("334 VXNlcm5hbWU6\r\n"), S::await(),
                S::say("334 UGFzc3dvcmQ6\r\n"), S::await(), S::say("235 ok\r\n")}
            + mailScript()
        << startTlsLogin << "starttls"
        << "localhost" << true
        << Ehlo + StartTls + Ehlo + "AUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n" + Mail << Sent << true;
    // The example of RFC 2195.
    QTest::newRow("STARTTLS, CRAM-MD5 the only one offered") << startTlsScript({"AUTH CRAM-MD5"})
            + Script {S::await(),
                S::say("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"),
                S::await(), S::say("235 ok\r\n")}
            + mailScript() << session(SmtpSecurity::StartTls, "tim", "tanstaaftanstaaf")
                                                             << "starttls"
                                                             << "localhost" << true
                                                             << Ehlo + StartTls + Ehlo
            + "AUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n" + Mail
                                                             << Sent << true;
    // A session without a user goes from the second hello straight to MAIL FROM.
    QTest::newRow("STARTTLS without a login")
        << startTlsScript({"8BITMIME"}) + mailScript() << session(SmtpSecurity::StartTls)
        << "starttls"
        << "localhost" << true << Ehlo + StartTls + Ehlo + Mail << Sent << true;
    // A single hello is enough, because the connection was encrypted before the greeting. The list
    // of mechanisms is also understood when it follows AUTH with an equals sign.
    QTest::newRow("TLS from the start, AUTH=PLAIN of old servers")
        << Script {S::say("220 mail.example ESMTP\r\n"), S::await(),
               S::say(ehloReply({"AUTH=PLAIN"})), S::await(), S::say("235 ok\r\n")}
            + mailScript()
        << session(SmtpSecurity::Tls, "user", "secret") << "implicit"
        << "localhost" << true << Ehlo + AuthPlain + Mail << Sent << true;
    // Falling back to HELO is allowed here because the session needs no extension: the encryption
    // is already on and there is no login. HELO carries the same machine name as the EHLO.
    QTest::newRow("TLS from the start, EHLO unknown: HELO")
        << Script {S::say("220 old.example\r\n"), S::await(),
               S::say("502 5.5.1 Unrecognized command\r\n"), S::await(), S::say("250 hi\r\n")}
            + mailScript()
        << session(SmtpSecurity::Tls) << "implicit"
        << "localhost" << true << Ehlo + "HELO client.example.net\r\n" + Mail << Sent << true;
    // With the last argument true a login may go over an unencrypted connection. PLAIN is listed
    // first, yet CRAM-MD5 is used, which does not send the password itself.
    QTest::newRow("plain login allowed: CRAM-MD5 before PLAIN")
        << Script {S::say("220 mail.example\r\n"), S::await(),
               S::say(ehloReply({"AUTH PLAIN CRAM-MD5"})), S::await(),
               S::say("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"),
               S::await(), S::say("235 ok\r\n")}
            + mailScript()
        << session(SmtpSecurity::None, "tim", "tanstaaftanstaaf", true) << ""
        << "" << false
        << Ehlo + "AUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n" + Mail
        << Sent << true;

    // Refusals: QUIT, and the box says why; the password never crosses a plain connection.
    QTest::newRow("no STARTTLS offered") << Script {S::say("220 mail.example\r\n"), S::await(),
        S::say(ehloReply({"AUTH PLAIN"})), S::await(), S::say("221 bye\r\n")}
                                         << startTlsLogin << ""
                                         << "" << false << Ehlo + Quit << noStartTls << true;
    // No fallback to HELO as in the TLS row above: the encryption asked for could not be started
    // that way, so the client quits without sending the mail.
    QTest::newRow("EHLO unknown while STARTTLS is asked")
        << Script {S::say("220 old.example\r\n"), S::await(), S::say("500 what?\r\n"), S::await(),
               S::say("221 bye\r\n")}
        << startTlsLogin << ""
        << "" << false << Ehlo + Quit << noStartTls << true;
    // The extension was offered but the command failed. The client does not go on unencrypted; it
    // quits and adds the server's reply to the reason.
    QTest::newRow("STARTTLS refused")
        << Script {S::say("220 mail.example\r\n"), S::await(), S::say(ehloReply({"STARTTLS"})),
               S::await(), S::say("454 4.7.0 TLS not available\r\n"), S::await(),
               S::say("221 bye\r\n")}
        << startTlsLogin << ""
        << "" << false << Ehlo + StartTls + Quit
        << QStringLiteral("サーバ 127.0.0.1 が暗号化（STARTTLS）を断りました。\r\n"
                          "454 4.7.0 TLS not available")
        << true;
    // Everything after the 220 line was sent before the handshake, in plain text. If it stayed in
    // the buffer, it would be read as the answer to the EHLO inside TLS. The connection is dropped
    // without a QUIT.
    QTest::newRow("reply smuggled in after the 220 to STARTTLS")
        << Script {S::say("220 mail.example\r\n"), S::await(), S::say(ehloReply({"STARTTLS"})),
               S::await(), S::say("220 go\r\n250-mail.example\r\n250 AUTH PLAIN\r\n")}
        << startTlsLogin << ""
        << "" << false << Ehlo + StartTls
        << QStringLiteral("サーバ 127.0.0.1 の応答が STARTTLS の手順に反しています。") << true;
    // The QUIT goes through TLS as well; the mail is not sent without the login.
    QTest::newRow("wrong password")
        << startTlsScript({"AUTH PLAIN"})
            + Script {S::await(), S::say("535 5.7.8 Authentication credentials invalid\r\n"),
                S::await(), S::say("221 bye\r\n")}
        << startTlsLogin << "starttls"
        << "localhost" << true << Ehlo + StartTls + Ehlo + AuthPlain + Quit << wrongPassword
        << true;
    // The server offers a login, but the session does not allow one without encryption, so QUIT
    // follows the hello and no AUTH line is sent.
    QTest::newRow("login over a plain connection not allowed")
        << Script {S::say("220 mail.example\r\n"), S::await(), S::say(ehloReply({"AUTH PLAIN"})),
               S::await(), S::say("221 bye\r\n")}
        << session(SmtpSecurity::None, "user", "secret") << ""
        << "" << false << Ehlo + Quit
        << QStringLiteral("サーバ 127.0.0.1 への接続が暗号化されていないため、パスワードを"
                          "送りませんでした。詳細設定で暗号化を選んでください。")
        << true;
    // A user was given, so a server without AUTH is a failure; the mail is not sent without
    // logging in.
    QTest::newRow("no AUTH offered")
        << startTlsScript({"8BITMIME"}) + Script {S::await(), S::say("221 bye\r\n")}
        << startTlsLogin << "starttls"
        << "localhost" << true << Ehlo + StartTls + Ehlo + Quit
        << QStringLiteral("サーバ 127.0.0.1 はログイン（AUTH）に対応していません。") << true;
    // The mechanisms are named as the server listed them, so that the user can see what it asks
    // for.
    QTest::newRow("only mechanisms we do not speak")
        << startTlsScript({"AUTH GSSAPI XOAUTH2"}) + Script {S::await(), S::say("221 bye\r\n")}
        << startTlsLogin << "starttls"
        << "localhost" << true << Ehlo + StartTls + Ehlo + Quit
        << QStringLiteral("サーバ 127.0.0.1 のログイン方式（GSSAPI XOAUTH2）には対応していません。")
        << true;

    // Certificates: the handshake is dropped, nothing more is said, and the box names why.
    QTest::newRow("STARTTLS, certificate not trusted")
        << startTlsScript({"AUTH PLAIN"}) << startTlsLogin << "starttls"
        << "localhost" << false << Ehlo + StartTls
        << QStringLiteral("サーバ 127.0.0.1 との暗号化（STARTTLS）を始められませんでした。\r\n"
                          "証明書を確認できませんでした。\n証明書は自己署名で")
        << false;
    // The certificate is handed over as trusted, which leaves the name as the only thing wrong: it
    // was made for other.example, and the client dialled 127.0.0.1.
    QTest::newRow("STARTTLS, certificate for another name")
        << startTlsScript({"AUTH PLAIN"}) << startTlsLogin << "starttls"
        << "other" << true << Ehlo + StartTls
        << QStringLiteral(
               "サーバ 127.0.0.1 との暗号化（STARTTLS）を始められませんでした。\r\n"
               "証明書を確認できませんでした。\n証明書は 127.0.0.1 のものではありません。")
        << true;
    // The handshake comes before the greeting, so the server reads nothing at all, not even a
    // hello.
    QTest::newRow("TLS from the start, certificate not trusted")
        << Script {S::say("220 mail.example\r\n")} << session(SmtpSecurity::Tls, "user", "secret")
        << "implicit"
        << "localhost" << false << QByteArray()
        << QStringLiteral("証明書を確認できませんでした。\n証明書は自己署名で") << false;
}

void SmtpClientTest::secureDialogue()
{
    QFETCH(Script, script);
    QFETCH(SmtpSession, session);
    QFETCH(QString, tls);
    QFETCH(QString, certificate);
    QFETCH(bool, trusted);
    QFETCH(QByteArray, clientSends);
    QFETCH(QString, outcome);
    QFETCH(bool, exact);

    // Rows without TLS leave the name empty and get the localhost certificate, which is then not
    // used.
    const TestCertificate &served = certificate == u"other" ? m_otherName : m_localhost;
    SmtpScriptedServer server(script);
    QVERIFY(server.port() != 0);
    // Without setTls() the server stays in plain text. The last argument chooses TLS from the
    // first byte; otherwise it begins at the script's startTls() step.
    if (!tls.isEmpty())
        server.setTls(served.certificate, served.key, tls == u"implicit");
    FakeHost host;
    host.fullyQualifiedName = MachineName;
    SmtpClient client(host);
    // Set before send(), because the handshake needs the list. In untrusted rows it stays as it
    // is, and the test's certificate must be turned down.
    if (trusted)
        client.extraCaCertificates = {served.certificate};
    QSignalSpy sent(&client, &SmtpClient::Sent);
    QSignalSpy failed(&client, &SmtpClient::Failed);

    client.send({QStringLiteral("127.0.0.1"), server.port(), true}, envelope(), session);
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() + failed.count() > 0, EndWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.clientGone, EndWaitMs);

    QCOMPARE(server.received, clientSends);
    QCOMPARE(sent.count() + failed.count(), 1);
    const QString reason = sent.isEmpty() ? failed.first().first().toString() : Sent;
    if (exact)
        QCOMPARE(reason, outcome);
    else
        QVERIFY2(reason.startsWith(outcome), qPrintable(reason));
    QVERIFY(!client.isBusy());
}

void SmtpClientTest::helloName_data()
{
    QTest::addColumn<SmtpSession>("session");
    QTest::addColumn<QString>("machineName");
    QTest::addColumn<QByteArray>("hello");

    // Plain login is allowed here, so these rows need no TLS and the hello can be read directly.
    const SmtpSession login = session(SmtpSecurity::None, "user", "secret", true);
    // Without a login or encryption the client sends HELO with the domain from the envelope,
    // whatever the machine is called.
    QTest::newRow("plain dialogue: the sender's domain")
        << session(SmtpSecurity::None) << MachineName << Helo;
    QTest::newRow("login: the machine's fully qualified name")
        << login << MachineName << QByteArray("EHLO client.example.net\r\n");
    // No user is given: asking for STARTTLS is enough to switch to EHLO and the machine's name.
    QTest::newRow("STARTTLS: the machine's fully qualified name") << session(
        SmtpSecurity::StartTls) << MachineName << QByteArray("EHLO client.example.net\r\n");
    // "client" has no dot, so it is not a full name. The address in brackets is sent in its place,
    // here that of the loopback connection.
    QTest::newRow("a machine name without its domain: the address literal")
        << login << "client" << QByteArray("EHLO [127.0.0.1]\r\n");
    QTest::newRow("no machine name: the address literal")
        << login << "" << QByteArray("EHLO [127.0.0.1]\r\n");
    // The underscore is what rules this name out, although it has dots like a full one.
    QTest::newRow("a machine name that is no domain name: the address literal")
        << login << "my_pc.example.net" << QByteArray("EHLO [127.0.0.1]\r\n");
}

// The name the client gives, as the server reads it: the first command after the greeting.
void SmtpClientTest::helloName()
{
    QFETCH(SmtpSession, session);
    QFETCH(QString, machineName);
    QFETCH(QByteArray, hello);

    // The 554 to the first command makes each row end with Failed. What the client sends after it
    // may differ from row to row, so only the start of the received bytes is compared.
    SmtpScriptedServer server({S::say("220 mail.example\r\n"), S::await(),
        S::say("554 5.7.1 go away\r\n"), S::await(), S::say("221 bye\r\n")});
    FakeHost host;
    host.fullyQualifiedName = machineName;
    SmtpClient client(host);
    QSignalSpy failed(&client, &SmtpClient::Failed);
    client.send({QStringLiteral("127.0.0.1"), server.port(), true}, envelope(), session);
    // wait() counts only signals that come after it is called, so the failure has to arrive
    // through the event loop and not from inside send().
    QVERIFY(failed.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(server.clientGone, 10000);
    QVERIFY2(server.received.startsWith(hello), server.received.constData());
}

void SmtpClientTest::trustsTheAuthoritiesTheEnvironmentNames_data()
{
    // file and dir stand for the two environment values; an empty text is one that names nothing.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("trusted");
    const QString folder = m_certificates.path();
    QTest::newRow("SSL_CERT_FILE") << m_localhost.certificatePath << "" << true;
    // Two folders joined with the platform's list separator. The first does not exist and must not
    // keep the second, which holds the certificate, from being used.
    QTest::newRow("SSL_CERT_DIR, after a folder that does not exist")
        << "" << folder + "/none" + QDir::listSeparator() + folder << true;
    // Having some authority is not enough: this one is unrelated to the certificate the server
    // shows.
    QTest::newRow("SSL_CERT_FILE of another authority")
        << m_otherName.certificatePath << "" << false;
    QTest::newRow("neither") << ""
                             << "" << false;
}

// TLS from the start against the test's own server, its certificate trusted only through what
// the environment names.
void SmtpClientTest::trustsTheAuthoritiesTheEnvironmentNames()
{
    QFETCH(QString, file);
    QFETCH(QString, dir);
    QFETCH(bool, trusted);

    SmtpScriptedServer server(
        Script {S::say("220 mail.example ESMTP\r\n"), S::await(), S::say(ehloReply({"8BITMIME"}))}
        + mailScript());
    // TLS from the first byte, so the trust decision comes before the greeting is read.
    server.setTls(m_localhost.certificate, m_localhost.key, true);
    FakeHost host;
    host.fullyQualifiedName = MachineName;
    // The values come in through the fake host, so the test leaves the environment of its own
    // process alone. extraCaCertificates is not set, since it would give the trust another source.
    host.certificates = {file, dir};
    SmtpClient client(host);
    QSignalSpy sent(&client, &SmtpClient::Sent);
    QSignalSpy failed(&client, &SmtpClient::Failed);
    client.send(
        {QStringLiteral("127.0.0.1"), server.port(), true}, envelope(), session(SmtpSecurity::Tls));
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() + failed.count() > 0, 10000);
    if (trusted) {
        // value(0) gives an empty value where the list has no entry, so the message can be built
        // even when nothing failed.
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(server.clientGone, 10000);
        // The session has no user, so the mail follows the hello directly.
        QCOMPARE(server.received, Ehlo + Mail);
    } else {
        // The wait above ended with one of the two signals, so an empty sent means that failed has
        // an entry and first() below is valid.
        QVERIFY(sent.isEmpty());
        QVERIFY2(failed.first().first().toString().startsWith(
                     QStringLiteral("証明書を確認できませんでした。")),
            qPrintable(failed.first().first().toString()));
    }
}

// SSL/TLS chosen for a server that greets in plain text (STARTTLS on 587): the box names the
// failed handshake and points to STARTTLS, not only that the server closed the connection.
void SmtpClientTest::tlsToAServerThatGreetsInPlainText()
{
    // setTls() is not called, so the greeting goes out as text where the client expects a
    // handshake.
    SmtpScriptedServer server({S::say("220 mail.example ESMTP\r\n"), S::await()});
    FakeHost host;
    SmtpClient client(host);
    QSignalSpy failed(&client, &SmtpClient::Failed);
    QSignalSpy sent(&client, &SmtpClient::Sent);
    client.send({QStringLiteral("127.0.0.1"), server.port(), true}, envelope(),
        session(SmtpSecurity::Tls, "user", "secret"));
    QVERIFY(failed.wait(10000));
    const QString reason = failed.first().first().toString();
    // Only the beginning and the end of the reason are compared; between them there may be wording
    // of the TLS library.
    QVERIFY2(reason.startsWith(
                 QStringLiteral("サーバ 127.0.0.1 との暗号化（SSL/TLS）を始められませんでした。\r\n"
                                "暗号化（TLS）の接続を確立できませんでした。\n")),
        qPrintable(reason));
    QVERIFY2(reason.endsWith(QStringLiteral("\r\nサーバが暗号化を STARTTLS で始めるなら（ポート "
                                            "587 など）、詳細設定で STARTTLS を選んでください。")),
        qPrintable(reason));
    QTRY_VERIFY_WITH_TIMEOUT(server.clientGone, 10000);
    // The login must not have begun: the password may not appear in what the server read in plain
    // text.
    QVERIFY(!server.received.contains("secret"));
    QVERIFY(sent.isEmpty());
}

void SmtpClientTest::connectionFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("reason");

    // Names under .invalid are reserved and never exist, so the lookup fails on any network. The
    // port plays no part in this row.
    QTest::newRow("host not found")
        << QStringLiteral("mail.example.invalid") << QStringLiteral("ホストが見つかりません。");
    QTest::newRow("connection refused")
        << QStringLiteral("127.0.0.1") << QStringLiteral("接続が拒否されました。");
}

void SmtpClientTest::connectionFailures()
{
    QFETCH(QString, host);
    QFETCH(QString, reason);

    // A port nobody listens on: taken from a server that is closed again at once.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free one. The probe closes at the end of its block, after
        // which a connection to that port is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    FakeHost fakeHost;
    SmtpClient client(fakeHost);
    QSignalSpy sent(&client, &SmtpClient::Sent);
    QSignalSpy failed(&client, &SmtpClient::Failed);

    client.send({host, freePort, true}, envelope());
    // The signal must come after send() has returned, since wait() does not count earlier ones; a
    // caller can therefore rely on getting the failure from the event loop.
    QVERIFY(failed.wait(EndWaitMs));
    QCOMPARE(failed.first().first().toString(), reason);
    QVERIFY(sent.isEmpty());
    QVERIFY(!client.isBusy());
}

void SmtpClientTest::nameGoesThroughHostLookup()
{
    SmtpScriptedServer server(happyScript());
    FakeHost host;
    // The name is known only to the fake host's table. Names under .test are reserved, so the mail
    // can arrive only if the client asks the host for the address.
    host.hostTable.insert(QStringLiteral("smtp.example.test"), {QHostAddress::LocalHost});
    SmtpClient client(host);
    QSignalSpy sent(&client, &SmtpClient::Sent);

    client.send({QStringLiteral("smtp.example.test"), server.port(), true}, envelope());
    QVERIFY(sent.wait(EndWaitMs));
    QTRY_VERIFY(server.clientGone);
    // The looked-up name does not show in the dialogue: the bytes are the same as with an address.
    QCOMPARE(server.received, Everything);
}

// A refusal, then a line without end while the client waits for the answer to its QUIT: the
// refusal is the one report; a second one would show a second box. (Found by fuzz_smtpreply.)
void SmtpClientTest::brokenReplyAfterRefusalReportedOnce()
{
    // The first line holds a lone CR, which does not end it: the reply is 2-f, CR, b. The second
    // has 2 + 1100 + 3 = 1105 bytes, over the limit of 1000, and comes in the same write, so it is
    // already there when the client waits for the answer to QUIT.
    const QByteArray said = "2-f\rb\r\n2\r" + QByteArray(1100, 'x') + "rtc\r\n";
    SmtpScriptedServer server({SmtpScriptedServer::say(said)});
    FakeHost host;
    SmtpClient client(host);
    QSignalSpy failed(&client, &SmtpClient::Failed);
    QSignalSpy sent(&client, &SmtpClient::Sent);
    client.send({QStringLiteral("127.0.0.1"), server.port(), true}, envelope());
    QVERIFY(failed.wait(EndWaitMs));
    // takeFirst() empties the spy, so that whatever is counted from here on would be a second
    // report.
    QCOMPARE(failed.takeFirst().at(0).toString(), QStringLiteral("2-f\rb"));
    QTRY_VERIFY(server.clientGone);
    // The server has already seen the client leave; the further 300 ms give a late second failure
    // time to show itself.
    QVERIFY(!failed.wait(300));
    QCOMPARE(sent.size(), 0);
}

QTEST_GUILESS_MAIN(SmtpClientTest)
#include "tst_smtpclient.moc"
