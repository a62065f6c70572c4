/*
 * Runs a list of steps against one client from the event loop, without blocking. play() carries
 * out steps until one has to wait: for client bytes, a timer or a TLS handshake. The handler for
 * that event calls play() again, which goes on from m_next. m_pausing holds the script during
 * timers and handshakes, while client bytes are still added to received.
 */
#include "support/SmtpScriptedServer.h"

#include <QSslSocket>
#include <QTimer>

// Every connection is a QSslSocket, plain until a script turns TLS on.
void SmtpScriptedServer::Listener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

void SmtpScriptedServer::setTls(
    const QSslCertificate &certificate, const QSslKey &key, bool fromStart)
{
    m_certificate = certificate;
    m_key = key;
    m_tlsFromStart = fromStart;
}

void SmtpScriptedServer::startHandshake()
{
    m_pausing = true;
    m_client->setLocalCertificate(m_certificate);
    m_client->setPrivateKey(m_key);
    m_client->startServerEncryption();
}

// Each byte gets its own pause, the last one included: "ab" with 20 gives say a, pause 20, say b,
// pause 20.
QList<SmtpScriptedServer::Step> SmtpScriptedServer::trickle(
    const QByteArray &bytes, int milliseconds)
{
    QList<Step> steps;
    for (char c : bytes)
        steps << say(QByteArray(1, c)) << pause(milliseconds);
    return steps;
}

SmtpScriptedServer::SmtpScriptedServer(const QList<Step> &script, QObject *parent)
    : QObject(parent)
    , m_script(script)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SmtpScriptedServer::acceptClient);
    m_server.listen(QHostAddress::LocalHost, 0);
}

void SmtpScriptedServer::acceptClient()
{
    auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection());
    // m_client is never reset, so later connections are aborted even after the first client has
    // left.
    if (m_client) {
        socket->abort();
        return;
    }
    m_client = socket;
    connect(m_client, &QSslSocket::encrypted, this, [this] {
        m_pausing = false;
        play();
    });
    connect(m_client, &QSslSocket::sslErrors, this,
        [this](const QList<QSslError> &errors) { tlsError = errors.value(0).errorString(); });
    connect(m_client, &QSslSocket::errorOccurred, this, [this] {
        if (m_client->error() == QAbstractSocket::SslHandshakeFailedError)
            tlsError = m_client->errorString();
    });
    if (m_tlsFromStart)
        startHandshake();
    connect(m_client, &QTcpSocket::readyRead, this, [this] {
        received += m_client->readAll();
        play();
    });
    connect(m_client, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
    // Plays what comes before the first wait, such as a greeting; when TLS comes first, m_pausing
    // makes this return at once.
    play();
}

void SmtpScriptedServer::play()
{
    while (m_client && !m_pausing && m_next < m_script.size()) {
        const Step &step = m_script[m_next];
        switch (step.kind) {
        case Step::Say:
            m_client->write(step.bytes);
            m_client->flush();
            break;
        case Step::Await: {
            // The search starts after the last match, so one line can't satisfy two awaits. With
            // "EHLO x\r\nQUIT\r\n", the first await for a line end sets m_consumed to 8, the
            // second to 14.
            const qsizetype at = received.indexOf(step.bytes, m_consumed);
            if (at < 0)
                return;
            m_consumed = at + step.bytes.size();
            break;
        }
        case Step::Pause:
            m_pausing = true;
            QTimer::singleShot(step.milliseconds, this, [this] {
                m_pausing = false;
                play();
            });
            break;
        case Step::HangUp:
            m_client->disconnectFromHost();
            break;
        case Step::StartTls:
            // Step past StartTls first, since the encrypted handler resumes at m_next.
            ++m_next;
            startHandshake();
            return;
        }
        ++m_next;
    }
}
