/*
 * Turns bytes that arrive in pieces into UTF-16 units, with every overload ending in one private
 * routine that writes through a raw pointer. Bytes that cannot be decoded yet wait in m_pending,
 * which serves both a partly seen byte-order mark and a character cut between pieces. Running
 * totals are lent to each DecodeOutput and read back afterwards, so positions count over the whole
 * stream. Pieces must come in order, and finish() comes after the last one to flush what is still
 * held.
 */
#include "text/StreamDecoder.h"

#include "text/DecodeInParts.h"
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
    const qsizetype start = text.size();
    text.resize(start + unitsAtMost(0));
    // Goes through the pointer overload because that one also ends the search for a byte-order
    // mark.
    text.truncate(start + finish(reinterpret_cast<char16_t *>(text.data()) + start));
}

// Holds back the first bytes until they show whether they are the byte-order mark, and drops it.
QByteArrayView StreamDecoder::takeByteOrderMark(QByteArrayView piece)
{
    const QByteArrayView mark = byteOrderMark(m_encoding);
    // For UTF-8 with a mark, the pieces EF and then BB BF 41 take min(3, 1) = 1 byte, then min(2,
    // 3) = 2, and 41 is returned as text.
    const qsizetype wanted = qMin(mark.size() - m_pending.size(), piece.size());
    m_pending.append(piece.first(wanted));
    if (m_pending.size() < mark.size() && mark.startsWith(m_pending))
        return {};
    m_lookingForMark = false;
    // Bytes that turn out not to be the mark stay in m_pending, so decodeInto() decodes them ahead
    // of the rest of the piece.
    if (m_pending == mark)
        m_pending.clear();
    return piece.sliced(wanted);
}

qsizetype StreamDecoder::decode(QByteArrayView piece, char16_t *out)
{
    return decodeInto(piece, false, out);
}

qsizetype StreamDecoder::finish(char16_t *out)
{
    m_lookingForMark = false; // a cut-off mark is text like any other
    return decodeInto({}, true, out);
}

void StreamDecoder::decodeInto(QByteArrayView piece, bool atEnd, QString &text)
{
    // The room is reckoned before the mark is taken: unitsAtMost() holds either way.
    const qsizetype start = text.size();
    text.resize(start + unitsAtMost(piece.size()));
    const qsizetype produced
        = decodeInto(piece, atEnd, reinterpret_cast<char16_t *>(text.data()) + start);
    text.truncate(start + produced);
}

qsizetype StreamDecoder::decodeInto(QByteArrayView piece, bool atEnd, char16_t *out)
{
    if (m_lookingForMark)
        piece = takeByteOrderMark(piece);

    DecodeOutput output;
    output.begin = output.cursor = out;
    output.offset = m_produced;
    output.invalidCount = m_invalidCount;
    output.firstInvalid = m_firstInvalid;
    output.marks = m_marks;

    // Finish the sequence the last piece left open, feeding it one byte at a time so that it never
    // holds more than the longest sequence.
    while (!m_pending.isEmpty()) {
        // The held bytes are the end of the input only once the piece is used up too. In UTF-8, E3
        // held and 81 82 arriving takes two rounds of appending before all three bytes go out as
        // one unit.
        m_pending.remove(0, decodeBytes(m_pending, atEnd && piece.isEmpty(), output));
        if (m_pending.isEmpty() || piece.isEmpty())
            break;
        m_pending.append(piece.front());
        piece = piece.sliced(1);
    }
    if (!piece.isEmpty()) {
        const auto *data = reinterpret_cast<const uchar *>(piece.data());
        const qsizetype used = decodeBytes(data, piece.size(), atEnd, output);
        // The unused tail is copied, since the view's bytes belong to the caller and may be gone
        // by the next call.
        m_pending = piece.sliced(used).toByteArray();
    }
    if (atEnd && m_encoding == Encoding::Iso2022Jp)
        finishIso2022Jp(output, m_iso2022Jp);

    const qsizetype produced = output.cursor - output.begin;
    m_produced += produced;
    m_invalidCount = output.invalidCount;
    m_firstInvalid = output.firstInvalid;
    return produced;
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
        return decodeInParts(Encoding::Cp932, bytes, size, atEnd, out, m_seen);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return decodeUtf8(bytes, size, atEnd, out);
    case Encoding::Utf16LE:
        return decodeUtf16(bytes, size, false, atEnd, out);
    case Encoding::Utf16BE:
        return decodeUtf16(bytes, size, true, atEnd, out);
    case Encoding::EucJp:
        return decodeInParts(Encoding::EucJp, bytes, size, atEnd, out, m_seen);
    case Encoding::Iso2022Jp:
        return decodeIso2022Jp(bytes, size, atEnd, out, m_iso2022Jp);
    }
    return size;
}
