#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The login of an SMTP session (AUTH PLAIN, LOGIN or CRAM-MD5): picks the mechanism from what the
// server offers and answers each of its challenges. It sends nothing itself: the client sends the
// lines it gives and hands it each reply, so the exchange is tested without a server.
class SmtpAuth
{
public:
    // What to do next: send line (and hand over the reply), go on with the mail, or stop with
    // reason (wrongPassword: the server refused the name or password, 535).
    struct Next
    {
        enum class Kind { Send, LoggedIn, Refused };
        Kind kind = Kind::Refused;
        QByteArray line; // with its CR LF
        QString reason;
        bool wrongPassword = false;
    };

    // host names the server in the reasons; encrypted: TLS is on, which lets the password go
    // before the challenge-response mechanism.
    SmtpAuth(const QString &host, const QString &user, const QString &password, bool encrypted);

    // From the EHLO reply's extension lines, in capitals ("AUTH PLAIN LOGIN", or the "AUTH=..." of
    // servers older than the standard): the first line of the login.
    Next start(const QStringList &capabilities);
    // The server's reply (its code and whole text) to the last line sent.
    Next reply(int code, const QString &text);

    const QByteArray &mechanism() const { return m_mechanism; }

private:
    Next send(const QByteArray &line, bool last);
    Next refused(const QString &reason, bool wrongPassword = false) const;

    QString m_host;
    QString m_user;
    QString m_password;
    bool m_encrypted;
    QByteArray m_mechanism; // the one under way
    int m_sent = 0; // lines sent: the name for LOGIN after the first
    bool m_lastSent = false; // what is sent now ends the login: the reply says yes or no
};
