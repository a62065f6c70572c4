#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// A loopback port nobody listens on, below the range the system hands out to connecting sockets,
// so that no client of another test takes it before a server binds it; 0 when none was found.
quint16 freeLoopbackPort();

// A server of another make (a mail server, a daemon) that a test starts on loopback: on a free
// port, tied to the test so that it goes with it even when the test dies, stopped at the end.
class PeerServer
{
public:
    PeerServer();
    ~PeerServer();
    PeerServer(const PeerServer &) = delete;
    PeerServer &operator=(const PeerServer &) = delete;

    // Starts program with the arguments made for a free port and waits until the server there
    // greets with a line holding marker (another listener does not count). Another program may
    // bind the port between the probe and the start; the server then exits and another port is
    // tried. False when five tries failed.
    bool start(const QString &program, const std::function<QStringList(quint16 port)> &arguments,
        const QByteArray &marker);
    void stop();

    quint16 port() const { return m_port; }
    // For the environment and the channels, before start().
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A mail as Python's email package reads it, with the fields of tests/net/smtp_store_handler.py
// (subject, from, body, header_names, defects, ...): raw is the message as a server keeps it, or
// the file named is the record that handler stored. Empty when it could not be read.
QJsonObject parsedMail(const QByteArray &raw);
QJsonObject storedMail(const QString &path);
