#include "host/StreamSocket.h"

#include "host/HostServices.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

namespace {

// What is wrong with the certificate, in words the user reads, naming the server where it helps.
QString tlsErrorText(const QSslError &error, const QString &host)
{
    switch (error.error()) {
    case QSslError::HostNameMismatch:
        return QStringLiteral("証明書は %1 のものではありません。").arg(host);
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("証明書は自己署名で、信頼できる発行者のものではありません。");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("証明書の発行者を信頼できません。");
    case QSslError::CertificateExpired:
        return QStringLiteral("証明書の有効期限が切れています。");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("証明書はまだ有効になっていません。");
    case QSslError::CertificateRevoked:
        return QStringLiteral("証明書は失効しています。");
    default:
        return error.errorString();
    }
}

} // namespace

StreamSocket::StreamSocket(HostServices &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{ }

StreamSocket::~StreamSocket()
{
    abort();
}

void StreamSocket::Connect()
{
    abort();
    const quint64 attempt = ++m_attempt;
    m_host.lookupHost(RemoteHost, this,
        [this, attempt](const QList<QHostAddress> &addresses, const QString &error) {
            if (attempt == m_attempt)
                connectToAddress(addresses, error);
        });
}

void StreamSocket::connectToAddress(const QList<QHostAddress> &addresses, const QString &error)
{
    if (addresses.isEmpty()) {
        Q_EMIT Error(error.isEmpty() ? QStringLiteral("ホストが見つかりません。") : error);
        return;
    }
    m_addresses = addresses;
    m_nextAddress = 0;
    m_connectError.clear();
    m_connectErrorIsUnreachable = false;
    connectToNextAddress();
}

void StreamSocket::connectToNextAddress()
{
    const QHostAddress address = m_addresses.at(m_nextAddress++);
    m_connected = false;
    m_peerReset = false;
    QTcpSocket *socket = nullptr;
    if (useTls || tlsOnRequest) {
        auto *ssl = new QSslSocket(this);
        ssl->setPeerVerifyName(RemoteHost);
        if (!extraCaCertificates.isEmpty()) {
            QSslConfiguration configuration = ssl->sslConfiguration();
            configuration.addCaCertificates(extraCaCertificates);
            ssl->setSslConfiguration(configuration);
        }
        connect(ssl, &QSslSocket::encrypted, this, [this] {
            if (useTls)
                Q_EMIT Connected();
            else
                Q_EMIT Encrypted();
        });
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList reasons;
            for (const QSslError &e : errors) {
                const QString reason = tlsErrorText(e, RemoteHost);
                if (!reasons.contains(reason))
                    reasons << reason;
            }
            const QString reason
                = QStringLiteral("証明書を確認できませんでした。") + u'\n' + reasons.join(u'\n');
            // Forget the socket before aborting it, so its disconnection is not reported as the
            // peer closing.
            abort();
            Q_EMIT Error(reason);
        });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    m_socket = socket;
    socket->setReadBufferSize(readBufferSize);
    // For TLS this is the plain connection, before the handshake: from here on the address has
    // answered, and a failure is the server's, not a reason to try the next address.
    connect(socket, &QTcpSocket::connected, this, &StreamSocket::socketConnected);
    connect(socket, &QTcpSocket::readyRead, this,
        [this] { Q_EMIT DataArrival(m_socket ? m_socket->bytesAvailable() : 0); });
    connect(socket, &QTcpSocket::stateChanged, this, &StreamSocket::socketStateChanged);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_socket)
            Q_EMIT Closed();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, &StreamSocket::socketError);
    if (useTls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(
            address.toString(), quint16(RemotePort), RemoteHost);
    else
        socket->connectToHost(address, quint16(RemotePort));
}

void StreamSocket::socketConnected()
{
    m_connected = true;
    if (m_socket)
        m_watch.watch(m_socket->socketDescriptor());
    if (!useTls)
        Q_EMIT Connected();
}

// Runs before Qt emits disconnected, once its own descriptor is closed: the watch still holds the
// connection and can tell a reset from the peer's orderly end of sending.
void StreamSocket::socketStateChanged()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState
        || !m_watch.isWatching())
        return;
    m_peerReset = m_watch.wasReset();
    m_watch.close();
}

void StreamSocket::socketError()
{
    if (!m_socket)
        return;
    const auto error = m_socket->error();
    if (!m_connected) {
        // An address that refuses or cannot be reached leaves the others to try. Of the reasons,
        // "unreachable" is the least telling: a name often has an IPv6 address that this
        // machine has no route to, and the refusal of the other address says more.
        const bool unreachable = error == QAbstractSocket::NetworkError;
        if (m_connectError.isEmpty() || !unreachable || m_connectErrorIsUnreachable) {
            m_connectError = socketErrorText(int(error), m_socket->errorString());
            m_connectErrorIsUnreachable = unreachable;
        }
        if (m_nextAddress < m_addresses.size()) {
            dropSocket();
            // Not from within the failed socket's own signal, which Qt may emit while
            // connectToHost is still on the stack.
            const quint64 attempt = m_attempt;
            QMetaObject::invokeMethod(
                this,
                [this, attempt] {
                    if (attempt == m_attempt)
                        connectToNextAddress();
                },
                Qt::QueuedConnection);
        } else {
            Q_EMIT Error(m_connectError);
        }
        return;
    }
    // The peer closing is reported as Closed, not as a failure.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (useTls && error == QAbstractSocket::SslHandshakeFailedError)
        return; // sslErrors has reported it with the reasons
    Q_EMIT Error(socketErrorText(int(error), m_socket->errorString()));
}

void StreamSocket::StartTls()
{
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket); ssl && !ssl->isEncrypted())
        ssl->startClientEncryption();
}

void StreamSocket::SendData(const QByteArray &bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

QByteArray StreamSocket::GetData()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

QByteArray StreamSocket::GetData(qint64 maxLength)
{
    return m_socket ? m_socket->read(maxLength) : QByteArray();
}

bool StreamSocket::canReadLine() const
{
    return m_socket && m_socket->canReadLine();
}

QByteArray StreamSocket::readLine(qint64 maxLength)
{
    return m_socket ? m_socket->readLine(maxLength) : QByteArray();
}

qint64 StreamSocket::bytesAvailable() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

void StreamSocket::Close()
{
    abort();
    LocalPort = 0;
}

void StreamSocket::abort()
{
    ++m_attempt;
    dropSocket();
}

// Forgets the socket without a word from it; the lookup under way, if any, goes on.
void StreamSocket::dropSocket()
{
    if (QTcpSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // After Qt's own descriptor: the connection ends with the last of the two.
    m_watch.close();
}

bool StreamSocket::isOpen() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

QString socketErrorText(int socketError, const QString &fallback)
{
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("接続が拒否されました。");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("ホストが見つかりません。");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("タイムアウトしました。");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("サーバが接続を閉じました。");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("ネットワークエラーが発生しました。") + u'\n' + fallback;
    default:
        break;
    }
    return fallback;
}
