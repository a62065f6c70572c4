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

// A Content-Length value: one number of digits (no sign, no space inside, any number of leading
// zeros), or a list of them that all say the same ("5, 5", as a proxy that joins repeated fields
// writes it; empty elements ignored); -1 for anything else, a number past qint64 included.
qint64 lengthValue(QByteArrayView value)
{
    qint64 agreed = -1;
    while (!value.isEmpty()) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView element = (comma < 0 ? value : value.first(comma)).trimmed();
        value = comma < 0 ? QByteArrayView() : value.sliced(comma + 1);
        if (element.isEmpty())
            continue;
        qint64 length = 0;
        for (const char c : element) {
            if (c < '0' || c > '9')
                return -1;
            const int digit = c - '0';
            if (length > (std::numeric_limits<qint64>::max() - digit) / 10)
                return -1;
            length = length * 10 + digit;
        }
        if (agreed >= 0 && length != agreed)
            return -1;
        agreed = length;
    }
    return agreed;
}

// What the user is told of a Content-Length that cannot be read: the value, cut where it runs long.
QString invalidLength(QByteArrayView value)
{
    constexpr qsizetype MaxShown = 40;
    QString shown = QString::fromLatin1(value.first(qMin(value.size(), MaxShown)));
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            c = u'?';
    }
    if (value.size() > MaxShown)
        shown += QStringLiteral("…");
    return QStringLiteral("サーバの応答の長さ（Content-Length: %1）が正しくないため、"
                          "受信を中止しました。応答がどこで終わるか分かりません。")
        .arg(shown);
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
        return endHead(text);
    } else {
        QByteArray value;
        // Of repeated headers the first counts.
        if (m_contentType.isNull() && headerValue(content, "content-type", value))
            m_contentType = value.isNull() ? QByteArray("") : value;
        else if (headerValue(content, "content-length", value))
            takeContentLength(value);
        else if (headerValue(content, "transfer-encoding", value))
            m_transferEncoding = true;
    }
    return true;
}

// Of several Content-Length lines each must be readable and all must agree; the verdict waits for
// the end of the head, where a Transfer-Encoding would override them all.
void HttpResponseReader::takeContentLength(QByteArrayView value)
{
    if (m_lengthInvalid)
        return;
    const qint64 length = lengthValue(value);
    if (length < 0 || (m_contentLength >= 0 && length != m_contentLength)) {
        m_lengthInvalid = true;
        m_invalidLength = (m_contentLength >= 0 ? QByteArray::number(m_contentLength) + ", " : "")
            + value.toByteArray();
        m_contentLength = -1;
        return;
    }
    m_contentLength = length;
}

// The head is over: without a Transfer-Encoding a Content-Length that cannot be read leaves no way
// to tell where the body ends, and an answer cut short would pass for a whole one, so the answer
// is refused (RFC 9112, 6.3). With one, the length counts for nothing and the body ends with the
// connection.
bool HttpResponseReader::endHead(QString &text)
{
    m_headDecoder.finish(text);
    if (m_transferEncoding) {
        m_contentLength = -1;
    } else if (m_lengthInvalid) {
        m_error = invalidLength(m_invalidLength);
        return false;
    }
    startBody(charsetOfContentType(m_contentType));
    return true;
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
