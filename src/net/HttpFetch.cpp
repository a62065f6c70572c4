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
    , sckHTTP(new StreamSocket(host, this))
    , memoryAvailable(&memoryAvailableToProcess)
    , m_host(host)
{
    sckHTTP->setObjectName(QStringLiteral("sckHTTP"));
    sckHTTP->readBufferSize = ReadBufferBytes;
    tmrSlice.setSingleShot(true);
    tmrSlice.setInterval(0);
    connect(sckHTTP, &StreamSocket::Connected, this, &HttpFetch::sckHTTP_Connect);
    connect(sckHTTP, &StreamSocket::Encrypted, this, &HttpFetch::sckHTTP_Encrypted);
    connect(sckHTTP, &StreamSocket::DataArrival, this, &HttpFetch::sckHTTP_DataArrival);
    connect(sckHTTP, &StreamSocket::Closed, this, &HttpFetch::sckHTTP_Close);
    connect(sckHTTP, &StreamSocket::Error, this, &HttpFetch::sckHTTP_Error);
    connect(&tmrWait, &WaitRule::expired, this, &HttpFetch::tmrWait_Timer);
    connect(&tmrSlice, &QTimer::timeout, this, &HttpFetch::readArrivals);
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
    sckHTTP->RemoteHost = m_proxy ? m_proxy->host : target.host;
    sckHTTP->RemotePort = m_proxy ? m_proxy->port : target.port;
    sckHTTP->useTls = target.tls && !m_proxy;
    enterPhase(Phase::Connecting, timeouts.connectMs);
    sckHTTP->Connect();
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
    tmrWait.stop();
    tmrSlice.stop();
    sckHTTP->Close();
    m_phase = Phase::Idle;
}

void HttpFetch::sckHTTP_Connect()
{
    if (m_phase != Phase::Connecting)
        return;
    sckHTTP->SendData(m_request);
    if (m_proxy && m_target.tls) {
        // Still part of connecting: the deadline goes on.
        m_phase = Phase::Tunnel;
        return;
    }
    enterPhase(Phase::Head, timeouts.headDeadlineMs);
}

void HttpFetch::sckHTTP_Encrypted()
{
    if (m_phase != Phase::Handshake)
        return;
    sckHTTP->SendData(m_pageRequest);
    enterPhase(Phase::Head, timeouts.headDeadlineMs);
}

// The proxy's reply to CONNECT, line by line so that nothing of what follows it is taken.
void HttpFetch::readTunnelReply()
{
    while (m_phase == Phase::Tunnel && sckHTTP->canReadLine()) {
        switch (m_tunnelReply.take(sckHTTP->readLine(TunnelReply::MaxBytes))) {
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
            sckHTTP->startTls(m_target.host);
            return;
        }
    }
    if (m_phase == Phase::Tunnel && sckHTTP->bytesAvailable() > TunnelReply::MaxBytes)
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

void HttpFetch::sckHTTP_DataArrival()
{
    if (m_phase == Phase::Tunnel) {
        readTunnelReply();
        return;
    }
    if (!tmrSlice.isActive()) // else the next turn reads it
        readArrivals();
}

void HttpFetch::sckHTTP_Close()
{
    if (m_phase == Phase::Connecting || m_phase == Phase::Tunnel || m_phase == Phase::Handshake) {
        fail(viaProxy(Reason::closedByServer));
        return;
    }
    m_peerClosed = true;
    m_peerReset = sckHTTP->peerReset();
    // What came before the close may still wait to be read.
    if (!tmrSlice.isActive())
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
        sckHTTP->GetData(m_slice, SliceBytes);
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
        if (turn.elapsed() >= TurnBudgetMs && sckHTTP->bytesAvailable() > 0) {
            // A timer, not a queued call: calls queued one after the other all run in one turn,
            // and keys and clicks would wait for the whole buffer.
            tmrSlice.start();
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
    } else if (tmrWait.deadlinePassed()) {
        fail(deadlinePassed());
        return false;
    } else {
        tmrWait.touch();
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

void HttpFetch::sckHTTP_Error(const QString &reason)
{
    if (m_phase == Phase::Idle)
        return;
    fail(viaProxy(reason));
}

void HttpFetch::tmrWait_Timer(WaitRule::Expiry expiry)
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
    tmrWait.startPhase(phase == Phase::Connecting ? 0 : timeouts.idleMs, deadlineMs);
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
