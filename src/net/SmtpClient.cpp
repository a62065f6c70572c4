#include "net/SmtpClient.h"

namespace {

// A reply line starts with a three-digit code; a "-" after it means more lines follow.
int replyCode(const QByteArray &line)
{
    if (line.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
    }
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return -1;
    return line.left(3).toInt();
}

bool continues(const QByteArray &line)
{
    return replyCode(line) >= 0 && line.size() > 3 && line[3] == '-';
}

} // namespace

SmtpClient::SmtpClient(HostServices &host, QObject *parent)
    : QObject(parent)
    , sckTrans(host, this)
{
    sckTrans.setObjectName(QStringLiteral("sckTrans"));
    connect(&sckTrans, &StreamSocket::Connected, this, &SmtpClient::sckTrans_Connect);
    connect(&sckTrans, &StreamSocket::DataArrival, this, &SmtpClient::sckTrans_DataArrival);
    connect(&sckTrans, &StreamSocket::Closed, this, &SmtpClient::sckTrans_Close);
    connect(&sckTrans, &StreamSocket::Error, this, &SmtpClient::sckTrans_Error);
    connect(&tmrWait, &WaitRule::expired, this, &SmtpClient::tmrWait_Timer);
}

void SmtpClient::send(const SmtpServerAddress &server, const SmtpEnvelope &envelope)
{
    stop();
    ++m_dialogue;
    m_envelope = envelope;
    sckTrans.RemoteHost = server.host;
    sckTrans.RemotePort = server.port;
    // Nothing is said before the greeting: servers that check synchronisation refuse a client
    // that talks first.
    m_step = Step::Greeting;
    startWaiting();
    sckTrans.Connect();
}

void SmtpClient::abort()
{
    stop();
    ++m_dialogue;
}

void SmtpClient::sckTrans_Connect()
{
    tmrWait.touch();
}

void SmtpClient::sckTrans_DataArrival()
{
    if (m_step == Step::Idle)
        return;
    tmrWait.touch();
    readReplies();
}

void SmtpClient::sckTrans_Close()
{
    // What came before the close still counts: a server may say why it closes ("421 ...").
    readReplies();
    if (m_step == Step::Quit)
        stop();
    else if (m_step != Step::Idle)
        fail(QStringLiteral("サーバが接続を閉じました。"));
}

void SmtpClient::sckTrans_Error(const QString &reason)
{
    if (m_step == Step::Quit)
        stop();
    else if (m_step != Step::Idle)
        fail(reason);
}

void SmtpClient::tmrWait_Timer()
{
    if (m_step == Step::Quit)
        stop();
    else if (m_step != Step::Idle)
        fail(QStringLiteral("タイムアウトしました。"));
}

// Reads whole lines only; how the bytes were cut into arrivals does not matter. A reply is acted
// on when its last line has come.
void SmtpClient::readReplies()
{
    while (m_step != Step::Idle && sckTrans.canReadLine()) {
        QByteArray line = sckTrans.readLine(MaxReplyLine + 3);
        if (!line.endsWith('\n'))
            return fail(QStringLiteral("サーバの応答が長すぎます。"));
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        if (line.size() > MaxReplyLine || m_replyLines.size() >= MaxReplyLines)
            return fail(QStringLiteral("サーバの応答が長すぎます。"));
        m_replyLines << QString::fromUtf8(line);
        if (continues(line))
            continue;
        const QString reply = m_replyLines.join(QStringLiteral("\r\n"));
        m_replyLines.clear();
        replyComplete(replyCode(line), reply);
    }
    // A line that never ends must not grow the buffer without bound.
    if (m_step != Step::Idle && !sckTrans.canReadLine()
        && sckTrans.bytesAvailable() > MaxReplyLine + 2)
        fail(QStringLiteral("サーバの応答が長すぎます。"));
}

void SmtpClient::replyComplete(int code, const QString &reply)
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::Greeting:
        if (code != 220)
            return refuse(reply);
        return sendCommand(QStringLiteral("HELO ") + m_envelope.heloDomain, Step::Helo);
    case Step::Helo:
        if (code != 250)
            return refuse(reply);
        return sendCommand(
            QStringLiteral("MAIL FROM:<") + m_envelope.sender + u'>', Step::MailFrom);
    case Step::MailFrom:
        if (code != 250)
            return refuse(reply);
        return sendCommand(QStringLiteral("RCPT TO:<") + m_envelope.recipient + u'>', Step::RcptTo);
    case Step::RcptTo:
        if (code != 250 && code != 251)
            return refuse(reply);
        return sendCommand(QStringLiteral("DATA"), Step::Data);
    case Step::Data:
        if (code != 354)
            return refuse(reply);
        return sendBytes(dataPayload(m_envelope.message), Step::Message);
    case Step::Message:
        if (code != 250)
            return refuse(reply);
        // Only this reply means the server has taken the mail.
        sendCommand(QStringLiteral("QUIT"), Step::Quit);
        return report(true, QString());
    case Step::Quit:
        return stop();
    }
}

void SmtpClient::sendCommand(const QString &command, Step next)
{
    sendBytes(command.toUtf8() + "\r\n", next);
}

void SmtpClient::sendBytes(const QByteArray &bytes, Step next)
{
    m_step = next;
    startWaiting();
    sckTrans.SendData(bytes);
}

// The server said no: take leave politely, then report its words.
void SmtpClient::refuse(const QString &reply)
{
    sendCommand(QStringLiteral("QUIT"), Step::Quit);
    report(false, reply);
}

// The connection is of no more use: drop it and report why.
void SmtpClient::fail(const QString &reason)
{
    // While waiting for the answer to QUIT the outcome has gone out already: a server that then
    // breaks a rule only ends the connection.
    const bool reported = m_step == Step::Quit;
    stop();
    if (!reported)
        report(false, reason);
}

void SmtpClient::report(bool sent, const QString &reason)
{
    const quint64 dialogue = m_dialogue;
    QMetaObject::invokeMethod(
        this,
        [this, dialogue, sent, reason] {
            if (dialogue != m_dialogue)
                return;
            if (sent)
                Q_EMIT Sent();
            else
                Q_EMIT Failed(reason);
        },
        Qt::QueuedConnection);
}

void SmtpClient::startWaiting()
{
    tmrWait.startPhase(idleTimeout, deadline);
}

void SmtpClient::stop()
{
    tmrWait.stop();
    m_step = Step::Idle;
    m_replyLines.clear();
    sckTrans.Close();
}
