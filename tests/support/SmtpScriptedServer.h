#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A peer on 127.0.0.1 (port 0) that plays a script to the first client that connects and records
// every byte the client sends, for exact wire checks and awkward timing: replies cut mid-line, two
// replies in one write, silence, trickling, hanging up.
class SmtpScriptedServer : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        enum Kind { Say, Await, Pause, HangUp } kind;
        QByteArray bytes; // Say: what to write; Await: what the client's bytes must come to
        int milliseconds = 0; // Pause
    };
    static Step say(const QByteArray &bytes) { return {Step::Say, bytes}; }
    // Waits until the client's unread bytes hold until (by default the end of one line).
    static Step await(const QByteArray &until = "\r\n") { return {Step::Await, until}; }
    static Step pause(int milliseconds) { return {Step::Pause, {}, milliseconds}; }
    static Step hangUp() { return {Step::HangUp}; }
    // The bytes one at a time, milliseconds apart.
    static QList<Step> trickle(const QByteArray &bytes, int milliseconds);

    explicit SmtpScriptedServer(const QList<Step> &script, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }

    QByteArray received; // everything the client sent
    bool clientGone = false; // the client closed or dropped the connection

private:
    void acceptClient();
    void play();

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QList<Step> m_script;
    qsizetype m_next = 0;
    qsizetype m_consumed = 0;
    bool m_pausing = false;
};
