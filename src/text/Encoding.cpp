#include "text/Encoding.h"

#include "text/Cp932Tables.h"
#include "text/EncodingUtf.h"
#include "text/EucJpCodec.h"

#include <QChar>

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    case Encoding::EucJp:
    case Encoding::Iso2022Jp:
        break;
    }
    return {};
}

QString encodingLabel(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp932:
        return QStringLiteral("Shift_JIS (CP932)");
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf8Bom:
        return QStringLiteral("UTF-8 (BOM)");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case Encoding::EucJp:
        return QStringLiteral("EUC-JP");
    case Encoding::Iso2022Jp:
        return QStringLiteral("ISO-2022-JP");
    }
    return QString();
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
// Bytes that are valid UTF-8 throughout, with eight two-byte sequences at least, are UTF-8 too
// unless CP932 reads them far better: kana and kanji at least half of the characters CP932 reads
// beyond ASCII, and three of them for each bad stretch. Text in another script of two-byte
// letters (Arabic, Hebrew) gives no evidence above, and CP932 reads it as half-width katakana with
// a stray kanji and escape. (On the same messages the figures stay as they were; of the messages
// of the system's translations in UTF-8, 76% of the Arabic ones are taken for it against 3%
// before, Hebrew 65% against 47%, Greek 93% against 60%, Russian 95% against 76%: the rest are
// short.)
//
// Two more come first and after: bytes that are all below 0x80 with a designation of JIS X 0208
// (ESC $ B, ESC $ @) are ISO-2022-JP. Bytes that are not UTF-8 are EUC-JP when they read as EUC-JP
// with few bad stretches (three kana for each, as above) and either CP932 reads them worse (it has
// more bad stretches: kanji-only text) or a quarter of the EUC-JP characters are kana, and there
// are two EUC-JP characters at least (Japanese prose is half kana). CP932 text of kana and kanji is
// full of bytes 81-A0, which EUC-JP has no use for; half-width katakana read as EUC-JP kanji,
// hardly ever as kana; a file of one kana and ASCII stays CP932, as ASCII-only and empty files do.
// (Measured on the same messages: none in CP932 passes for EUC-JP; in EUC-JP 95% are taken for
// it, the rest, short ones of a few kanji or one kana, stay CP932; in ISO-2022-JP all are.)
// Bytes are EUC-JP as well when every byte above ASCII fits EUC-JP's codes, assigned or not, with a
// code holding a byte E0-FE (which half-width katakana never are) and CP932 finding bad stretches:
// a table of codes, most of them unassigned, that CP932 text could not be, as it has no bytes
// 80-A0.

namespace {

constexpr qint64 EvidencePerBadStretch = 3;
constexpr qint64 SettlingBadStretches = 1024;
constexpr qint64 ManyTwoByteSequences = 8;

bool isAsciiLetter(uchar byte)
{
    return uchar((byte | 0x20) - 'a') < 26;
}

bool isLatinLetter(char32_t codePoint)
{
    return codePoint >= 0xC0 && codePoint <= 0x24F && codePoint != 0xD7 && codePoint != 0xF7;
}

// The bytes from p on that are only ASCII and well-formed three-byte sequences (leads E1 to EF but
// ED, which alone can make a surrogate, each with two continuation bytes), taken sixteen at a time,
// with the number of those sequences. Japanese UTF-8 is nearly all such bytes, mixed character by
// character, where a loop over characters guesses each branch wrong half the time. Stops where a
// block holds anything else, or at its sequence that goes on past the end of the bytes.
qsizetype asciiAndThreeByteRun(const uchar *p, const uchar *end, qint64 &sequences)
{
    const uchar *const from = p;
#if defined(__SSE2__)
    const __m128i highNibble = _mm_set1_epi8(char(0xF0));
    const __m128i threeByteLead = _mm_set1_epi8(char(0xE0));
    const __m128i highTwoBits = _mm_set1_epi8(char(0xC0));
    const __m128i continuation = _mm_set1_epi8(char(0x80));
    const __m128i e0 = _mm_set1_epi8(char(0xE0));
    const __m128i ed = _mm_set1_epi8(char(0xED));
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned high = unsigned(_mm_movemask_epi8(block));
        if (high == 0) {
            p += 16;
            continue;
        }
        const unsigned leads = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, highNibble), threeByteLead)));
        const unsigned continuations = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, highTwoBits), continuation)));
        // E0 and ED need their second byte looked at (overlong forms, surrogates).
        const unsigned checked = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, e0), _mm_cmpeq_epi8(block, ed))));
        // A sequence that starts in the last two bytes is left to the next block.
        const int length = leads & 0x8000 ? 15 : leads & 0x4000 ? 14 : 16;
        const unsigned in = (1u << length) - 1;
        const unsigned expected = ((leads << 1) | (leads << 2)) & in;
        if ((high & in & ~(leads | continuations)) != 0 || (checked & in) != 0
            || (leads & in & ~(in >> 2)) != 0 || (continuations & in) != expected)
            break;
        sequences += __builtin_popcount(leads & in);
        p += length;
    }
#else
    Q_UNUSED(end);
    Q_UNUSED(sequences);
#endif
    return p - from;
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
    if (!m_settled)
        m_settled = weighed();
    return *m_settled;
}

Encoding EncodingDetector::answerSoFar() const
{
    if (m_settled)
        return *m_settled;
    if (!m_startTaken) // too few bytes to tell a byte-order mark yet
        return Encoding::Cp932;
    return weighed();
}

Encoding EncodingDetector::weighed() const
{
    if (!m_sawHighByte && m_sawDesignation)
        return Encoding::Iso2022Jp;
    if (utf8Wins() || utf8Throughout())
        return Encoding::Utf8;
    if (eucJpWins() || eucJpThroughout())
        return Encoding::EucJp;
    return Encoding::Cp932;
}

bool EncodingDetector::utf8Throughout() const
{
    // Kana and kanji must be most of what CP932 reads: a text in another script read as CP932 is
    // mostly half-width katakana, with a kanji or a kana here and there where a second byte
    // pairs with the next letter.
    const bool cp932FarBetter = 2 * m_cp932Japanese >= m_cp932Characters
        && m_cp932Japanese >= EvidencePerBadStretch * m_cp932BadRuns;
    return m_invalidRuns == 0 && m_twoByteSequences >= ManyTwoByteSequences && !cp932FarBetter;
}

bool EncodingDetector::eucJpThroughout() const
{
    return !m_japaneseDone && m_eucBroken == 0 && m_eucSawHighPair
        && m_eucSequences + m_eucUnassigned >= 2 && m_cp932BadRuns > 0;
}

bool EncodingDetector::utf8Wins() const
{
    return evidence() > 0 && evidence() >= EvidencePerBadStretch * m_invalidRuns;
}

bool EncodingDetector::eucJpWins() const
{
    if (m_japaneseDone || m_eucSequences < 2 || m_eucKana < EvidencePerBadStretch * m_eucBadRuns)
        return false;
    return m_cp932BadRuns > m_eucBadRuns || (m_eucKana >= 2 && 4 * m_eucKana >= m_eucSequences);
}

bool EncodingDetector::eucJpRuledOut() const
{
    return m_japaneseDone
        || (m_eucBadRuns >= SettlingBadStretches && m_eucKana < EvidencePerBadStretch * m_eucBadRuns
            && (m_eucBroken > 0 || !m_eucSawHighPair));
}

void EncodingDetector::scanJapanese(const uchar *bytes, qsizetype size)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    while (p < end && !m_japaneseDone) {
        if (*p < 0x80 && m_eucLead == 0 && m_cp932Lead == 0) {
            // ASCII closes no sequence here: skip it but for ESC, while ISO-2022-JP is possible.
            const uchar *runEnd = p;
            while (runEnd < end && *runEnd < 0x80)
                ++runEnd;
            if (!m_sawHighByte) {
                for (const uchar *q = p; q < runEnd; ++q) {
                    if (*q == 0x1B)
                        m_escapeState = 1;
                    else if (m_escapeState == 1 && *q == '$')
                        m_escapeState = 2;
                    else {
                        m_sawDesignation
                            = m_sawDesignation || (m_escapeState == 2 && (*q == 'B' || *q == '@'));
                        m_escapeState = 0;
                    }
                }
            }
            m_eucInBadRun = m_cp932InBadRun = false;
            p = runEnd;
            continue;
        }
        takeJapaneseByte(*p++);
        if (eucJpRuledOut())
            m_japaneseDone = true;
    }
}

void EncodingDetector::takeJapaneseByte(uchar byte)
{
    m_sawHighByte = m_sawHighByte || byte >= 0x80;
    const auto inRange = [](uchar b, uchar low, uchar high) { return b >= low && b <= high; };

    // CP932 as its decoder reads it: a lead byte and its trail, a lead byte and a byte that is not
    // ASCII as one bad unit when they make no character, or a byte on its own.
    bool trailTaken = false;
    if (m_cp932Lead != 0) {
        const quint16 code = quint16(m_cp932Lead << 8 | byte);
        trailTaken = cp932DoubleByte[code] != 0 || byte >= 0x80;
        m_cp932Lead = 0;
        if (cp932DoubleByte[code] == 0) {
            m_cp932BadRuns += !m_cp932InBadRun;
            m_cp932InBadRun = true;
        } else {
            m_cp932InBadRun = false;
            ++m_cp932Characters;
            // Kana (82 9F-F1, 83 40-96) and the kanji of both levels.
            m_cp932Japanese += (code >= 0x829F && code <= 0x82F1)
                || (code >= 0x8340 && code <= 0x8396) || (code >= 0x889F && code <= 0x9FFC)
                || (code >= 0xE040 && code <= 0xEAA4);
        }
    }
    if (!trailTaken) {
        const char16_t alone = cp932SingleByte[byte];
        const bool leadRange = uchar((byte ^ 0x20) - 0xA1) < 0x3C; // 81-9F, E0-FC
        if (alone == Cp932LeadByte) {
            m_cp932Lead = byte;
        } else if (alone == Cp932InvalidByte) {
            if (leadRange) // a lead byte without pairs, which still takes the byte after it
                m_cp932Lead = byte;
            m_cp932BadRuns += !m_cp932InBadRun;
            m_cp932InBadRun = true;
        } else {
            m_cp932InBadRun = false;
            m_cp932Characters += byte >= 0x80;
        }
    }

    // EUC-JP: a lead byte (A1-FE, 8E, 8F) and one or two more in A1-FE.
    const auto bad = [this] {
        m_eucBadRuns += !m_eucInBadRun;
        m_eucInBadRun = true;
        m_eucLead = m_eucSecond = 0;
    };
    const auto broken = [&] {
        ++m_eucBroken;
        bad();
    };
    if (m_eucLead != 0) {
        const uchar lead = m_eucLead;
        if (lead == 0x8E) {
            if (inRange(byte, 0xA1, 0xDF)) {
                ++m_eucSequences;
                m_eucLead = 0;
                m_eucInBadRun = false;
                return;
            }
            broken();
        } else if (lead == 0x8F) {
            if (inRange(byte, 0xA1, 0xFE)) {
                if (m_eucSecond == 0) {
                    m_eucSecond = byte;
                    return;
                }
                ++m_eucSequences;
                m_eucLead = m_eucSecond = 0;
                m_eucInBadRun = false;
                return;
            }
            broken();
        } else {
            if (inRange(byte, 0xA1, 0xFE)) {
                m_eucSawHighPair = m_eucSawHighPair || lead >= 0xE0 || byte >= 0xE0;
                if (eucjp::plane1Unit(lead - 0xA0, byte - 0xA0) != 0) {
                    ++m_eucSequences;
                    m_eucKana += lead == 0xA4 || lead == 0xA5;
                    m_eucLead = 0;
                    m_eucInBadRun = false;
                    return;
                }
                ++m_eucUnassigned;
                bad();
                return;
            }
            broken();
        }
    }
    if (byte < 0x80)
        m_eucInBadRun = false;
    else if (byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE))
        m_eucLead = byte;
    else
        broken();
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
    // In chunks, so that a file read at once is settled in its first ones all the same.
    constexpr qsizetype Chunk = 64 * 1024;
    do {
        const QByteArrayView chunk = piece.first(qMin(Chunk, piece.size()));
        piece = piece.sliced(chunk.size());
        scanJapanese(reinterpret_cast<const uchar *>(chunk.data()), chunk.size());
        takeChunk(chunk, atEnd && piece.isEmpty());
        if (!m_settled && m_invalidRuns >= SettlingBadStretches && !utf8Wins()
            && m_eucKana >= EvidencePerBadStretch * SettlingBadStretches && eucJpWins())
            m_settled = Encoding::EucJp;
    } while (!piece.isEmpty() && !m_settled);
}

void EncodingDetector::takeChunk(QByteArrayView piece, bool atEnd)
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
        if (!m_latinLetterPending) {
            const qsizetype taken = asciiAndThreeByteRun(p, end, m_longSequences);
            if (taken > 0) {
                p += taken;
                m_inInvalidRun = false;
                m_previous = p[-1];
                if (p == end)
                    break;
            }
        }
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
                if (m_invalidRuns >= SettlingBadStretches
                    && evidence() < EvidencePerBadStretch * m_invalidRuns && eucJpRuledOut()) {
                    m_settled = Encoding::Cp932;
                    return size;
                }
            }
            continue;
        }
        m_inInvalidRun = false;
        m_twoByteSequences += length == 2;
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
