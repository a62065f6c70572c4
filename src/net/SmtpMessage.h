#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

// One plain-text mail as the dialog's boxes hold it.
struct SmtpMail
{
    QString sender;
    QString recipient;
    QString subject;
    QString body; // line breaks of any kind: CR LF, LF or a lone CR
};

// What the client says to the server: the envelope and the message to send after DATA.
struct SmtpEnvelope
{
    QString heloDomain;
    QString sender;
    QString recipient;
    QByteArray message; // header, blank line and body, with CR LF line ends, not yet dot-stuffed
};

// Whether an address can go into the envelope and the headers as typed: without the SMTPUTF8
// extension a server takes ASCII only, and the HELO domain comes from the sender's address.
bool isAsciiAddress(QStringView address);

// The part of the sender after its first "@" (empty when there is none or nothing follows it).
QString heloDomain(const QString &sender);

// "Sun, 20 Dec 2026 14:02:01 +0900": the date in English whatever the locale.
QByteArray rfc5322Date(const QDateTime &when);

// The text as RFC 2047 encoded words in UTF-8 and base64, folded onto continuation lines. Words
// are cut between characters, never inside one, so each word decodes on its own.
QByteArray encodeHeaderText(QStringView text);

// The message: Date, From, To, Subject, Message-ID, X-Mailer and the MIME headers, a blank line,
// then the body in UTF-8 and base64, so that every character survives and no line of the text can
// be taken for a header or for the end of the data.
QByteArray buildMessage(const SmtpMail &mail, const QDateTime &date, const QByteArray &messageId);

// The envelope and message for mail, dated now, with a fresh Message-ID.
SmtpEnvelope makeEnvelope(const SmtpMail &mail);

// The message as it goes after DATA: a "." that starts a line is doubled, and the data ends with
// CR LF "." CR LF.
QByteArray dataPayload(QByteArrayView message);
