#pragma once

#include "host/StreamSocket.h"
#include "net/SmtpAuth.h"
#include "net/SmtpMessage.h"
#include "net/SmtpServerAddress.h"
#include "net/WaitRule.h"

#include <QObject>
#include <QStringList>

#include <optional>

class HostServices;

// How the connection is protected: not at all (the dialogue of old), STARTTLS after the first
// EHLO, or TLS from the first byte (the submission port 465).
enum class SmtpSecurity { None, StartTls, Tls };

// What the settings ask of one dialogue beyond the envelope. The default asks nothing, and the
// dialogue is the plain HELO one.
struct SmtpSession
{
    SmtpSecurity security = SmtpSecurity::None;
    QString user; // empty: no AUTH
    QString password;
    bool allowPlainAuth = false; // the user lets the password cross an unprotected connection
};

// The client side of one SMTP dialogue (RFC 5321): wait for the greeting, HELO, MAIL FROM,
// RCPT TO, DATA, the message, QUIT, with the sender's domain as the HELO name. A session that asks
// for security or a login says EHLO instead (HELO when the server does not know it), with the
// machine's own fully qualified name or its address literal, reads the server's extensions from the
// reply, turns TLS on (RFC 3207) and logs in (RFC 4954: PLAIN, LOGIN, CRAM-MD5) before MAIL FROM.
// It sends one command per complete reply and reports the outcome once, after the handler that
// learnt it has returned (so a modal box shown for it never runs inside the socket's own signal):
// Sent when the server has accepted the message (the 250 after the final dot), or Failed with the
// server's whole reply or the reason the connection failed.
//
// Every wait has two limits: an idle timeout, restarted by every byte that arrives, and a deadline
// for the whole wait, so that a server trickling one byte at a time is stopped too.
class SmtpClient : public QObject
{
    Q_OBJECT
public:
    // Longer reply lines (RFC 5321 allows 512 bytes with the line end) end the dialogue.
    static constexpr qsizetype MaxReplyLine = 1000;
    // A multi-line reply (the longest real ones list a server's extensions) ends by this many
    // lines.
    static constexpr qsizetype MaxReplyLines = 100;

    explicit SmtpClient(HostServices &host, QObject *parent = nullptr);

    int idleTimeout = 30000; // ms without a byte from the server
    int deadline = 120000; // ms for each wait as a whole

    // Authorities trusted besides the system's, for this client only (a test's own certificate).
    QList<QSslCertificate> extraCaCertificates;

    // Starts a dialogue; one that is still running is dropped without a report.
    void send(const SmtpServerAddress &server, const SmtpEnvelope &envelope,
        const SmtpSession &session = {});

    // Drops the connection without a report.
    void abort();

    bool isBusy() const { return m_step != Step::Idle && m_step != Step::Quit; }

Q_SIGNALS:
    void Sent();
    void Failed(const QString &reason);
    // The server refused the login (wrong name or password), reported before Failed.
    void AuthRefused();

private:
    // What the client waits for: the greeting, then the reply to each command it sent.
    enum class Step {
        Idle,
        Greeting,
        Helo,
        Ehlo, // the reply to EHLO, before or after TLS
        HeloAfterEhlo, // the server did not know EHLO
        StartTls,
        Handshake,
        Auth, // a reply of the login (SmtpAuth)
        MailFrom,
        RcptTo,
        Data,
        Message,
        Quit
    };

    void socketConnected();
    void socketEncrypted();
    void socketDataArrived();
    void socketClosed();
    void socketFailed(const QString &reason);
    void waitExpired();

    void readReplies();
    void replyComplete(int code, const QString &reply);
    void afterGreeting();
    void afterHello();
    void startAuth();
    void authNext(const SmtpAuth::Next &next);
    void sendMailFrom();
    void readCapabilities(const QString &reply);
    QString ehloName() const;
    void sendCommand(const QString &command, Step next);
    void sendBytes(const QByteArray &bytes, Step next);
    void refuse(const QString &reply);
    void fail(const QString &reason);
    void report(bool sent, const QString &reason);
    void startWaiting();
    void stop();

    StreamSocket m_socket;
    HostServices &m_hostServices;
    WaitRule m_wait;
    Step m_step = Step::Idle;
    quint64 m_dialogue = 0; // counts send and abort calls, so a report still on its way is dropped
    SmtpEnvelope m_envelope;
    SmtpSession m_session;
    QString m_host;
    bool m_encrypted = false; // TLS is on, from the start or after STARTTLS
    QStringList m_capabilities; // the EHLO reply's extension lines, in capitals
    std::optional<SmtpAuth> m_auth; // the login under way
    QStringList m_replyLines; // the lines of a multi-line reply that has not ended yet
};
