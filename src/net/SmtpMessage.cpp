/*
 * Turns one plain-text mail into the bytes an SMTP dialogue needs. makeEnvelope flattens the
 * addresses, takes the HELO domain from the sender, makes a Message-ID and hands the untouched
 * mail to buildMessage, which writes the header and the encoded body. dataPayload is a separate
 * last step on the finished message. The functions share no state.
 */
#include "net/SmtpMessage.h"

#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace {

// RFC 2047 allows 75 characters per encoded word; 42 bytes of UTF-8 make 56 characters of base64
// with no padding, which keeps "Subject: " and one word within 78 characters.
constexpr qsizetype MaxWordBytes = 42;
// A multiple of 4, so each full line holds whole base64 groups (57 bytes).
constexpr qsizetype Base64LineLength = 76;

QByteArray crlfLines(QStringView text)
{
    QString normalised = text.toString();
    // CR LF has to shrink first: if lone CRs were replaced before it, each CR LF would become two
    // line breaks. "a\r\nb\rc" passes through "a\nb\nc" and ends as "a\r\nb\r\nc".
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    normalised.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return normalised.toUtf8();
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    // 100 bytes encode to 136 characters, cut into lines of 76 and 60. Empty input yields no line.
    for (qsizetype at = 0; at < encoded.size(); at += Base64LineLength)
        lines += encoded.mid(at, Base64LineLength) + "\r\n";
    return lines;
}

// A line break pasted into an address box must not start a command or a header line of its own;
// as a space it makes an address the server refuses, which the user then sees.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool isDomainName(const QString &domain)
{
    if (domain.isEmpty())
        return false;
    for (QChar c : domain) {
        // isLetterOrNumber also accepts letters outside ASCII, hence the extra bound. The space
        // that oneLine leaves for a line break fails here too.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return false;
    }
    return true;
}

} // namespace

bool isAsciiAddress(QStringView address)
{
    return std::all_of(address.begin(), address.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString heloDomain(const QString &sender)
{
    const qsizetype at = sender.indexOf(u'@');
    return at < 0 ? QString() : sender.mid(at + 1);
}

QByteArray rfc5322Date(const QDateTime &when)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = when.date();
    const QTime time = when.time();
    // Minutes, with the sign split off so that the division and remainder below stay positive:
    // -210 prints as "-0330".
    const int offset = when.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    // Days and months count from 1, the arrays from 0. The date must be valid, because an invalid
    // one reports day 0.
    return QByteArray(days[date.dayOfWeek() - 1]) + ", " + QByteArray::number(date.day()) + ' '
        + months[date.month() - 1] + ' ' + QByteArray::number(date.year()) + ' '
        + QString::asprintf("%02d:%02d:%02d %c%02d%02d", time.hour(), time.minute(), time.second(),
            offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60)
              .toLatin1();
}

QByteArray encodeHeaderText(QStringView text)
{
    QList<QByteArray> words;
    QByteArray word;
    for (qsizetype i = 0; i < text.size();) {
        // One character: a surrogate pair stays together.
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        const QByteArray character = text.mid(i, length).toUtf8();
        // A word is closed before the character that would overflow it: 14 kana of 3 bytes fill
        // the 42 exactly, and the 15th opens the next word.
        if (!word.isEmpty() && word.size() + character.size() > MaxWordBytes) {
            words << word;
            word.clear();
        }
        word += character;
        i += length;
    }
    // The last word is still open here. Empty text has none, and the result is empty.
    if (!word.isEmpty())
        words << word;

    QByteArray encoded;
    for (const QByteArray &bytes : words) {
        if (!encoded.isEmpty())
            encoded
                += "\r\n "; // folding: the space between two encoded words is not part of the text
        encoded += "=?UTF-8?B?" + bytes.toBase64() + "?=";
    }
    return encoded;
}

QByteArray buildMessage(const SmtpMail &mail, const QDateTime &date, const QByteArray &messageId)
{
    QByteArray message;
    message += "Date: " + rfc5322Date(date) + "\r\n";
    // The mail arrives as typed, so the addresses are flattened here as well as in the envelope.
    // The subject needs no such step, since its line breaks vanish inside the base64.
    message += "From: " + oneLine(mail.sender).toUtf8() + "\r\n";
    message += "To: " + oneLine(mail.recipient).toUtf8() + "\r\n";
    message += "Subject: " + encodeHeaderText(mail.subject) + "\r\n";
    message += "Message-ID: " + messageId + "\r\n";
    message += "X-Mailer: Velmora 1.2.1\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "\r\n";
    message += base64Lines(crlfLines(mail.body));
    return message;
}

SmtpEnvelope makeEnvelope(const SmtpMail &mail)
{
    SmtpEnvelope envelope;
    envelope.heloDomain = oneLine(heloDomain(mail.sender));
    envelope.sender = oneLine(mail.sender);
    envelope.recipient = oneLine(mail.recipient);
    // The domain goes between the angle brackets of the Message-ID, so an empty or odd one gives
    // way to "localhost". What passes is ASCII, and toLatin1 loses nothing.
    const QString idDomain
        = isDomainName(envelope.heloDomain) ? envelope.heloDomain : QStringLiteral("localhost");
    const QByteArray messageId = '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@'
        + idDomain.toLatin1() + '>';
    envelope.message = buildMessage(mail, QDateTime::currentDateTime(), messageId);
    return envelope;
}

QByteArray dataPayload(QByteArrayView message)
{
    QByteArray payload;
    payload.reserve(message.size() + 8);
    // True at the start, so that a dot as the very first byte is doubled too.
    bool lineStart = true;
    for (const char c : message) {
        if (lineStart && c == '.')
            payload += '.';
        payload += c;
        lineStart = c == '\n';
    }
    // The end mark counts only on a line of its own: "a" becomes "a\r\n.\r\n", while an empty
    // message is just ".\r\n".
    if (!payload.isEmpty() && !payload.endsWith("\r\n"))
        payload += "\r\n";
    payload += ".\r\n";
    return payload;
}
