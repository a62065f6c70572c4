// The SMTP login without a server: the mechanism chosen from what the server offers, the lines of
// each mechanism (CRAM-MD5 against the published example), and how a refusal ends it.
#include "net/SmtpAuth.h"

#include <QtTest>

using Kind = SmtpAuth::Next::Kind;

// Each row of exchange_data is one login, played by exchange against a fresh SmtpAuth. No socket
// or event loop is involved: the replies are handed in as text and the lines come back as values.
class SmtpAuthTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exchange_data();
    void exchange();
};

namespace {

// The form of a client line after AUTH: "tim" becomes "dGlt" and CRLF.
QByteArray base64Line(const QByteArray &text)
{
    return text.toBase64() + "\r\n";
}

// A server's 334 line as SmtpAuth gets it, without the line end.
QString challenge(const QByteArray &text)
{
    return QStringLiteral("334 ") + QString::fromLatin1(text.toBase64());
}

} // namespace

void SmtpAuthTest::exchange_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("offered"); // the EHLO extension line
    QTest::addColumn<QByteArray>("first"); // the first line sent, empty: refused at once
    // Each reply of the server and the line sent on it ("" once logged in, "refused" when refused).
    QTest::addColumn<QStringList>("replies");
    // Runs parallel to replies: answers[i] is what replies[i] must lead to, so both lists need the
    // same length.
    QTest::addColumn<QList<QByteArray>>("answers");
    // Compared only in rows where a reply is refused.
    QTest::addColumn<bool>("wrongPassword");

    const QByteArray cram = "<1896.697170952@postoffice.reston.mci.net>";
    // CRAM-MD5 is taken although it is listed last, because the connection is not encrypted. Its
    // answer is the user name, a space and the HMAC-MD5 of the whole challenge, brackets included,
    // in hex.
    QTest::newRow("CRAM-MD5 first without TLS")
        << false << "AUTH PLAIN LOGIN CRAM-MD5" << QByteArray("AUTH CRAM-MD5\r\n")
        << QStringList {challenge(cram), "235 ok"}
        << QList<QByteArray> {base64Line("tim b913a602c7eda7a495b4e6e7334d3890"), ""} << false;
    // The length is given because the text starts with a NUL, where a plain C string would end: 1
    // + 3 + 1 + 16 = 21 bytes.
    QTest::newRow("PLAIN first inside TLS, older AUTH=")
        << true << "AUTH=LOGIN PLAIN"
        << QByteArray("AUTH PLAIN " + QByteArray("\0tim\0tanstaaftanstaaf", 21).toBase64() + "\r\n")
        << QStringList {"235 ok"} << QList<QByteArray> {""} << false;
    QTest::newRow("LOGIN: the name, then the password")
        << true << "AUTH LOGIN" << QByteArray("AUTH LOGIN\r\n")
        << QStringList {challenge("Username:"), challenge("Password:"), "235 ok"}
        << QList<QByteArray> {base64Line("tim"), base64Line("tanstaaftanstaaf"), ""} << false;
    QTest::newRow("wrong password")
        << true << "AUTH LOGIN" << QByteArray("AUTH LOGIN\r\n")
        << QStringList {challenge("Username:"), challenge("Password:"), "535 no"}
        << QList<QByteArray> {base64Line("tim"), base64Line("tanstaaftanstaaf"), "refused"} << true;
    // The 235 comes before the name and the password were asked for. It does not count as a login,
    // and not as a wrong password either.
    QTest::newRow("success before the login ended")
        << true << "AUTH LOGIN" << QByteArray("AUTH LOGIN\r\n") << QStringList {"235 ok"}
        << QList<QByteArray> {"refused"} << false;
    // CRAM-MD5 has a single answer, so a second 334 ends the login instead of being answered.
    QTest::newRow("a challenge after the last line")
        << false << "AUTH CRAM-MD5" << QByteArray("AUTH CRAM-MD5\r\n")
        << QStringList {challenge(cram), challenge("more?")}
        << QList<QByteArray> {base64Line("tim b913a602c7eda7a495b4e6e7334d3890"), "refused"}
        << false;
    QTest::newRow("no login offered")
        << true << "SIZE 1000" << QByteArray() << QStringList() << QList<QByteArray>() << false;
    QTest::newRow("only mechanisms we do not speak")
        << true << "AUTH GSSAPI NTLM" << QByteArray() << QStringList() << QList<QByteArray>()
        << false;
}

void SmtpAuthTest::exchange()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, offered);
    QFETCH(QByteArray, first);
    QFETCH(QStringList, replies);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, wrongPassword);
    // The name and password are the same for every row; the expected lines in the table are built
    // from them.
    SmtpAuth auth(QStringLiteral("mail.example.jp"), QStringLiteral("tim"),
        QStringLiteral("tanstaaftanstaaf"), encrypted);
    // The offer stands second, so start() has to look through the extensions instead of taking the
    // first.
    SmtpAuth::Next next = auth.start({QStringLiteral("PIPELINING"), offered});
    // No first line in the row means that start() itself must refuse, with a reason naming the
    // server; no reply is played.
    if (first.isEmpty()) {
        QCOMPARE(next.kind, Kind::Refused);
        QVERIFY(next.reason.contains(QStringLiteral("mail.example.jp")));
        // Where AUTH was offered, the reason must also list the mechanisms; the SIZE row has none
        // to list.
        if (offered.startsWith(u"AUTH"))
            QVERIFY2(next.reason.contains(QStringLiteral("GSSAPI NTLM")), qPrintable(next.reason));
        return;
    }
    QCOMPARE(next.kind, Kind::Send);
    QCOMPARE(next.line, first);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        // The code is the first three characters: "535 no" gives 535.
        next = auth.reply(replies[i].left(3).toInt(), replies[i]);
        if (answers[i] == "refused") {
            QCOMPARE(next.kind, Kind::Refused);
            QCOMPARE(next.wrongPassword, wrongPassword);
            // The server's own words must close the reason, so that the user sees them.
            QVERIFY(next.reason.endsWith(replies[i]));
        } else if (answers[i].isEmpty()) {
            QCOMPARE(next.kind, Kind::LoggedIn);
        } else {
            QCOMPARE(next.kind, Kind::Send);
            QCOMPARE(next.line, answers[i]);
        }
    }
}

QTEST_GUILESS_MAIN(SmtpAuthTest)
#include "tst_smtpauth.moc"
