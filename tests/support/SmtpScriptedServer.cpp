#include "support/SmtpScriptedServer.h"

#include <QTcpSocket>
#include <QTimer>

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
    QTcpSocket *socket = m_server.nextPendingConnection();
    if (m_client) {
        socket->abort();
        return;
    }
    m_client = socket;
    connect(m_client, &QTcpSocket::readyRead, this, [this] {
        received += m_client->readAll();
        play();
    });
    connect(m_client, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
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
        }
        ++m_next;
    }
}
