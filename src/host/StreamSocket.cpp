#include "host/StreamSocket.h"
#include "host/ErrorText.h"

#include "host/HostServices.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <utility>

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

// The authorities the environment names: a file of PEM certificates, and every such file right
// in the folders, not below them, as OpenSSL reads them (its hashed names among them).
QList<QSslCertificate> environmentAuthorities(const CertificateVariables &variables)
{
    QList<QSslCertificate> found;
    if (!variables.file.isEmpty())
        found += QSslCertificate::fromPath(variables.file, QSsl::Pem);
    for (const QString &folder : variables.dir.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Readable))
            found += QSslCertificate::fromPath(dir.filePath(name), QSsl::Pem);
    }
    return found;
}

} // namespace

StreamSocket::StreamSocket(HostServices &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_nextAttempt(this) // a child, so that a test finds it by name
{
    m_nextAttempt.setObjectName(QStringLiteral("tmrNextAttempt"));
    m_nextAttempt.setSingleShot(true);
    connect(&m_nextAttempt, &QTimer::timeout, this, &StreamSocket::startNextAttempt);
}

StreamSocket::~StreamSocket()
{
    abort();
}

void StreamSocket::Connect()
{
    abort();
    m_handshakeFailed = false;
    const quint64 attempt = m_attempt;
    m_host.lookupHost(RemoteHost, this,
        [this, attempt](const QList<QHostAddress> &addresses, const QString &error) {
            if (attempt == m_attempt)
                connectToAddresses(addresses, error);
        });
}

void StreamSocket::connectToAddresses(const QList<QHostAddress> &addresses, const QString &error)
{
    if (addresses.isEmpty()) {
        Q_EMIT Error(error.isEmpty() ? Reason::hostNotFound : error);
        return;
    }
    m_addresses = attemptOrder(addresses);
    m_nextAddress = 0;
    m_connectError.clear();
    m_connectErrorIsUnreachable = false;
    startNextAttempt();
}

void StreamSocket::startNextAttempt()
{
    if (m_socket || m_nextAddress >= m_addresses.size())
        return;
    const QHostAddress address = m_addresses.at(m_nextAddress++);
    QSslSocket *socket = m_host.newSocket(address, this);
    // The raw clients speak to proxies themselves; Qt's own choice must not come between.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(readBufferSize);
    m_attempts << socket;
    // For TLS this is the plain connection, before the handshake: from here on the address has
    // answered, and a failure is the server's, not a reason to try the next address.
    connect(socket, &QSslSocket::connected, this, [this, socket] { attemptConnected(socket); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket] { attemptFailed(socket); });
    if (m_nextAddress < m_addresses.size())
        m_nextAttempt.start(attemptDelayMs);
    socket->connectToHost(address.toString(), quint16(RemotePort));
}

void StreamSocket::attemptFailed(QSslSocket *socket)
{
    if (!m_attempts.contains(socket))
        return;
    // Of the reasons, "unreachable" is the least telling: a name often has an IPv6 address that
    // this machine has no route to, and the refusal of the other address says more.
    const bool unreachable = socket->error() == QAbstractSocket::NetworkError;
    if (m_connectError.isEmpty() || !unreachable || m_connectErrorIsUnreachable) {
        m_connectError = socketErrorText(int(socket->error()), socket->errorString());
        m_connectErrorIsUnreachable = unreachable;
    }
    m_attempts.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!m_attempts.isEmpty())
        return; // the next starts when its time comes, or when those under way fail too
    if (m_nextAddress >= m_addresses.size()) {
        m_nextAttempt.stop();
        Q_EMIT Error(m_connectError);
        return;
    }
    // Nothing is under way: the next address need not wait for its turn. Not from within the
    // failed socket's own signal, which Qt may emit while connectToHost is still on the stack.
    m_nextAttempt.stop();
    const quint64 attempt = m_attempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            if (attempt == m_attempt)
                startNextAttempt();
        },
        Qt::QueuedConnection);
}

void StreamSocket::attemptConnected(QSslSocket *socket)
{
    if (!m_attempts.removeOne(socket))
        return;
    m_nextAttempt.stop();
    socket->disconnect(this);
    dropAttempts();
    m_socket = socket;
    m_peerReset = false;
    connect(socket, &QSslSocket::readyRead, this,
        [this] { Q_EMIT DataArrival(m_socket ? m_socket->bytesAvailable() : 0); });
    connect(socket, &QSslSocket::stateChanged, this, &StreamSocket::socketStateChanged);
    connect(socket, &QSslSocket::disconnected, this, [this] {
        if (m_socket)
            Q_EMIT Closed();
    });
    connect(socket, &QSslSocket::errorOccurred, this, &StreamSocket::socketError);
    m_watch.watch(socket->socketDescriptor());
    if (useTls)
        beginTls(RemoteHost, true);
    else
        Q_EMIT Connected();
}

void StreamSocket::startTls(const QString &peerName)
{
    if (m_socket)
        beginTls(peerName, false);
}

void StreamSocket::beginTls(const QString &peerName, bool announceAsConnected)
{
    QSslSocket *ssl = m_socket;
    m_tlsIsConnect = announceAsConnected;
    m_handshakeFailed = false;
    m_certificateRefused = false;
    ssl->setPeerVerifyName(peerName);
    const QList<QSslCertificate> authorities
        = extraCaCertificates + environmentAuthorities(m_host.certificateVariables());
    if (!authorities.isEmpty()) {
        QSslConfiguration configuration = ssl->sslConfiguration();
        configuration.addCaCertificates(authorities);
        ssl->setSslConfiguration(configuration);
    }
    connect(ssl, &QSslSocket::encrypted, this, [this] {
        if (m_tlsIsConnect)
            Q_EMIT Connected();
        else
            Q_EMIT Encrypted();
    });
    connect(ssl, &QSslSocket::sslErrors, this, [this, peerName](const QList<QSslError> &errors) {
        QStringList reasons;
        for (const QSslError &e : errors) {
            const QString reason = tlsErrorText(e, peerName);
            if (!reasons.contains(reason))
                reasons << reason;
        }
        const QString reason
            = QStringLiteral("証明書を確認できませんでした。") + u'\n' + reasons.join(u'\n');
        m_certificateRefused = true;
        // Forget the socket before aborting it, so its disconnection is not reported as the
        // peer closing.
        abort();
        Q_EMIT Error(reason);
    });
    ssl->startClientEncryption();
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
    // The peer closing is reported as Closed, not as a failure.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (m_socket->isEncrypted() || error != QAbstractSocket::SslHandshakeFailedError) {
        Q_EMIT Error(socketErrorText(int(error), m_socket->errorString()));
    } else if (!m_certificateRefused) {
        // No certificate came to be checked: the peer answered with something that is no TLS
        // (a plain greeting), or nothing both sides speak. The words of the TLS library follow.
        m_handshakeFailed = true;
        const QString library = m_socket->errorString();
        abort();
        Q_EMIT Error(
            QStringLiteral("暗号化（TLS）の接続を確立できませんでした。") + u'\n' + library);
    } // else sslErrors has reported it with the reasons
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

void StreamSocket::GetData(QByteArray &bytes, qint64 maxLength)
{
    const qint64 wanted = m_socket ? qMin(maxLength, m_socket->bytesAvailable()) : 0;
    bytes.resize(wanted); // shrinking keeps the capacity
    const qint64 read = wanted > 0 ? m_socket->read(bytes.data(), wanted) : 0;
    bytes.resize(qMax<qint64>(0, read));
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
    m_nextAttempt.stop();
    dropAttempts();
    m_addresses.clear();
    dropSocket();
}

void StreamSocket::dropAttempts()
{
    for (QSslSocket *socket : std::exchange(m_attempts, {})) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Forgets the socket without a word from it.
void StreamSocket::dropSocket()
{
    if (QSslSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // After Qt's own descriptor: the connection ends with the last of the two.
    m_watch.close();
}

QHostAddress StreamSocket::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

QList<QHostAddress> attemptOrder(const QList<QHostAddress> &addresses)
{
    QList<QHostAddress> first;
    QList<QHostAddress> second;
    const auto firstFamily
        = addresses.isEmpty() ? QAbstractSocket::IPv6Protocol : addresses.first().protocol();
    for (const QHostAddress &address : addresses)
        (address.protocol() == firstFamily ? first : second) << address;
    QList<QHostAddress> order;
    for (qsizetype i = 0; i < qMax(first.size(), second.size()); ++i) {
        if (i < first.size())
            order << first.at(i);
        if (i < second.size())
            order << second.at(i);
    }
    return order;
}

QString socketErrorText(int socketError, const QString &fallback)
{
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return Reason::connectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return Reason::hostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return Reason::timedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return Reason::closedByServer;
    case QAbstractSocket::NetworkError:
        return QStringLiteral("ネットワークエラーが発生しました。") + u'\n' + fallback;
    default:
        break;
    }
    return fallback;
}
