/*
 * Plays a server whose every reply byte the test supplies. The newest kept connection is the one
 * that sending, closing and resetting act on; its incoming bytes gather in m_request, and the
 * blank line that ends the request head emits requestReceived.
 */
#include "support/HttpScriptedServer.h"

#include <QSignalSpy>

#include <sys/socket.h>

HttpScriptedServer::HttpScriptedServer(const QHostAddress &address)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpScriptedServer::server_NewConnection);
    // Port 0 lets the system pick a free port, so servers do not collide.
    m_server.listen(address, 0);
}

void HttpScriptedServer::server_NewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        if (closeAtOnce) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        if (m_client)
            m_client->deleteLater();
        m_client = socket;
        m_request.clear();
        connect(socket, &QTcpSocket::readyRead, this, &HttpScriptedServer::client_ReadyRead);
    }
}

void HttpScriptedServer::client_ReadyRead()
{
    // The whole buffer is searched because the blank line may arrive split, say "\r\n\r" and then
    // "\n"; comparing before and after keeps body bytes from signalling again.
    const bool hadHead = m_request.contains("\r\n\r\n");
    m_request += m_client->readAll();
    if (!hadHead && m_request.contains("\r\n\r\n"))
        Q_EMIT requestReceived();
}

bool HttpScriptedServer::waitForRequest(int timeoutMs)
{
    // A head that has already arrived will not signal again, so waiting for it would time out.
    if (m_client && m_request.contains("\r\n\r\n"))
        return true;
    QSignalSpy received(this, &HttpScriptedServer::requestReceived);
    return received.wait(timeoutMs);
}

void HttpScriptedServer::send(const QByteArray &bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void HttpScriptedServer::closeConnection()
{
    if (m_client) {
        m_client->disconnectFromHost();
        m_client = nullptr;
    }
}

void HttpScriptedServer::resetConnection()
{
    if (m_client) {
        // Closed with a linger time of 0, a socket sends RST instead of FIN.
        const linger hard {1, 0};
        ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
}
