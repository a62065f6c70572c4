#include "net/HttpFetch.h"

#include "core/MemoryBudget.h"
#include "host/StreamSocket.h"

#include <QElapsedTimer>

namespace {

// The longest body that, held as a document, still fits into available bytes; the head and a
// slice on top stay within what the text box can count.
qint64 bodyBytesWithin(qint64 available)
{
    qint64 low = 0;
    qint64 high = largestLoadableFile() - HttpResponseReader::MaxHeadBytes - 1024 * 1024;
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
{
    sckHTTP->setObjectName(QStringLiteral("sckHTTP"));
    sckHTTP->readBufferSize = ReadBufferBytes;
    tmrWait.setSingleShot(true);
    tmrSlice.setSingleShot(true);
    tmrSlice.setInterval(0);
    connect(sckHTTP, &StreamSocket::Connected, this, &HttpFetch::sckHTTP_Connect);
    connect(sckHTTP, &StreamSocket::DataArrival, this, &HttpFetch::sckHTTP_DataArrival);
    connect(sckHTTP, &StreamSocket::Closed, this, &HttpFetch::sckHTTP_Close);
    connect(sckHTTP, &StreamSocket::Error, this, &HttpFetch::sckHTTP_Error);
    connect(&tmrWait, &QTimer::timeout, this, &HttpFetch::tmrWait_Timer);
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
    const std::optional<QByteArray> request = httpRequest(target);
    if (!request) {
        fail(QStringLiteral("ホスト名に使えない文字が含まれています。"));
        return;
    }
    m_request = *request;
    sckHTTP->RemoteHost = target.host;
    sckHTTP->RemotePort = target.port;
    sckHTTP->useTls = target.tls;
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
    enterPhase(Phase::Head, timeouts.headDeadlineMs);
}

void HttpFetch::sckHTTP_DataArrival()
{
    if (!tmrSlice.isActive()) // else the next turn reads it
        readArrivals();
}

void HttpFetch::sckHTTP_Close()
{
    if (m_phase == Phase::Connecting) {
        fail(QStringLiteral("サーバが接続を閉じました。"));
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
        const QByteArray bytes = sckHTTP->GetData(SliceBytes);
        if (bytes.isEmpty()) {
            if (m_peerClosed) {
                endOfAnswer();
            } else {
                QString text;
                m_reader->settle(text);
                handOn(text);
            }
            return;
        }
        if (!takeBytes(bytes))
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
    QString text;
    const bool ok = m_reader->read(bytes, text);
    if (!handOn(text))
        return false;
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
    } else if (m_deadline.hasExpired()) {
        fail(deadlinePassed());
        return false;
    } else {
        restartWait();
    }
    return true;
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
    fail(reason);
}

void HttpFetch::tmrWait_Timer()
{
    if (m_phase == Phase::Idle)
        return;
    if (m_phase == Phase::Connecting)
        fail(QStringLiteral("接続できませんでした（タイムアウトしました）。"));
    else if (m_idleMayFire)
        fail(QStringLiteral("サーバから応答がありません（タイムアウトしました）。"));
    else
        fail(deadlinePassed());
}

QString HttpFetch::deadlinePassed()
{
    return QStringLiteral("制限時間内に受信が終わりませんでした（タイムアウトしました）。");
}

void HttpFetch::enterPhase(Phase phase, int deadlineMs)
{
    m_phase = phase;
    m_deadline.setRemainingTime(deadlineMs);
    restartWait();
}

// The timer fires at the idle timeout or at the phase's deadline, whichever comes first.
void HttpFetch::restartWait()
{
    const qint64 left = qMax<qint64>(0, m_deadline.remainingTime());
    const qint64 idle = m_phase == Phase::Connecting ? left : qint64(timeouts.idleMs);
    m_idleMayFire = idle < left;
    tmrWait.start(int(qMin(idle, left)));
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

void HttpFetch::succeed()
{
    QString rest;
    m_reader->finish(rest);
    stop();
    if (handOn(rest))
        Q_EMIT finished();
}

void HttpFetch::fail(const QString &reason)
{
    QString rest;
    if (m_reader)
        m_reader->finish(rest);
    stop();
    if (handOn(rest))
        Q_EMIT failed(reason);
}
