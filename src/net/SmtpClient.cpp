#include "net/SmtpClient.h"
#include "host/ErrorText.h"
#include "host/HostServices.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMessageAuthenticationCode>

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

// A name of labels of letters, digits and hyphens, at least two of them: what RFC 5321 asks of
// the EHLO name.
bool isFullyQualified(const QString &name)
{
    const QStringList labels = name.split(u'.');
    if (labels.size() < 2 || name.size() > 253)
        return false;
    return std::all_of(labels.begin(), labels.end(), [](const QString &label) {
        return !label.isEmpty() && label.size() <= 63 && !label.startsWith(u'-')
            && !label.endsWith(u'-') && std::all_of(label.begin(), label.end(), [](QChar c) {
                   return (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-';
               });
    });
}

bool continues(const QByteArray &line)
{
    return replyCode(line) >= 0 && line.size() > 3 && line[3] == '-';
}

} // namespace

SmtpClient::SmtpClient(HostServices &host, QObject *parent)
    : QObject(parent)
    , m_socket(host, this)
    , m_hostServices(host)
{
    m_socket.setObjectName(QStringLiteral("sckTrans")); // the name the mail window knows it by
    connect(&m_socket, &StreamSocket::Connected, this, &SmtpClient::socketConnected);
    connect(&m_socket, &StreamSocket::Encrypted, this, &SmtpClient::socketEncrypted);
    connect(&m_socket, &StreamSocket::DataArrival, this, &SmtpClient::socketDataArrived);
    connect(&m_socket, &StreamSocket::Closed, this, &SmtpClient::socketClosed);
    connect(&m_socket, &StreamSocket::Error, this, &SmtpClient::socketFailed);
    connect(&m_wait, &WaitRule::expired, this, &SmtpClient::waitExpired);
}

void SmtpClient::send(
    const SmtpServerAddress &server, const SmtpEnvelope &envelope, const SmtpSession &session)
{
    stop();
    ++m_dialogue;
    m_envelope = envelope;
    m_session = session;
    m_host = server.host;
    m_encrypted = session.security == SmtpSecurity::Tls;
    m_capabilities.clear();
    m_auth.reset();
    m_socket.RemoteHost = server.host;
    m_socket.RemotePort = server.port;
    m_socket.useTls = session.security == SmtpSecurity::Tls;
    m_socket.extraCaCertificates = extraCaCertificates;
    // Nothing is said before the greeting: servers that check synchronisation refuse a client
    // that talks first.
    m_step = Step::Greeting;
    startWaiting();
    m_socket.Connect();
}

void SmtpClient::abort()
{
    stop();
    ++m_dialogue;
}

void SmtpClient::socketConnected()
{
    m_wait.touch();
}

// The dialogue starts again after TLS: the server forgets what it said before (RFC 3207, 4.2).
void SmtpClient::socketEncrypted()
{
    if (m_step != Step::Handshake)
        return;
    m_encrypted = true;
    sendCommand(QStringLiteral("EHLO ") + ehloName(), Step::Ehlo);
}

void SmtpClient::socketDataArrived()
{
    if (m_step == Step::Idle)
        return;
    m_wait.touch();
    readReplies();
}

void SmtpClient::socketClosed()
{
    // What came before the close still counts: a server may say why it closes ("421 ...").
    readReplies();
    if (m_step == Step::Quit)
        stop();
    else if (m_step != Step::Idle)
        fail(Reason::closedByServer);
}

void SmtpClient::socketFailed(const QString &reason)
{
    if (m_step == Step::Quit)
        stop();
    else if (m_step == Step::Handshake)
        fail(QStringLiteral("サーバ %1 との暗号化（STARTTLS）を始められませんでした。\r\n")
                 .arg(m_host)
            + reason);
    else if (m_step == Step::Greeting && m_socket.handshakeFailed())
        // TLS from the first byte, and the server does not speak it there: most likely one
        // that greets in plain text and is asked for TLS with STARTTLS (port 587).
        fail(QStringLiteral("サーバ %1 との暗号化（SSL/TLS）を始められませんでした。\r\n")
                 .arg(m_host)
            + reason
            + QStringLiteral("\r\nサーバが暗号化を STARTTLS で始めるなら（ポート 587 など）、"
                             "詳細設定で STARTTLS を選んでください。"));
    else if (m_step != Step::Idle)
        fail(reason);
}

void SmtpClient::waitExpired()
{
    if (m_step == Step::Quit)
        stop();
    else if (m_step != Step::Idle)
        fail(Reason::timedOut);
}

// Reads whole lines only; how the bytes were cut into arrivals does not matter. A reply is acted
// on when its last line has come.
void SmtpClient::readReplies()
{
    while (m_step != Step::Idle && m_socket.canReadLine()) {
        QByteArray line = m_socket.readLine(MaxReplyLine + 3);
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
    if (m_step != Step::Idle && !m_socket.canReadLine()
        && m_socket.bytesAvailable() > MaxReplyLine + 2)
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
        return afterGreeting();
    case Step::Helo:
        if (code != 250)
            return refuse(reply);
        return sendMailFrom();
    case Step::Ehlo:
        if (code == 500 || code == 502) {
            // A server of old: it has no extensions, so neither STARTTLS nor AUTH.
            if (m_encrypted || m_session.security != SmtpSecurity::StartTls)
                return sendCommand(QStringLiteral("HELO ") + ehloName(), Step::HeloAfterEhlo);
        }
        if (code != 250 && code != 500 && code != 502)
            return refuse(reply);
        readCapabilities(code == 250 ? reply : QString());
        return afterHello();
    case Step::HeloAfterEhlo:
        if (code != 250)
            return refuse(reply);
        return afterHello();
    case Step::StartTls:
        if (code != 220)
            return refuse(
                QStringLiteral("サーバ %1 が暗号化（STARTTLS）を断りました。\r\n").arg(m_host)
                + reply);
        // Bytes sent before the handshake would be read as if they came through TLS.
        if (m_socket.bytesAvailable() > 0)
            return fail(
                QStringLiteral("サーバ %1 の応答が STARTTLS の手順に反しています。").arg(m_host));
        m_step = Step::Handshake;
        startWaiting();
        return m_socket.startTls(m_socket.RemoteHost);
    case Step::Handshake:
        // Nothing may come between the 220 and the handshake.
        return fail(
            QStringLiteral("サーバ %1 の応答が STARTTLS の手順に反しています。").arg(m_host));
    case Step::Auth:
        return authNext(m_auth->reply(code, reply));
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

// The name this side gives in the EHLO dialogue: the machine's own, fully qualified (RFC 5321,
// 4.1.1.1), or, where it has none, the address literal of this end of the connection. (The plain
// dialogue keeps the sender's domain, as it always did.)
QString SmtpClient::ehloName() const
{
    const QString name = m_hostServices.fullyQualifiedHostName();
    if (isFullyQualified(name))
        return name;
    const QHostAddress address = m_socket.localAddress();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool isV4 = false;
        const QHostAddress v4(address.toIPv4Address(&isV4));
        if (!isV4)
            return QStringLiteral("[IPv6:%1]").arg(address.toString());
        return QStringLiteral("[%1]").arg(v4.toString());
    }
    return QStringLiteral("[%1]").arg(
        address.isNull() ? QStringLiteral("127.0.0.1") : address.toString());
}

void SmtpClient::afterGreeting()
{
    if (m_session.security == SmtpSecurity::None && m_session.user.isEmpty())
        return sendCommand(QStringLiteral("HELO ") + m_envelope.heloDomain, Step::Helo);
    sendCommand(QStringLiteral("EHLO ") + ehloName(), Step::Ehlo);
}

// The server has greeted us back: protect the connection, log in, or go on with the mail.
void SmtpClient::afterHello()
{
    if (m_session.security == SmtpSecurity::StartTls && !m_encrypted) {
        if (!m_capabilities.contains(QStringLiteral("STARTTLS")))
            return refuse(QStringLiteral("サーバ %1 は暗号化（STARTTLS）に対応していません。"
                                         "メールは送りませんでした。")
                              .arg(m_host));
        return sendCommand(QStringLiteral("STARTTLS"), Step::StartTls);
    }
    if (m_session.user.isEmpty())
        return sendMailFrom();
    if (!m_encrypted && !m_session.allowPlainAuth)
        return refuse(QStringLiteral("サーバ %1 への接続が暗号化されていないため、パスワードを"
                                     "送りませんでした。詳細設定で暗号化を選んでください。")
                          .arg(m_host));
    startAuth();
}

void SmtpClient::readCapabilities(const QString &reply)
{
    m_capabilities.clear();
    const QStringList lines = reply.split(QStringLiteral("\r\n"));
    // The first line greets; each further one names an extension and its parameters.
    for (qsizetype i = 1; i < lines.size(); ++i)
        m_capabilities << lines[i].mid(4).trimmed().toUpper();
}

void SmtpClient::startAuth()
{
    m_auth.emplace(m_host, m_session.user, m_session.password, m_encrypted);
    authNext(m_auth->start(m_capabilities));
}

void SmtpClient::authNext(const SmtpAuth::Next &next)
{
    switch (next.kind) {
    case SmtpAuth::Next::Kind::Send:
        return sendBytes(next.line, Step::Auth);
    case SmtpAuth::Next::Kind::LoggedIn:
        return sendMailFrom();
    case SmtpAuth::Next::Kind::Refused:
        if (next.wrongPassword)
            Q_EMIT AuthRefused();
        return refuse(next.reason);
    }
}

void SmtpClient::sendMailFrom()
{
    sendCommand(QStringLiteral("MAIL FROM:<") + m_envelope.sender + u'>', Step::MailFrom);
}

void SmtpClient::sendCommand(const QString &command, Step next)
{
    sendBytes(command.toUtf8() + "\r\n", next);
}

void SmtpClient::sendBytes(const QByteArray &bytes, Step next)
{
    m_step = next;
    startWaiting();
    m_socket.SendData(bytes);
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
    m_wait.startPhase(idleTimeout, deadline);
}

void SmtpClient::stop()
{
    m_wait.stop();
    m_step = Step::Idle;
    m_replyLines.clear();
    m_session.password.clear();
    m_socket.Close();
}
