/*
 * Runs a server program for a test on a loopback port and turns mail records into JSON objects.
 * start() draws a port, launches the process with it and polls with short client connections until
 * the greeting matches. A failed try goes through stop(), so the one QProcess is idle again before
 * the next launch.
 */
#include "support/PeerServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

bool greets(quint16 port, const QByteArray &marker)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(200))
        return false;
    // A greeting may come in pieces, so this reads until a full line is there; the second allowed
    // starts afresh with each piece.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(1000))
            return false;
    }
    return socket.readLine().contains(marker);
}

} // namespace

quint16 freeLoopbackPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The upper bound is exclusive: ports run from 20000 to 31999.
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        // The probe closes on return, which frees the port but does not reserve it.
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

PeerServer::PeerServer()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec, and the setting survives the exec. Linux sends the
    // signal when the thread that forked ends, so start() belongs on a thread that outlives the
    // server.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

PeerServer::~PeerServer()
{
    stop();
}

bool PeerServer::start(const QString &program,
    const std::function<QStringList(quint16 port)> &arguments, const QByteArray &marker)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return false;
        m_process.start(program, arguments(m_port));
        if (!m_process.waitForStarted()) {
            qWarning("%s: %s", qPrintable(program), qPrintable(m_process.errorString()));
            return false;
        }
        // A loaded machine may start it slowly; a server that ends is tried again sooner.
        const QDeadlineTimer deadline(120000);
        while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            if (greets(m_port, marker))
                return true;
            // Unlike a plain sleep, qWait runs the event loop, through which QProcess notices that
            // the server ended and state() changes.
            QTest::qWait(50);
        }
        stop();
    }
    m_port = 0;
    return false;
}

void PeerServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QJsonObject parsedMail(const QByteArray &raw)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VELMORA_SOURCE_DIR "/tests/net/smtp_store_handler.py")});
    python.write(raw);
    // Sends end of file once the mail is written, so that a reader of standard input can finish.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QJsonObject storedMail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON gives a null document, whose object() is empty, the same result as an
    // unreadable file.
    return QJsonDocument::fromJson(file.readAll()).object();
}
