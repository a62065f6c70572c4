#pragma once

#include "net/HttpCharset.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <memory>

// Turns a server's answer, as it arrives in pieces, into the text the editor shows: the status line
// and the headers as they came (read in the ANSI code page, CP932), then the body in the charset
// its Content-Type declares. Nothing is stripped or parsed away.
//
// A head line is acted on only once it is whole, and one longer than MaxHeadLineLength breaks the
// answer, as does a head of more than MaxHeadBytes or MaxHeadLines: a server that sends header
// lines without end is stopped like one that sends one endless line. The body stops at bodyLimit
// bytes, what came before it kept. An answer that does not start with "HTTP/" (an HTTP/0.9 server,
// or something that is no web server) is shown whole as CP932.
class HttpResponseReader
{
public:
    static constexpr qsizetype MaxHeadLineLength = 16 * 1024;
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxHeadLines = 500;

    // The most body bytes taken in; the fetch sets it from the memory it may use.
    qint64 bodyLimit = std::numeric_limits<qint64>::max();

    // Appends the text of piece to text. False when the answer broke a rule (error() says which);
    // what came before stays in text.
    bool read(QByteArrayView piece, QString &text);
    // Whether piece is all body, within the limit, in an encoding that can be decoded in place:
    // the room its text needs, else -1 (read() then takes it).
    qsizetype bodyUnitsAtMost(QByteArrayView piece) const;
    // Reads such a piece into out, which has that room; returns the units written.
    qsizetype readBody(QByteArrayView piece, char16_t *out);
    // The server closed: what is still open (a head line without its end, the start of a
    // character) goes to text.
    void finish(QString &text);
    // No more bytes for now: what waits only for more evidence of the body's encoding goes to text.
    void settle(QString &text);

    QString error() const { return m_error; }
    bool inBody() const { return m_phase == Phase::Body; }
    // The body has all the bytes Content-Length announced.
    bool complete() const;
    // How many bytes of the announced Content-Length never came; 0 when none was announced.
    qint64 missingBodyBytes() const;
    // The body bytes taken in so far.
    qint64 bodyBytes() const { return m_bodyBytes; }
    // The Content-Length the head announced, or -1 (none, or overridden by a Transfer-Encoding).
    // One that cannot be read, or two that disagree, end the answer with the head (error()).
    qint64 announcedBodyBytes() const { return m_contentLength; }
    // The decoder of the body, once the head is over ("CP932" by default).
    QString bodyDecoderName() const { return m_body ? m_body->name() : QString(); }

private:
    enum class Phase { StatusLine, Headers, Body };

    bool readHead(QByteArrayView &piece, QString &text);
    bool readBody(QByteArrayView piece, QString &text);
    bool takeHeadLine(const QByteArray &line, QString &text);
    void takeContentLength(QByteArrayView value);
    bool endHead(QString &text);
    void startBody(QByteArrayView charset);
    static bool looksLikeStatusLine(QByteArrayView start);

    Phase m_phase = Phase::StatusLine;
    QByteArray m_line; // a head line still without its end
    qsizetype m_headBytes = 0; // of the whole lines taken
    qsizetype m_headLines = 0;
    StreamDecoder m_headDecoder {Encoding::Cp932};
    QByteArray m_contentType;
    qint64 m_contentLength = -1;
    bool m_lengthInvalid = false;
    QByteArray m_invalidLength; // what made it so, for the user
    bool m_transferEncoding = false;
    qint64 m_bodyBytes = 0;
    std::unique_ptr<HttpBodyDecoder> m_body;
    QString m_error;
};
