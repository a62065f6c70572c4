#pragma once

#include "host/platform/ResetWatch.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

class HostServices;
class QSslSocket;

// An event-driven TCP client for the network dialogs. Connect starts connecting and returns at
// once; the outcome arrives as Connected or Error. Bytes cross it as they are: the protocols
// decode them with a stateful decoder, so a character split across two arrivals stays whole.
//
// A name with several addresses gets one attempt per address, as RFC 8305 has it: the next
// attempt starts AttemptDelayMs after the last one began, or at once when all under way have
// failed, without waiting for an address that drops packets to time out; IPv6 and IPv4 take
// turns. The first attempt to connect wins and the others are dropped. Sockets come from the
// host, so a test can stand in an address that never answers.
class StreamSocket : public QObject
{
    Q_OBJECT
public:
    explicit StreamSocket(HostServices &host, QObject *parent = nullptr);
    ~StreamSocket() override;

    QString RemoteHost;
    int RemotePort = 0;
    int LocalPort = 0;
    // HTTPS: certificates checked against the system's trust store and the authorities the
    // environment names (SSL_CERT_FILE, SSL_CERT_DIR; see HostServices::certificateVariables)
    bool useTls = false;
    // Authorities trusted besides the system's, by this socket only (a test's own certificate).
    QList<QSslCertificate> extraCaCertificates;
    // The most received bytes held for GetData (0: no limit). Beyond it the socket stops reading
    // until some are taken, and TCP holds the peer back.
    qint64 readBufferSize = 0;

    // How long an attempt has before the next address is tried beside it.
    static constexpr int AttemptDelayMs = 250;
    int attemptDelayMs = AttemptDelayMs;

    void Connect();
    // Starts TLS on the connection made (after a proxy has opened a tunnel), checking that the
    // certificate is peerName's; Encrypted or Error follows.
    void startTls(const QString &peerName);
    void SendData(const QByteArray &bytes);
    QByteArray GetData(); // everything received and not yet taken
    QByteArray GetData(qint64 maxLength); // at most maxLength bytes of it
    // The same into bytes, whose memory serves again: a large answer read slice by slice then
    // takes no new buffer (and no fresh pages) for each slice.
    void GetData(QByteArray &bytes, qint64 maxLength);
    bool canReadLine() const;
    QByteArray readLine(qint64 maxLength = 0); // one line with its end, or up to maxLength bytes
    qint64 bytesAvailable() const;
    void Close(); // closes and forgets the connection; emits nothing
    void abort();
    // Whether the connection that last emitted Closed was reset by the peer (or dropped by the
    // system) rather than closed in order. Only where the platform tells it; else always false.
    bool peerReset() const { return m_peerReset; }
    // Whether the last Error was a TLS handshake that failed before any certificate was seen
    // (the peer does not speak TLS there, or no version or cipher is shared).
    bool handshakeFailed() const { return m_handshakeFailed; }
    // This end's address on the connection made (null before it is made).
    QHostAddress localAddress() const;

Q_SIGNALS:
    void Connected(); // with useTls, once the handshake is done
    void Encrypted(); // the handshake that startTls began is done
    void DataArrival(qint64 bytesTotal);
    void Closed(); // the peer closed the connection, or reset it (see peerReset)
    void Error(const QString &reason); // lookup, connection or transfer failure, in Japanese

private:
    void connectToAddresses(const QList<QHostAddress> &addresses, const QString &error);
    void startNextAttempt();
    void attemptConnected(QSslSocket *socket);
    void attemptFailed(QSslSocket *socket);
    void dropAttempts();
    void beginTls(const QString &peerName, bool announceAsConnected);
    void socketStateChanged();
    void socketError();
    void dropSocket();

    HostServices &m_host;
    QSslSocket *m_socket = nullptr; // the connection made (plain until TLS is started)
    quint64 m_attempt = 0; // counts Connect and abort calls, so that a late answer is dropped

    QList<QHostAddress> m_addresses; // those of the name being connected to, in attempt order
    qsizetype m_nextAddress = 0;
    QList<QSslSocket *> m_attempts; // the attempts under way
    QTimer m_nextAttempt;
    // The reason to show when no address takes the connection: the last one seen, unless it is
    // only "unreachable" after a better one.
    QString m_connectError;
    bool m_connectErrorIsUnreachable = false;
    bool m_tlsIsConnect = false; // the handshake under way ends in Connected, not Encrypted

    ResetWatch m_watch; // of the connection made, until Qt has closed it
    bool m_peerReset = false;
    bool m_handshakeFailed = false;
    bool m_certificateRefused = false; // sslErrors has reported this handshake
};

// The order in which the addresses of a name are tried: the resolver's first family first, then
// the other, by turns (RFC 8305), each family in the resolver's order.
QList<QHostAddress> attemptOrder(const QList<QHostAddress> &addresses);

// A socket error in words the user reads.
QString socketErrorText(int socketError, const QString &fallback);
