#include "text/Encoding.h"

#include "text/EncodingUtf.h"

#include <QChar>

#include <cstring>
#include <utility>

QByteArrayView byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16LE:
        return "\xFF\xFE";
    case Encoding::Utf16BE:
        return "\xFE\xFF";
    case Encoding::Cp932:
    case Encoding::Utf8:
        break;
    }
    return {};
}

// Without a byte-order mark, the bytes are weighed: UTF-8 against CP932.
// - For UTF-8 count sequences of three or four bytes, which Japanese UTF-8 text is full of and
//   CP932 text forms only by chance (a kanji from E0 on before a kana), and two-byte sequences that
//   read as unlikely CP932: a Latin letter beside an ASCII letter ("naïve" reads "naﾃｯve", a
//   half-width katakana pair inside a word), or a second byte 80 or A0 (a C1 control and a
//   private-use character in CP932, as "à" or Cyrillic "р" give).
// - Against it count stretches of bytes that start no well-formed sequence. A stretch, not each
//   byte: one stray byte inside a character breaks the bytes that follow it too.
// - Other two-byte sequences count for neither: half-width katakana such as "ﾃｽ" (C3 BD) make
//   well-formed UTF-8 by chance, and so does much else.
// The bytes are UTF-8 when there is evidence for it and it outweighs the bad stretches three to
// one (a UTF-8 Japanese text with a few stray bytes, which then become escapes); else CP932, as
// ASCII-only and empty files are. Once 1024 bad stretches have failed the weighing, the file is
// CP932 without reading the rest: a large CP932 file is settled in its first kilobytes. (Measured
// on the Japanese messages of the system's translations, about forty thousand: none in CP932,
// half-width katakana or not, passes for UTF-8 but one valid UTF-8 by chance, and two stray bytes
// in one of more than twenty characters leave nearly all of them UTF-8.)

namespace {

constexpr qint64 kEvidencePerBadStretch = 3;
constexpr qint64 kSettlingBadStretches = 1024;

bool isAsciiLetter(uchar byte)
{
    return uchar((byte | 0x20) - 'a') < 26;
}

bool isLatinLetter(char32_t codePoint)
{
    return codePoint >= 0xC0 && codePoint <= 0x24F && codePoint != 0xD7 && codePoint != 0xF7;
}

} // namespace

bool EncodingDetector::feed(QByteArrayView piece)
{
    if (!m_startTaken) {
        const qsizetype wanted = qMin(3 - m_start.size(), piece.size());
        m_start.append(piece.first(wanted));
        piece = piece.sliced(wanted);
        if (m_start.size() < 3)
            return false;
        takeStart();
    }
    if (!m_settled)
        take(piece, false);
    return m_settled.has_value();
}

Encoding EncodingDetector::finish()
{
    if (!m_startTaken)
        takeStart();
    if (!m_settled)
        take({}, true);
    if (!m_settled) {
        m_settled = evidence() > 0 && evidence() >= kEvidencePerBadStretch * m_invalidRuns
            ? Encoding::Utf8
            : Encoding::Cp932;
    }
    return *m_settled;
}

void EncodingDetector::takeStart()
{
    m_startTaken = true;
    const QByteArray start = std::exchange(m_start, {});
    // A UTF-16 mark counts even before an odd length: the byte left over becomes an escape.
    for (const Encoding marked : {Encoding::Utf8Bom, Encoding::Utf16LE, Encoding::Utf16BE}) {
        if (start.startsWith(byteOrderMark(marked))) {
            m_settled = marked;
            return;
        }
    }
    take(start, false);
}

void EncodingDetector::take(QByteArrayView piece, bool atEnd)
{
    // Finish the sequence the last piece left open, a byte at a time, as StreamDecoder does.
    while (!m_pending.isEmpty() && !m_settled) {
        const auto *pending = reinterpret_cast<const uchar *>(m_pending.constData());
        m_pending.remove(0, scan(pending, m_pending.size(), atEnd && piece.isEmpty()));
        if (m_pending.isEmpty() || piece.isEmpty())
            break;
        m_pending.append(piece.front());
        piece = piece.sliced(1);
    }
    if (!piece.isEmpty() && !m_settled) {
        const auto *bytes = reinterpret_cast<const uchar *>(piece.data());
        m_pending = piece.sliced(scan(bytes, piece.size(), atEnd)).toByteArray();
    }
}

qsizetype EncodingDetector::scan(const uchar *bytes, qsizetype size, bool atEnd)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    while (p < end) {
        if (*p < 0x80) {
            if (m_latinLetterPending && isAsciiLetter(*p))
                ++m_unlikelyPairs;
            m_latinLetterPending = false;
            m_inInvalidRun = false;
            ++p;
            while (end - p >= 8) {
                quint64 block;
                std::memcpy(&block, p, sizeof block);
                if (block & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            while (p < end && *p < 0x80)
                ++p;
            m_previous = p[-1];
            continue;
        }
        m_latinLetterPending = false;
        // Japanese text is mostly three-byte sequences: take the well-formed ones straight.
        if ((*p & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const char16_t unit = char16_t((*p & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (unit >= 0x800 && !QChar::isSurrogate(unit)) {
                ++m_longSequences;
                m_inInvalidRun = false;
                p += 3;
                m_previous = p[-1];
                continue;
            }
        }
        char32_t codePoint = 0;
        const int length = utf8SequenceAt(p, end, codePoint);
        if (length < 0 && !atEnd)
            break; // the next piece tells
        if (length <= 0) {
            m_previous = *p++;
            if (!m_inInvalidRun) {
                m_inInvalidRun = true;
                ++m_invalidRuns;
                if (m_invalidRuns >= kSettlingBadStretches
                    && evidence() < kEvidencePerBadStretch * m_invalidRuns) {
                    m_settled = Encoding::Cp932;
                    return size;
                }
            }
            continue;
        }
        m_inInvalidRun = false;
        if (length >= 3) {
            ++m_longSequences;
        } else if (p[1] == 0x80 || p[1] == 0xA0) {
            ++m_unlikelyPairs;
        } else if (isLatinLetter(codePoint)) {
            if (isAsciiLetter(m_previous))
                ++m_unlikelyPairs;
            else
                m_latinLetterPending = true; // the byte after it may still tell
        }
        p += length;
        m_previous = p[-1];
    }
    return p - bytes;
}

Encoding detectEncoding(QByteArrayView bytes)
{
    EncodingDetector detector;
    detector.feed(bytes);
    return detector.finish();
}

QString withoutLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}
