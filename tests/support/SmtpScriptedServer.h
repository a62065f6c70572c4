#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// A peer on 127.0.0.1 (port 0) that plays a script to the first client that connects and records
// every byte the client sends, for exact wire checks and awkward timing: replies cut mid-line, two
// replies in one write, silence, trickling, hanging up.
class SmtpScriptedServer : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        enum Kind { Say, Await, Pause, HangUp, StartTls } kind;
        QByteArray bytes; // Say: what to write; Await: what the client's bytes must come to
        int milliseconds = 0; // Pause
    };
    static Step say(const QByteArray &bytes) { return {Step::Say, bytes}; }
    // Waits until the client's unread bytes hold until (by default the end of one line).
    static Step await(const QByteArray &until = "\r\n") { return {Step::Await, until}; }
    static Step pause(int milliseconds) { return {Step::Pause, {}, milliseconds}; }
    static Step hangUp() { return {Step::HangUp, {}, 0}; }
    // The server's side of a TLS handshake (after its "220" to STARTTLS); the script goes on once
    // the connection is encrypted. Needs setTls.
    static Step startTls() { return {Step::StartTls, {}, 0}; }
    // The bytes one at a time, milliseconds apart.
    static QList<Step> trickle(const QByteArray &bytes, int milliseconds);

    explicit SmtpScriptedServer(const QList<Step> &script, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }

    // The certificate and key for startTls; with fromStart the handshake comes first of all, as
    // on port 465.
    void setTls(const QSslCertificate &certificate, const QSslKey &key, bool fromStart = false);
    QString tlsError; // why a handshake failed, if one did

    QByteArray received; // everything the client sent
    bool clientGone = false; // the client closed or dropped the connection

private:
    void acceptClient();
    void play();

    class Listener : public QTcpServer
    {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void startHandshake();

    Listener m_server;
    QSslSocket *m_client = nullptr;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_tlsFromStart = false;
    QList<Step> m_script;
    qsizetype m_next = 0;
    qsizetype m_consumed = 0;
    bool m_pausing = false;
};
