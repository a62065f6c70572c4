#include "net/HttpFetch.h"
#include "host/ErrorText.h"

#include "core/MemoryBudget.h"
#include "host/StreamSocket.h"

#include <QElapsedTimer>

namespace {

// The longest body that, held as a document, still fits into available bytes; the head and a
// slice on top stay within what the text box can count.
qint64 bodyBytesWithin(qint64 available)
{
    qint64 low = 0;
    // A document needs at least a byte of memory for each byte of its file.
    qint64 high
        = qMin(available, largestLoadableFile() - HttpResponseReader::MaxHeadBytes - 1024 * 1024);
    if (memoryForDocument(high) <= available)
        return high;
    while (low < high) { // the estimate grows with the size, so the largest fit is found by halves
        const qint64 middle = low + (high - low + 1) / 2;
        if (memoryForDocument(middle) <= available)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

} // namespace

HttpFetch::HttpFetch(HostServices &host, QObject *parent)
    : QObject(parent)
    , memoryAvailable(&memoryAvailableToProcess)
    , m_host(host)
    , m_socket(new StreamSocket(host, this))
{
    m_socket->setObjectName(QStringLiteral("sckHTTP"));
    m_socket->readBufferSize = ReadBufferBytes;
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(m_socket, &StreamSocket::Connected, this, &HttpFetch::socketConnected);
    connect(m_socket, &StreamSocket::Encrypted, this, &HttpFetch::socketEncrypted);
    connect(m_socket, &StreamSocket::DataArrival, this, &HttpFetch::socketDataArrived);
    connect(m_socket, &StreamSocket::Closed, this, &HttpFetch::socketClosed);
    connect(m_socket, &StreamSocket::Error, this, &HttpFetch::socketFailed);
    connect(&m_wait, &WaitRule::expired, this, &HttpFetch::waitExpired);
    connect(&m_nextSlice, &QTimer::timeout, this, &HttpFetch::readArrivals);
}

void HttpFetch::start(const HttpTarget &target)
{
    abort();
    m_reader.emplace();
    m_reader->bodyLimit = bodyBytesWithin(memoryAvailable());
    m_answerStarted = false;
    m_received = 0;
    m_peerClosed = false;
    m_peerReset = false;
    m_tunnelReply = {};
    m_target = target;
    const ProxyRoute route = proxyRoute(target, m_host.proxyVariables(),
        [this](const QUrl &url) { return m_host.desktopProxy(url); });
    if (!route.error.isEmpty()) {
        fail(route.error);
        return;
    }
    m_proxy = route.proxy;
    // Through a proxy, HTTPS asks for the tunnel first; the page's request goes inside it.
    const bool tunnel = m_proxy && target.tls;
    const std::optional<QByteArray> request = tunnel
        ? httpConnectRequest(target, *m_proxy)
        : httpRequest(target, m_proxy ? &*m_proxy : nullptr);
    const std::optional<QByteArray> pageRequest = tunnel ? httpRequest(target) : request;
    if (!request || !pageRequest) {
        fail(QStringLiteral("ホスト名に使えない文字が含まれています。"));
        return;
    }
    m_request = *request;
    m_pageRequest = *pageRequest;
    m_socket->RemoteHost = m_proxy ? m_proxy->host : target.host;
    m_socket->RemotePort = m_proxy ? m_proxy->port : target.port;
    m_socket->useTls = target.tls && !m_proxy;
    enterPhase(Phase::Connecting, timeouts.connectMs);
    m_socket->Connect();
}

qint64 HttpFetch::announcedBodyBytes() const
{
    if (!m_reader || m_reader->announcedBodyBytes() > m_reader->bodyLimit)
        return -1;
    return m_reader->announcedBodyBytes();
}

void HttpFetch::abort()
{
    ++m_run;
    stop();
}

void HttpFetch::stop()
{
    m_wait.stop();
    m_nextSlice.stop();
    m_socket->Close();
    m_phase = Phase::Idle;
}

void HttpFetch::socketConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    m_socket->SendData(m_request);
    if (m_proxy && m_target.tls) {
        // Still part of connecting: the deadline goes on.
        m_phase = Phase::Tunnel;
        return;
    }
    enterPhase(Phase::Head, timeouts.headDeadlineMs);
}

void HttpFetch::socketEncrypted()
{
    if (m_phase != Phase::Handshake)
        return;
    m_socket->SendData(m_pageRequest);
    enterPhase(Phase::Head, timeouts.headDeadlineMs);
}

// The proxy's reply to CONNECT, line by line so that nothing of what follows it is taken.
void HttpFetch::readTunnelReply()
{
    while (m_phase == Phase::Tunnel && m_socket->canReadLine()) {
        switch (m_tunnelReply.take(m_socket->readLine(TunnelReply::MaxBytes))) {
        case TunnelReply::State::More:
            continue;
        case TunnelReply::State::TooLong:
            fail(viaProxy(QStringLiteral("プロキシの応答が長すぎます。")));
            return;
        case TunnelReply::State::Unreadable:
            fail(viaProxy(QStringLiteral("プロキシの応答を読めませんでした。")));
            return;
        case TunnelReply::State::Refused:
            fail(QStringLiteral("プロキシ %1 がトンネルを開きませんでした（%2）。")
                     .arg(m_proxy->shown(), QString::fromLatin1(m_tunnelReply.statusLine())));
            return;
        case TunnelReply::State::Open:
            m_phase = Phase::Handshake;
            m_socket->startTls(m_target.host);
            return;
        }
    }
    if (m_phase == Phase::Tunnel && m_socket->bytesAvailable() > TunnelReply::MaxBytes)
        fail(viaProxy(QStringLiteral("プロキシの応答が長すぎます。")));
}

// A failure before the server answered names the proxy it went through.
QString HttpFetch::viaProxy(const QString &reason) const
{
    if (!m_proxy || m_phase == Phase::Handshake || m_phase == Phase::Head || m_phase == Phase::Body)
        return reason;
    return QStringLiteral("プロキシ %1 を通して接続できませんでした。").arg(m_proxy->shown())
        + u'\n' + reason;
}

void HttpFetch::socketDataArrived()
{
    if (m_phase == Phase::Tunnel) {
        readTunnelReply();
        return;
    }
    if (!m_nextSlice.isActive()) // else the next turn reads it
        readArrivals();
}

void HttpFetch::socketClosed()
{
    if (m_phase == Phase::Connecting || m_phase == Phase::Tunnel || m_phase == Phase::Handshake) {
        fail(viaProxy(Reason::closedByServer));
        return;
    }
    m_peerClosed = true;
    m_peerReset = m_socket->peerReset();
    // What came before the close may still wait to be read.
    if (!m_nextSlice.isActive())
        readArrivals();
}

// Hands on what has come, slice by slice, for at most TurnBudgetMs, and leaves the rest for the
// next turn of the event loop, so that the window paints and takes keys while a large answer
// arrives.
void HttpFetch::readArrivals()
{
    QElapsedTimer turn;
    turn.start();
    while (m_phase == Phase::Head || m_phase == Phase::Body) {
        m_socket->GetData(m_slice, SliceBytes);
        if (m_slice.isEmpty()) {
            if (m_peerClosed) {
                endOfAnswer();
            } else {
                QString text;
                m_reader->settle(text);
                handOn(text);
            }
            return;
        }
        if (!takeBytes(m_slice))
            return;
        if (turn.elapsed() >= TurnBudgetMs && m_socket->bytesAvailable() > 0) {
            // A timer, not a queued call: calls queued one after the other all run in one turn,
            // and keys and clicks would wait for the whole buffer.
            m_nextSlice.start();
            return;
        }
    }
}

// False when the answer ended with these bytes, or broke off.
bool HttpFetch::takeBytes(const QByteArray &bytes)
{
    m_received += bytes.size();
    bool ok = true;
    switch (writeInPlace(bytes)) {
    case Written::Stopped:
        return false;
    case Written::Yes:
        break;
    case Written::No:
        m_sliceText.truncate(0); // keeps the capacity, unless a listener kept the last slice's text
        ok = m_reader->read(bytes, m_sliceText);
        if (!handOn(m_sliceText))
            return false;
        break;
    }
    if (!ok) {
        fail(m_reader->error());
        return false;
    }
    if (m_reader->complete()) {
        succeed();
        return false;
    }
    if (m_phase == Phase::Head && m_reader->inBody()) {
        enterPhase(Phase::Body, timeouts.bodyDeadlineMs);
    } else if (m_wait.deadlinePassed()) {
        fail(deadlinePassed());
        return false;
    } else {
        m_wait.touch();
    }
    return true;
}

// The body's text decoded straight into the listener's room, once the answer has started (its
// head always comes through textArrived first).
HttpFetch::Written HttpFetch::writeInPlace(const QByteArray &bytes)
{
    const qsizetype units = textRoom && m_answerStarted ? m_reader->bodyUnitsAtMost(bytes) : -1;
    if (units < 0)
        return Written::No;
    const quint64 run = m_run;
    char16_t *const room = textRoom->roomFor(units);
    if (run != m_run)
        return Written::Stopped;
    if (!room)
        return Written::No;
    if (const qsizetype written = m_reader->readBody(bytes, room); written > 0) {
        textRoom->written(written);
        if (run != m_run)
            return Written::Stopped;
    }
    return Written::Yes;
}

void HttpFetch::endOfAnswer()
{
    if (m_received == 0) {
        fail(QStringLiteral("サーバが何も返さずに接続を閉じました。"));
        return;
    }
    if (!m_reader->inBody()) {
        // The head never reached its empty line: the server hung up (or reset) in the middle.
        fail(QStringLiteral("応答の途中で接続が切れました（ヘッダーが終わっていません）。"));
        return;
    }
    if (const qint64 missing = m_reader->missingBodyBytes(); missing > 0) {
        fail(QStringLiteral("応答の途中で接続が切れました（%1 バイトが届いていません）。")
                 .arg(missing));
        return;
    }
    // Without a Content-Length only the close ends the body, and only an orderly one: after a
    // reset nobody can tell whether the page is whole.
    if (m_peerReset) {
        fail(QStringLiteral("応答の途中で接続がリセットされました。"));
        return;
    }
    succeed();
}

void HttpFetch::socketFailed(const QString &reason)
{
    if (m_phase == Phase::Idle)
        return;
    fail(viaProxy(reason));
}

void HttpFetch::waitExpired(WaitRule::Expiry expiry)
{
    if (m_phase == Phase::Idle)
        return;
    if (m_phase == Phase::Connecting || m_phase == Phase::Tunnel || m_phase == Phase::Handshake)
        fail(viaProxy(QStringLiteral("接続できませんでした（タイムアウトしました）。")));
    else if (expiry == WaitRule::Expiry::Idle)
        fail(QStringLiteral("サーバから応答がありません（タイムアウトしました）。"));
    else
        fail(deadlinePassed());
}

QString HttpFetch::deadlinePassed()
{
    return QStringLiteral("制限時間内に受信が終わりませんでした（タイムアウトしました）。");
}

// Connecting has its deadline alone: there is no byte to restart an idle timeout.
void HttpFetch::enterPhase(Phase phase, int deadlineMs)
{
    m_phase = phase;
    m_wait.startPhase(phase == Phase::Connecting ? 0 : timeouts.idleMs, deadlineMs);
}

// False when a listener stopped the fetch meanwhile.
bool HttpFetch::handOn(const QString &text)
{
    if (text.isEmpty())
        return true;
    const quint64 run = m_run;
    if (!m_answerStarted) {
        m_answerStarted = true;
        Q_EMIT answerStarted();
        if (run != m_run)
            return false;
    }
    Q_EMIT textArrived(text);
    return run == m_run;
}

// Once the answer is over the slices' memory goes; not in stop(), which a listener may call
// while it still reads the text of the slice.
void HttpFetch::releaseSlices()
{
    m_slice = QByteArray();
    m_sliceText = QString();
}

void HttpFetch::succeed()
{
    QString rest;
    m_reader->finish(rest);
    stop();
    releaseSlices();
    if (handOn(rest))
        Q_EMIT finished();
}

void HttpFetch::fail(const QString &reason)
{
    QString rest;
    if (m_reader)
        m_reader->finish(rest);
    stop();
    releaseSlices();
    if (handOn(rest))
        Q_EMIT failed(reason);
}
