// The mail as it goes on the wire: headers, encoded subject, base64 body, dot-stuffing, and the
// server box's "host[:port]".

#include "net/SmtpMessage.h"
#include "net/SmtpServerAddress.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>
#include <QTimeZone>

namespace {

// Decodes a header value made of RFC 2047 words, checking that each one stands on its own.
QString decodeWords(const QByteArray &value, QString *problem)
{
    // One line must be one complete word, so raw text, a second word on the same line or a stray
    // blank all fail to match. The payload may be empty.
    static const QRegularExpression word(QStringLiteral("^=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=$"));
    QString text;
    const QList<QByteArray> lines = value.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Every line but the last should end in CRLF. Splitting at LF leaves the CR behind, and it
        // is cut off before the word is measured. A later problem overwrites an earlier one;
        // callers only need to see that the string is no longer empty.
        QByteArray line = lines[i];
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                *problem = QStringLiteral("bare LF");
            line.chop(1);
        }
        if (i > 0) {
            if (!line.startsWith(' '))
                *problem = QStringLiteral("continuation line without a space");
            line.remove(0, 1);
        }
        // The limit counts the whole word. The frame "=?UTF-8?B?" and "?=" takes 12 characters,
        // which leaves 63, so at most 60 of base64 or 45 bytes of text.
        if (line.size() > 75)
            *problem = QStringLiteral("encoded word longer than 75");
        const auto match = word.match(QString::fromLatin1(line));
        if (!match.hasMatch()) {
            *problem = QStringLiteral("not an encoded word: ") + QString::fromLatin1(line);
            continue;
        }
        // A fresh decoder for each word carries no half character over from the word before. If a
        // character is cut, the next word starts with a continuation byte, which is an error
        // there. The error flag is read only after the conversion has run.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text += utf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
        if (utf8.hasError())
            *problem = QStringLiteral("a word cut inside a character");
    }
    return text;
}

// Header and body of a built message, split at the blank line.
struct Parts
{
    QList<QByteArray> headerLines;
    QByteArray body;
};

Parts split(const QByteArray &message)
{
    // The first blank line ends the headers; later ones belong to the body. The CRLF of the last
    // header is part of the separator, so that header comes out without the CR that the others
    // keep.
    const qsizetype blank = message.indexOf("\r\n\r\n");
    return {message.left(blank).split('\n'), message.mid(blank + 4)};
}

} // namespace

// Qt Test runs the private slots in order. A slot with a partner ending in _data runs once for
// each row the partner adds, and QFETCH reads the columns by name and type.
class SmtpMessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerText_data();
    void headerText();
    void headerLayout();
    void body_data();
    void body();
    void date_data();
    void date();
    void envelope();
    void dotStuffing_data();
    void dotStuffing();
    void helo_data();
    void helo();
    void serverBox_data();
    void serverBox();
};

void SmtpMessageTest::headerText_data()
{
    QTest::addColumn<QString>("text");

    // Plain ASCII has to be encoded too, since decodeWords accepts nothing but encoded words.
    QTest::newRow("ASCII") << QStringLiteral("Hello, world");
    QTest::newRow("Japanese") << QStringLiteral("会議の資料について");
    QTest::newRow("circled digit and 髙") << QStringLiteral("①髙橋さんへ");
    QTest::newRow("long Japanese, several words") << QStringLiteral(
        "日本語の件名がとても長い場合には複数の符号化語に分けて折り返されることを確かめます①②③髙");
    // 1 + 3k bytes: the word boundary falls where a three-byte character would be cut.
    QTest::newRow("boundary inside a character") << QStringLiteral("a") + QString(30, u'あ');
    // Each emoji is two UTF-16 units and four UTF-8 bytes. A word must not end between the two
    // units either, because half a pair has no valid UTF-8 form.
    QTest::newRow("surrogate pairs")
        << QStringLiteral("ab") + QString::fromUtf8("😀").repeated(25) + QStringLiteral("c");
    // Sent as typed, this would reach the reader as "x raw", so it must be encoded once more.
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?UTF-8?B?eA==?= raw");
    // Blanks at the ends and in pairs survive because they travel inside the base64. decodeWords
    // drops just the one blank that marks a continuation line.
    QTest::newRow("spaces kept") << QStringLiteral("  two  spaces  ");
}

void SmtpMessageTest::headerText()
{
    QFETCH(QString, text);
    const QByteArray encoded = encodeHeaderText(text);
    QString problem;
    QCOMPARE(decodeWords(encoded, &problem), text);
    QCOMPARE(problem, QString());
    // The header name shares the first line. "Subject: " takes 9 of the 78 characters, so the
    // first word has 69 left: 56 of base64 after its frame, or 42 bytes of text, fewer than a
    // later word can hold.
    const QList<QByteArray> lines = ("Subject: " + encoded).split('\n');
    for (const QByteArray &line : lines)
        QVERIFY2(line.size() <= 79, line.constData()); // 78 and the CR
}

void SmtpMessageTest::headerLayout()
{
    const SmtpMail mail {QStringLiteral("taro@example.jp"), QStringLiteral("hanako@example.org"),
        QString(), QStringLiteral("x")};
    // Date, zone and id are passed in, so the result is the same on every run and can be compared
    // whole.
    const QDateTime date(QDate(2026, 12, 20), QTime(14, 2, 1), QTimeZone(9 * 3600));
    const Parts parts = split(buildMessage(mail, date, "<id.1@example.jp>"));
    // The comparison is exact, order included. An empty subject still gives its header, with the
    // blank after the colon. The X-Mailer text is literal, so a change to it in buildMessage needs
    // the same change here.
    const QList<QByteArray> expected = {"Date: Sun, 20 Dec 2026 14:02:01 +0900\r",
        "From: taro@example.jp\r", "To: hanako@example.org\r", "Subject: \r",
        "Message-ID: <id.1@example.jp>\r", "X-Mailer: Velmora 1.2.1\r", "MIME-Version: 1.0\r",
        "Content-Type: text/plain; charset=UTF-8\r", "Content-Transfer-Encoding: base64"};
    QCOMPARE(parts.headerLines, expected);
    QCOMPARE(parts.body, QByteArray("eA==\r\n"));
}

void SmtpMessageTest::body_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // what the reader decodes

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two lines, LF") << QStringLiteral("one\ntwo") << QStringLiteral("one\r\ntwo");
    // CRLF counts as one break, a lone LF or CR also as one, and two LFs in a row stay two breaks.
    QTest::newRow("every kind of break")
        << QStringLiteral("a\r\nb\nc\rd\n\ne") << QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne");
    QTest::newRow("header-like first line, lone dot, dotted lines") << QStringLiteral(
        "Note: x\n.\n.hidden\n..\nend.") << QStringLiteral("Note: x\r\n.\r\n.hidden\r\n..\r\nend.");
    QTest::newRow("Japanese, ①, 髙, no-break space, emoji") << QStringLiteral(
        "髙橋さん①\u00a0様\n😀おわり") << QStringLiteral("髙橋さん①\u00a0様\r\n😀おわり");
    // 9000 bytes of UTF-8 become 12000 characters of base64, which need at least 158 lines of 76.
    QTest::newRow("long body") << QString(3000, u'本') << QString(3000, u'本');
}

void SmtpMessageTest::body()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    const SmtpMail mail {QStringLiteral("a@b"), QStringLiteral("c@d"), QStringLiteral("s"), typed};
    const Parts parts = split(buildMessage(mail, QDateTime::currentDateTime(), "<x@b>"));

    QByteArray base64;
    for (const QByteArray &line : parts.body.split('\n')) {
        // The piece after the final CRLF is empty, and so is the only piece of an empty body.
        if (line.isEmpty())
            continue;
        QVERIFY(line.endsWith('\r'));
        // 76 characters of base64 and the CR.
        QVERIFY(line.size() <= 77);
        base64 += line.chopped(1);
    }
    QVERIFY(parts.body.isEmpty() || parts.body.endsWith("\r\n"));
    // The lines are joined before decoding, so unlike a header word a body line may end inside a
    // character.
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(base64)), sent);
}

void SmtpMessageTest::date_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("east of UTC") << QDateTime(QDate(2026, 12, 20), QTime(14, 2, 1),
        QTimeZone(32400)) << QByteArray("Sun, 20 Dec 2026 14:02:01 +0900");
    QTest::newRow("UTC, one-digit day") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 9),
        QTimeZone::utc()) << QByteArray("Fri, 1 Jan 2027 00:00:09 +0000");
    // The offset is -12600 seconds, or 210 minutes west: 3 hours and 30 minutes under a single
    // minus sign.
    QTest::newRow("west of UTC, half hour") << QDateTime(QDate(2026, 7, 6), QTime(23, 59, 59),
        QTimeZone(-(3 * 3600 + 1800))) << QByteArray("Mon, 6 Jul 2026 23:59:59 -0330");
}

void SmtpMessageTest::date()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, text);
    QCOMPARE(rfc5322Date(when), text);
}

void SmtpMessageTest::envelope()
{
    const SmtpEnvelope ordinary = makeEnvelope(
        {QStringLiteral("taro@mail.example.jp"), QStringLiteral("b@c"), QString(), QString()});
    QCOMPARE(ordinary.heloDomain, QStringLiteral("mail.example.jp"));
    QCOMPARE(ordinary.sender, QStringLiteral("taro@mail.example.jp"));
    QCOMPARE(ordinary.recipient, QStringLiteral("b@c"));
    // makeEnvelope picks date and id itself, so only their form can be checked: 36 hex digits and
    // hyphens, then the sender's domain, on a line of its own.
    static const QRegularExpression id(
        QStringLiteral("\r\nMessage-ID: <[0-9a-f-]{36}@mail\\.example\\.jp>\r\n"));
    QVERIFY(id.match(QString::fromLatin1(ordinary.message)).hasMatch());
    QVERIFY(ordinary.message.startsWith("Date: "));

    // A domain that cannot stand in a Message-ID is not put there.
    const SmtpEnvelope odd
        = makeEnvelope({QStringLiteral("a@例え.jp"), QStringLiteral("b@c"), QString(), QString()});
    // Only the Message-ID falls back to localhost; heloDomain keeps the domain as typed.
    QCOMPARE(odd.heloDomain, QStringLiteral("例え.jp"));
    QVERIFY(odd.message.contains("@localhost>\r\n"));
    // A line break pasted into an address box starts no command and no header of its own.
    const SmtpEnvelope pasted = makeEnvelope({QStringLiteral("a@b.example\r\nRCPT TO:<x@y>"),
        QStringLiteral("c@d\nBcc: e@f"), QString(), QString()});
    // CR and LF each turn into one blank, so the pasted CRLF leaves two and the lone LF in the
    // recipient leaves one.
    QCOMPARE(pasted.heloDomain, QStringLiteral("b.example  RCPT TO:<x@y>"));
    QCOMPARE(pasted.sender, QStringLiteral("a@b.example  RCPT TO:<x@y>"));
    QCOMPARE(pasted.recipient, QStringLiteral("c@d Bcc: e@f"));
    QVERIFY(pasted.message.contains("\r\nFrom: a@b.example  RCPT TO:<x@y>\r\n"));
    QVERIFY(pasted.message.contains("\r\nTo: c@d Bcc: e@f\r\n"));

    // The date counts whole seconds, so for two calls in a row it is the Message-ID that has to
    // differ.
    QVERIFY(makeEnvelope({QStringLiteral("a@b"), {}, {}, {}}).message
        != makeEnvelope({QStringLiteral("a@b"), {}, {}, {}}).message);
}

void SmtpMessageTest::dotStuffing_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
    QTest::newRow("plain") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
    // The missing break is added so that the closing dot gets its own line; a break already there
    // is not doubled.
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n.\r\n");
    // Unstuffed, the lone dot would end the data early and the server would read QUIT as a
    // command.
    QTest::newRow("lone dot line")
        << QByteArray("a\r\n.\r\nQUIT\r\n") << QByteArray("a\r\n..\r\nQUIT\r\n.\r\n");
    // No CRLF comes before the first line, so a search for CRLF and a dot alone would miss this
    // one.
    QTest::newRow("dot first in message") << QByteArray(".x\r\n") << QByteArray("..x\r\n.\r\n");
    // One dot is added whatever the line already starts with, so "..c" becomes "...c".
    QTest::newRow("dots inside lines untouched")
        << QByteArray("a.b\r\n..c\r\nend.\r\n") << QByteArray("a.b\r\n...c\r\nend.\r\n.\r\n");
}

void SmtpMessageTest::dotStuffing()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, payload);
    QCOMPARE(dataPayload(message), payload);
}

void SmtpMessageTest::helo_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("domain");

    QTest::newRow("address") << QStringLiteral("taro@example.jp") << QStringLiteral("example.jp");
    QTest::newRow("after the first @")
        << QStringLiteral("a@b@c.example") << QStringLiteral("b@c.example");
    QTest::newRow("nothing after @") << QStringLiteral("taro@") << QString();
    QTest::newRow("no @") << QStringLiteral("taro") << QString();
}

void SmtpMessageTest::helo()
{
    QFETCH(QString, sender);
    QFETCH(QString, domain);
    QCOMPARE(heloDomain(sender), domain);
}

void SmtpMessageTest::serverBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("name") << QStringLiteral("mail.example.jp") << true
                          << QStringLiteral("mail.example.jp") << 25;
    QTest::newRow("name and port") << QStringLiteral("mail.example.jp:2525") << true
                                   << QStringLiteral("mail.example.jp") << 2525;
    QTest::newRow("IPv4 and port")
        << QStringLiteral("127.0.0.1:587") << true << QStringLiteral("127.0.0.1") << 587;
    QTest::newRow("bracketed IPv6 and port")
        << QStringLiteral("[::1]:2525") << true << QStringLiteral("::1") << 2525;
    QTest::newRow("bracketed IPv6")
        << QStringLiteral("[fe80::1]") << true << QStringLiteral("fe80::1") << 25;
    // Without brackets, several colons mean an address and no port. Cutting at the last colon
    // would give host ":" and port 1.
    QTest::newRow("bare IPv6") << QStringLiteral("::1") << true << QStringLiteral("::1") << 25;
    QTest::newRow("blanks around")
        << QStringLiteral(" host:26 ") << true << QStringLiteral("host") << 26;
    QTest::newRow("highest port") << QStringLiteral("h:65535") << true << QStringLiteral("h")
                                  << 65535;
    // In the invalid rows host and port are only fillers, as serverBox does not compare them.
    QTest::newRow("port 0") << QStringLiteral("h:0") << false << QString() << 0;
    QTest::newRow("port too large") << QStringLiteral("h:65536") << false << QString() << 0;
    QTest::newRow("port not a number") << QStringLiteral("h:smtp") << false << QString() << 0;
    // A colon promises a port, so an empty one does not fall back to 25.
    QTest::newRow("empty port") << QStringLiteral("h:") << false << QString() << 0;
    // A plain integer conversion can accept the plus sign, so converting without an error is not
    // enough to make a port valid.
    QTest::newRow("signed port") << QStringLiteral("h:+25") << false << QString() << 0;
    QTest::newRow("no host") << QStringLiteral(":25") << false << QString() << 0;
    QTest::newRow("unclosed bracket") << QStringLiteral("[::1:25") << false << QString() << 0;
    QTest::newRow("junk after bracket") << QStringLiteral("[::1]25") << false << QString() << 0;
    QTest::newRow("only blanks") << QStringLiteral("   ") << false << QString() << 0;
}

void SmtpMessageTest::serverBox()
{
    QFETCH(QString, box);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    const SmtpServerAddress address = parseSmtpServer(box);
    QCOMPARE(address.valid, valid);
    if (valid) {
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.port), port);
    }
}

// No GUI is needed, so the tests also run without a display. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(SmtpMessageTest)
#include "tst_smtpmessage.moc"
