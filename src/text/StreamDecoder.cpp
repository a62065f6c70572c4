#include "text/StreamDecoder.h"

#include "text/EncodingUtf.h"
#include "text/EucJpCodec.h"

StreamDecoder::StreamDecoder(Encoding encoding, DuplicateForms *seen, std::vector<TextMark> *marks)
    : m_encoding(encoding)
    , m_seen(seen)
    , m_marks(marks)
    , m_lookingForMark(!byteOrderMark(encoding).isEmpty())
{ }

QString StreamDecoder::decode(QByteArrayView piece)
{
    QString text;
    decode(piece, text);
    return text;
}

QString StreamDecoder::finish()
{
    QString text;
    finish(text);
    return text;
}

void StreamDecoder::decode(QByteArrayView piece, QString &text)
{
    decodeInto(piece, false, text);
}

void StreamDecoder::finish(QString &text)
{
    m_lookingForMark = false; // a cut-off mark is text like any other
    decodeInto({}, true, text);
}

// Holds back the first bytes until they show whether they are the byte-order mark, and drops it.
QByteArrayView StreamDecoder::takeByteOrderMark(QByteArrayView piece)
{
    const QByteArrayView mark = byteOrderMark(m_encoding);
    const qsizetype wanted = qMin(mark.size() - m_pending.size(), piece.size());
    m_pending.append(piece.first(wanted));
    if (m_pending.size() < mark.size() && mark.startsWith(m_pending))
        return {};
    m_lookingForMark = false;
    if (m_pending == mark)
        m_pending.clear();
    return piece.sliced(wanted);
}

void StreamDecoder::decodeInto(QByteArrayView piece, bool atEnd, QString &text)
{
    if (m_lookingForMark)
        piece = takeByteOrderMark(piece);

    // No encoding gives more than one unit per byte, but for the designations ISO-2022-JP keeps
    // at the end.
    const qsizetype room = m_pending.size() + piece.size() + 16;
    const qsizetype start = text.size();
    text.resize(start + room);
    DecodeOutput out;
    out.begin = out.cursor = reinterpret_cast<char16_t *>(text.data()) + start;
    out.offset = m_produced;
    out.invalidCount = m_invalidCount;
    out.firstInvalid = m_firstInvalid;
    out.marks = m_marks;

    // Finish the sequence the last piece left open, feeding it one byte at a time so that it never
    // holds more than the longest sequence.
    while (!m_pending.isEmpty()) {
        m_pending.remove(0, decodeBytes(m_pending, atEnd && piece.isEmpty(), out));
        if (m_pending.isEmpty() || piece.isEmpty())
            break;
        m_pending.append(piece.front());
        piece = piece.sliced(1);
    }
    if (!piece.isEmpty()) {
        const auto *data = reinterpret_cast<const uchar *>(piece.data());
        const qsizetype used = decodeBytes(data, piece.size(), atEnd, out);
        m_pending = piece.sliced(used).toByteArray();
    }
    if (atEnd && m_encoding == Encoding::Iso2022Jp)
        finishIso2022Jp(out, m_iso2022Jp);

    const qsizetype produced = out.cursor - out.begin;
    text.truncate(start + produced);
    m_produced += produced;
    m_invalidCount = out.invalidCount;
    m_firstInvalid = out.firstInvalid;
}

qsizetype StreamDecoder::decodeBytes(const QByteArray &bytes, bool atEnd, DecodeOutput &out)
{
    return decodeBytes(
        reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), atEnd, out);
}

qsizetype StreamDecoder::decodeBytes(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    switch (m_encoding) {
    case Encoding::Cp932:
        return decodeCp932(bytes, size, atEnd, out, m_seen);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return decodeUtf8(bytes, size, atEnd, out);
    case Encoding::Utf16LE:
        return decodeUtf16(bytes, size, false, atEnd, out);
    case Encoding::Utf16BE:
        return decodeUtf16(bytes, size, true, atEnd, out);
    case Encoding::EucJp:
        return decodeEucJp(bytes, size, atEnd, out);
    case Encoding::Iso2022Jp:
        return decodeIso2022Jp(bytes, size, atEnd, out, m_iso2022Jp);
    }
    return size;
}
