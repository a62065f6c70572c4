#pragma once

#include "net/HttpProxy.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"
#include "net/WaitRule.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class HostServices;
class StreamSocket;

// A listener that holds the answer's text where it can be written in place (a document's end): the
// fetch decodes the body straight into the room it gives, which spares each slice a text of its
// own and its copy. What cannot be decoded so (the head, a body in a charset of ICU's or whose
// encoding is still being detected, the piece at the body limit) still comes through textArrived.
class HttpTextRoom
{
public:
    virtual ~HttpTextRoom() = default;
    // Room for units units of text, valid until written(); nullptr to take this text through
    // textArrived instead. The listener may stop the fetch here.
    virtual char16_t *roomFor(qsizetype units) = 0;
    // The first units units of the room are the answer's next text.
    virtual void written(qsizetype units) = 0;
};

// One HTTP/1.0 GET over its socket (named sckHTTP, as the download window knows it), reporting what
// the answer brings through signals. It connects, sends the request in one piece, reads the answer
// until the server closes (or until the Content-Length it announced has come) and hands each
// arrival on as text.
//
// Every wait has an idle timeout, restarted by each byte, and a deadline for its whole phase
// (connecting, the head, the body), so a server that trickles a byte a second is stopped as
// surely as one that says nothing (see WaitRule).
//
// Where the environment or the desktop names a proxy (see proxyRoute), the fetch connects to it
// instead: a plain page is asked for by its whole address, an HTTPS one through a CONNECT tunnel
// with TLS to the server inside it. What is shown is the server's answer, never the proxy's reply
// to CONNECT.
//
// What a peer can make it hold is bounded: the socket buffers at most ReadBufferBytes (the peer
// then waits on TCP's flow control), the head is limited by the reader, and the body stops at what
// the memory the process can still take would hold as a document.
class HttpFetch : public QObject
{
    Q_OBJECT
public:
    struct Timeouts
    {
        int connectMs = 30'000; // name lookup, connection, tunnel and TLS handshake together
        int idleMs = 30'000; // no byte for this long while the answer is awaited
        int headDeadlineMs = 60'000; // from the request to the end of the head
        int bodyDeadlineMs = 30 * 60'000; // the whole body
    };

    explicit HttpFetch(HostServices &host, QObject *parent = nullptr);

    // A test reaches the socket to shorten its waits.
    StreamSocket *socket() const { return m_socket; }
    Timeouts timeouts;
    // The memory the process can still take, asked at the start for the body's limit, and by the
    // listener each time the text it holds is to grow; a test lowers it.
    std::function<qint64()> memoryAvailable;
    // Where the body's text is written in place, if anywhere; textArrived has the rest.
    HttpTextRoom *textRoom = nullptr;

    // Starts fetching target, dropping a fetch still under way.
    void start(const HttpTarget &target);
    // The body's Content-Length once the head has announced one that fits in memory, or -1: room
    // may be made for that much.
    qint64 announcedBodyBytes() const;
    // The body's bytes taken in so far.
    qint64 bodyBytes() const { return m_reader ? m_reader->bodyBytes() : 0; }
    // Drops the fetch under way without a word; a listener may call it from any of the signals.
    void abort();
    bool isBusy() const { return m_phase != Phase::Idle; }

Q_SIGNALS:
    // The first text of the answer has come; textArrived follows with it.
    void answerStarted();
    void textArrived(const QString &text);
    // The answer is over: the server closed, or all the announced bytes came.
    void finished();
    // The fetch broke off (lookup, refusal, TLS check, timeout, a bad or cut answer). Text already
    // handed on stays where it went.
    void failed(const QString &reason);

private:
    // Tunnel: the proxy's reply to CONNECT is awaited; Handshake: TLS inside the tunnel.
    enum class Phase { Idle, Connecting, Tunnel, Handshake, Head, Body };

    void socketConnected();
    void socketEncrypted();
    void readTunnelReply();
    QString viaProxy(const QString &reason) const;
    void socketDataArrived();
    void socketClosed();
    void socketFailed(const QString &reason);
    void waitExpired(WaitRule::Expiry expiry);
    static QString deadlinePassed();

    // A large answer is handed on in slices, for about one frame per turn of the event loop. The
    // text box pays for every append beyond its text, so slices are large: 512 KB is some 50 ms
    // of appending to a long document, and a quarter of the time that 64 KB slices take in all.
    static constexpr qint64 SliceBytes = 512 * 1024;
    static constexpr qint64 TurnBudgetMs = 16;
    static constexpr qint64 ReadBufferBytes = 2 * SliceBytes;
    void readArrivals();
    bool takeBytes(const QByteArray &bytes);
    enum class Written { Yes, No, Stopped };
    Written writeInPlace(const QByteArray &bytes);
    void endOfAnswer();

    void enterPhase(Phase phase, int deadlineMs);
    void stop();
    bool handOn(const QString &text);
    void releaseSlices();
    void succeed();
    void fail(const QString &reason);

    HostServices &m_host;
    StreamSocket *const m_socket;
    Phase m_phase = Phase::Idle;
    quint64 m_run = 0; // counts the aborts, so that one from a listener is noticed
    QByteArray m_request; // the first thing sent: the page's request, or CONNECT
    QByteArray m_pageRequest; // sent inside the tunnel once TLS is up
    HttpTarget m_target;
    std::optional<HttpProxy> m_proxy;
    TunnelReply m_tunnelReply; // the proxy's reply to CONNECT so far
    std::optional<HttpResponseReader> m_reader;
    qint64 m_received = 0;
    bool m_peerClosed = false;
    bool m_peerReset = false; // the close was a reset, which cannot end a body
    bool m_answerStarted = false;
    WaitRule m_wait; // the wait of the phase under way
    QTimer m_nextSlice; // the next slice of a large answer, in the next turn of the event loop
    // A slice's bytes and its text, kept from slice to slice so that their memory serves again.
    QByteArray m_slice;
    QString m_sliceText;
};
