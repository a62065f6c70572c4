#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A web server a test scripts by hand on loopback: it takes connections, records what each one
// sent, and answers only what the test tells it to, when it tells it to.
class HttpScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpScriptedServer(const QHostAddress &address = QHostAddress::LocalHost);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    // When set, each connection is closed as soon as it is accepted.
    bool closeAtOnce = false;

    // The latest connection, and the bytes it sent.
    QTcpSocket *client() const { return m_client; }
    QByteArray request() const { return m_request; }
    // Waits until the latest connection has sent a whole request head.
    bool waitForRequest(int timeoutMs = 5000);

    void send(const QByteArray &bytes);
    void closeConnection();
    // Drops the latest connection with a reset (RST) instead of an orderly close (FIN).
    void resetConnection();

Q_SIGNALS:
    void requestReceived();

private:
    void server_NewConnection();
    void client_ReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_request;
    int m_connections = 0;
};
