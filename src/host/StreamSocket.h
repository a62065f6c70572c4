#pragma once

#include "host/platform/ResetWatch.h"
#include <QByteArray>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

class HostServices;
class QTcpSocket;

// An event-driven TCP client for the network dialogs. Connect starts connecting and returns at
// once; the outcome arrives as Connected or Error. A name with several addresses is tried address
// by address, in the resolver's order, until one takes the connection. Bytes cross it as they
// are: the protocols decode them with a stateful decoder, so a character split across two
// arrivals stays whole.
class StreamSocket : public QObject
{
    Q_OBJECT
public:
    explicit StreamSocket(HostServices &host, QObject *parent = nullptr);
    ~StreamSocket() override;

    QString RemoteHost;
    int RemotePort = 0;
    int LocalPort = 0;
    bool useTls = false; // HTTPS: certificates checked against the system's trust store
    // Authorities trusted besides the system's, by this socket only (a test's own certificate).
    QList<QSslCertificate> extraCaCertificates;
    // A protocol that turns TLS on in the middle of the dialogue (SMTP STARTTLS): the connection
    // starts plain, StartTls begins the handshake, Encrypted reports it done.
    bool tlsOnRequest = false;
    // The most received bytes held for GetData (0: no limit). Beyond it the socket stops reading
    // until some are taken, and TCP holds the peer back.
    qint64 readBufferSize = 0;

    void Connect();
    void SendData(const QByteArray &bytes);
    void StartTls(); // with tlsOnRequest, once connected; certificates checked as with useTls
    QByteArray GetData(); // everything received and not yet taken
    QByteArray GetData(qint64 maxLength); // at most maxLength bytes of it
    bool canReadLine() const;
    QByteArray readLine(qint64 maxLength = 0); // one line with its end, or up to maxLength bytes
    qint64 bytesAvailable() const;
    void Close(); // closes and forgets the connection; emits nothing
    void abort();
    bool isOpen() const;
    // Whether the connection that last emitted Closed was reset by the peer (or dropped by the
    // system) rather than closed in order. Only where the platform tells it; else always false.
    bool peerReset() const { return m_peerReset; }

Q_SIGNALS:
    void Connected();
    void DataArrival(qint64 bytesTotal);
    void Encrypted(); // the handshake StartTls began has succeeded
    void Closed(); // the peer closed the connection, or reset it (see peerReset)
    void Error(const QString &reason); // lookup, connection or transfer failure, in Japanese

private:
    void connectToAddress(const QList<QHostAddress> &addresses, const QString &error);
    void connectToNextAddress();
    void socketConnected();
    void socketStateChanged();
    void socketError();
    void dropSocket();

    HostServices &m_host;
    QTcpSocket *m_socket = nullptr;
    quint64 m_attempt = 0;

    QList<QHostAddress> m_addresses; // those of the name being connected to
    qsizetype m_nextAddress = 0;
    bool m_connected = false; // the connection is made; failures from now on are not retried
    // The reason to show when no address takes the connection: the most telling one seen.
    QString m_connectError;
    bool m_connectErrorIsUnreachable = false;

    ResetWatch m_watch; // of the connection made, until Qt has closed it

    bool m_peerReset = false;
};

// A socket error in words the user reads.
QString socketErrorText(int socketError, const QString &fallback);
