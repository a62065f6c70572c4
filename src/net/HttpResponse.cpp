#include "net/HttpResponse.h"

namespace {

// The value of header line "Name: value" when its name is name (names ignore case).
bool headerValue(QByteArrayView line, QByteArrayView name, QByteArray &value)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    if (line.first(name.size()).toByteArray().toLower() != name)
        return false;
    value = line.sliced(name.size() + 1).toByteArray().trimmed();
    return true;
}

QString headTooLong()
{
    return QStringLiteral("サーバの応答のヘッダーが長すぎます（%1 KB または %2 行を超えました）。")
        .arg(HttpResponseReader::MaxHeadBytes / 1024)
        .arg(HttpResponseReader::MaxHeadLines);
}

// A Content-Length value: digits only (no sign, no space, no list), and few enough that the
// number cannot overflow; anything else is -1.
qint64 lengthValue(QByteArrayView value)
{
    constexpr qsizetype MaxDigits = 18; // below 2^63 whatever the digits
    if (value.isEmpty() || value.size() > MaxDigits)
        return -1;
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

} // namespace

bool HttpResponseReader::read(QByteArrayView piece, QString &text)
{
    if (!m_error.isEmpty())
        return false;
    if (m_phase != Phase::Body && !readHead(piece, text))
        return false;
    if (m_phase == Phase::Body && !piece.isEmpty())
        return readBody(piece, text);
    return true;
}

bool HttpResponseReader::readBody(QByteArrayView piece, QString &text)
{
    const qint64 room = qMax<qint64>(0, bodyLimit - m_bodyBytes);
    if (piece.size() <= room) {
        m_bodyBytes += piece.size();
        m_body->decode(piece, text);
        return true;
    }
    // What fits is shown, a character cut at the limit as its escapes.
    m_bodyBytes += room;
    m_body->decode(piece.first(room), text);
    m_body->finish(text);
    m_error = QStringLiteral("応答が大きすぎるため、%1 MB で受信を中止しました"
                             "（これ以上は使えるメモリに収まりません）。届いた分は表示しています。")
                  .arg(QString::number(double(bodyLimit) / (1 << 20), 'f', 1));
    return false;
}

qsizetype HttpResponseReader::bodyUnitsAtMost(QByteArrayView piece) const
{
    if (!m_error.isEmpty() || m_phase != Phase::Body || piece.size() > bodyLimit - m_bodyBytes)
        return -1;
    return m_body->unitsAtMost(piece.size());
}

qsizetype HttpResponseReader::readBody(QByteArrayView piece, char16_t *out)
{
    Q_ASSERT(bodyUnitsAtMost(piece) >= 0);
    m_bodyBytes += piece.size();
    return m_body->decode(piece, out);
}

// Takes whole head lines from the front of piece; leaves in piece what belongs to the body.
bool HttpResponseReader::readHead(QByteArrayView &piece, QString &text)
{
    while (m_phase != Phase::Body) {
        const qsizetype end = piece.indexOf('\n');
        if (m_phase == Phase::StatusLine) {
            const qsizetype upTo = end < 0 ? piece.size() : end + 1;
            if (!looksLikeStatusLine(
                    m_line + piece.first(qMin<qsizetype>(upTo, 5)).toByteArray())) {
                // No HTTP head at all: everything is body.
                const QByteArray held = m_line;
                m_line.clear();
                startBody({});
                m_bodyBytes += held.size();
                m_body->decode(held, text);
                return true;
            }
        }
        if (end < 0) {
            m_line += piece;
            piece = {};
            if (m_line.size() > MaxHeadLineLength) {
                m_error = QStringLiteral("サーバの応答のヘッダー行が長すぎます。");
                return false;
            }
            if (m_headBytes + m_line.size() > MaxHeadBytes) {
                m_error = headTooLong();
                return false;
            }
            return true;
        }
        const QByteArray line = m_line + piece.first(end + 1).toByteArray();
        m_line.clear();
        piece = piece.sliced(end + 1);
        if (!takeHeadLine(line, text))
            return false;
    }
    return true;
}

bool HttpResponseReader::takeHeadLine(const QByteArray &line, QString &text)
{
    QByteArrayView content = line;
    content.chop(content.endsWith("\r\n") ? 2 : 1);
    if (content.size() > MaxHeadLineLength) {
        m_error = QStringLiteral("サーバの応答のヘッダー行が長すぎます。");
        return false;
    }
    m_headBytes += line.size();
    if (m_headBytes > MaxHeadBytes || ++m_headLines > MaxHeadLines) {
        m_error = headTooLong();
        return false;
    }
    m_headDecoder.decode(line, text);

    if (m_phase == Phase::StatusLine) {
        m_phase = Phase::Headers;
    } else if (content.isEmpty()) {
        m_headDecoder.finish(text);
        startBody(charsetOfContentType(m_contentType));
    } else {
        QByteArray value;
        // Of repeated headers the first counts.
        if (m_contentType.isNull() && headerValue(content, "content-type", value))
            m_contentType = value.isNull() ? QByteArray("") : value;
        else if (headerValue(content, "content-length", value))
            takeContentLength(value);
    }
    return true;
}

// A length that cannot be read, or two that disagree, leaves the length unknown for good: the body
// then ends with the connection, and nothing is reserved for it.
void HttpResponseReader::takeContentLength(QByteArrayView value)
{
    const qint64 length = lengthValue(value);
    if (m_lengthUnusable)
        return;
    if (length < 0 || (m_contentLength >= 0 && length != m_contentLength)) {
        m_lengthUnusable = true;
        m_contentLength = -1;
        return;
    }
    m_contentLength = length;
}

void HttpResponseReader::startBody(QByteArrayView charset)
{
    m_phase = Phase::Body;
    m_body = std::make_unique<HttpBodyDecoder>(charset);
}

// Whether start, the first bytes of the answer, can begin "HTTP/1.0 200 OK". A line that ends
// within them ends with its LF, which "HTTP/" does not hold.
bool HttpResponseReader::looksLikeStatusLine(QByteArrayView start)
{
    const QByteArrayView prefix = "HTTP/";
    if (start.size() >= prefix.size())
        return start.startsWith(prefix);
    return prefix.startsWith(start);
}

void HttpResponseReader::finish(QString &text)
{
    if (!m_error.isEmpty())
        return; // the line that broke the rules is not shown
    if (m_phase != Phase::Body) {
        m_headDecoder.decode(m_line, text);
        m_headDecoder.finish(text);
        m_line.clear();
    } else {
        m_body->finish(text);
    }
}

void HttpResponseReader::settle(QString &text)
{
    if (m_error.isEmpty() && m_phase == Phase::Body)
        m_body->settle(text);
}

bool HttpResponseReader::complete() const
{
    return m_phase == Phase::Body && m_contentLength >= 0 && m_bodyBytes >= m_contentLength;
}

qint64 HttpResponseReader::missingBodyBytes() const
{
    if (m_contentLength < 0)
        return 0;
    const qint64 received = m_phase == Phase::Body ? m_bodyBytes : 0;
    return qMax<qint64>(0, m_contentLength - received);
}
