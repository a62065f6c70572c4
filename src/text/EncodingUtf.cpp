#include "text/EncodingUtf.h"

#include "text/AsciiRuns.h"

#include <QChar>
#include <QtEndian>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// SSSE3's byte shuffle puts five sequences together at once; every x86-64 processor of the last
// fifteen years has it, but the build assumes only SSE2, so the decoder is compiled twice and the
// one the processor can run is chosen at the first call.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define VELMORA_SSSE3 1
#define VELMORA_SSSE3_TARGET __attribute__((target("ssse3")))
#endif

namespace {

bool inRange(uchar byte, uchar low, uchar high)
{
    return byte >= low && byte <= high;
}

#if defined(__SSE2__)
// Decodes Count (four or five) three-byte sequences at p into o when the sixteen bytes at p begin
// with them, each a lead byte E1 to EC or EE to EF and two continuation bytes. Those leads can
// start no overlong form and no surrogate, so every such sequence is well-formed; E0 and ED, whose
// second byte has narrower bounds, go the way of one sequence at a time. False, with nothing
// written, when the bytes are anything else: a run of Japanese text goes through here until its
// ASCII or its end.
template<int Count>
Q_ALWAYS_INLINE bool areThreeByteSequences(__m128i bytes)
{
    constexpr unsigned covered = (1u << (3 * Count)) - 1;
    constexpr unsigned leadsWanted = 0b001'001'001'001'001 & covered;
    constexpr unsigned continuationsWanted = 0b110'110'110'110'110 & covered;
    const unsigned leads = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_and_si128(bytes, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)))));
    const unsigned continuations = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_and_si128(bytes, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
    const unsigned narrowLeads
        = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE0))),
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED))))));
    return (leads & covered) == leadsWanted && (continuations & covered) == continuationsWanted
        && (narrowLeads & leadsWanted) == 0;
}

template<int Count>
Q_ALWAYS_INLINE bool threeByteSequences(const uchar *p, char16_t *o)
{
    if (!areThreeByteSequences<Count>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))))
        return false;
    for (int i = 0; i < Count; ++i, p += 3)
        o[i] = char16_t((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return true;
}

#if defined(VELMORA_SSSE3)
// The same with the units made in vector lanes: each lane gets its sequence's last two bytes
// (second byte high) and its lead, shifted and masked into place. It writes eight units, of which
// those past Count are overwritten later: o has room for a unit per byte of the sixteen read.
template<int Count>
VELMORA_SSSE3_TARGET inline bool threeByteSequencesShuffled(const uchar *p, char16_t *o)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (!areThreeByteSequences<Count>(bytes))
        return false;
    const __m128i tails = _mm_shuffle_epi8(
        bytes, _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, 14, 13, -1, -1, -1, -1, -1, -1));
    const __m128i leads = _mm_shuffle_epi8(
        bytes, _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1));
    const __m128i units = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(leads, 12), _mm_and_si128(tails, _mm_set1_epi16(0x3F))),
        _mm_srli_epi16(_mm_and_si128(tails, _mm_set1_epi16(0x3F00)), 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), units);
    return true;
}
#else
template<int Count>
bool threeByteSequencesShuffled(const uchar *p, char16_t *o)
{
    return threeByteSequences<Count>(p, o);
}
#endif
#endif

} // namespace

int utf8SequenceAt(const uchar *p, const uchar *end, char32_t &codePoint)
{
    // The well-formed sequences of the Unicode standard (table 3-7): no overlong forms, no
    // surrogates, nothing above U+10FFFF.
    const uchar lead = *p;
    int length;
    uchar secondLow = 0x80, secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end)
            return -1;
        const uchar next = p[i];
        if (i == 1 ? !inRange(next, secondLow, secondHigh) : !inRange(next, 0x80, 0xBF))
            return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return length;
}

namespace {

// Shuffled: the five-at-a-time step of SSSE3; the caller has that target.
template<bool Shuffled>
Q_ALWAYS_INLINE qsizetype decodeUtf8Runs(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    char16_t *o = out.cursor; // in a register, not behind the reference
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            const qsizetype ascii = asciiruns::widen(p, end, o);
            p += ascii;
            o += ascii;
            continue;
        }
        // Japanese text is mostly three-byte sequences: take the well-formed ones straight, five
        // at a time where they run on.
        if ((lead & 0xF0) == 0xE0) {
#if defined(__SSE2__)
            const uchar *const runStart = p;
            while (end - p >= 16
                && (Shuffled ? threeByteSequencesShuffled<5>(p, o) : threeByteSequences<5>(p, o))) {
                p += 15;
                o += 5;
            }
            if (end - p >= 16
                && (Shuffled ? threeByteSequencesShuffled<4>(p, o) : threeByteSequences<4>(p, o))) {
                p += 12;
                o += 4;
            }
            if (p != runStart)
                continue;
#endif
            if (end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                const char16_t unit
                    = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
                if (unit >= 0x800 && !QChar::isSurrogate(unit)) {
                    *o++ = unit;
                    p += 3;
                    continue;
                }
            }
        }
        out.cursor = o;
        char32_t codePoint = 0;
        int length = utf8SequenceAt(p, end, codePoint);
        if (length < 0) {
            if (!atEnd)
                break;
            length = 0; // cut off by the end of the file
        }
        if (length == 0)
            out.putInvalid(*p++);
        else
            out.putCodePoint(codePoint);
        p += length;
        o = out.cursor;
    }
    out.cursor = o;
    return p - bytes;
}

#if defined(VELMORA_SSSE3)
VELMORA_SSSE3_TARGET qsizetype decodeUtf8Shuffled(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    return decodeUtf8Runs<true>(bytes, size, atEnd, out);
}
#endif

} // namespace

qsizetype decodeUtf8(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
#if defined(VELMORA_SSSE3)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        return decodeUtf8Shuffled(bytes, size, atEnd, out);
#endif
    return decodeUtf8Runs<false>(bytes, size, atEnd, out);
}

qsizetype decodeUtf8WithoutShuffles(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    return decodeUtf8Runs<false>(bytes, size, atEnd, out);
}

qsizetype decodeUtf16(
    const uchar *bytes, qsizetype size, bool bigEndian, bool atEnd, DecodeOutput &out)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    char16_t *o = out.cursor;
    for (; end - p >= 2; p += 2)
        *o++ = bigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
    out.cursor = o;
    // A byte left over is no unit: its escape is marked, so that a save writes it as the one byte
    // it was rather than as a unit (the escape alone could be a lone surrogate of the file).
    if (p < end && atEnd) {
        out.mark(out.cursor, *p);
        out.putInvalid(*p++);
    }
    return p - bytes;
}

namespace {

// An escaped byte reads back as the same escape unless it and the escapes after it spell a
// character. Only escapes can follow it as continuation bytes: every character starts its own
// encoding with an ASCII or a lead byte.
bool utf8EscapeReadsBack(const char16_t *at, const char16_t *end)
{
    uchar bytes[4];
    int count = 0;
    for (; count < 4 && at + count < end && isByteEscape(at[count]); ++count)
        bytes[count] = escapedByte(at[count]);
    char32_t codePoint = 0;
    return utf8SequenceAt(bytes, bytes + count, codePoint) <= 0;
}

#if defined(__SSE2__)
// Eight units without a surrogate, written at out (each unit as four bytes, of which the next unit
// overwrites those past its own): out must have room for one byte more than the units take. The
// encoding of every unit is made in vector lanes and its length chosen without a branch, so text
// that mixes ASCII and kana character by character runs as fast as either alone. False, with
// nothing written, when a surrogate is among the units: those go one by one.
bool encodeBlock(const char16_t *p, char *&out)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i surrogates = _mm_cmpeq_epi16(
        _mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
    if (_mm_movemask_epi8(surrogates))
        return false;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(
            _mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128()))
        == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        out += 8;
        return true;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i continuation = _mm_set1_epi32(0x80);
    for (const __m128i u : {_mm_unpacklo_epi16(units, zero), _mm_unpackhi_epi16(units, zero)}) {
        const __m128i last = _mm_or_si128(continuation, _mm_and_si128(u, low6));
        const __m128i middle
            = _mm_or_si128(continuation, _mm_and_si128(_mm_srli_epi32(u, 6), low6));
        const __m128i three
            = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xE0), _mm_srli_epi32(u, 12)),
                               _mm_slli_epi32(middle, 8)),
                _mm_slli_epi32(last, 16));
        const __m128i two = _mm_or_si128(
            _mm_or_si128(_mm_set1_epi32(0xC0), _mm_srli_epi32(u, 6)), _mm_slli_epi32(last, 8));
        const __m128i isOne = _mm_cmplt_epi32(u, _mm_set1_epi32(0x80));
        const __m128i isTwo = _mm_cmplt_epi32(u, _mm_set1_epi32(0x800)); // ASCII too
        const __m128i oneOrTwo
            = _mm_or_si128(_mm_and_si128(isOne, u), _mm_andnot_si128(isOne, two));
        const __m128i bytes
            = _mm_or_si128(_mm_and_si128(isTwo, oneOrTwo), _mm_andnot_si128(isTwo, three));
        // 3 + (-1 for under 0x800) + (-1 for ASCII)
        const __m128i lengths = _mm_add_epi32(_mm_set1_epi32(3), _mm_add_epi32(isOne, isTwo));
        alignas(16) quint32 word[4];
        alignas(16) qint32 length[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(word), bytes);
        _mm_store_si128(reinterpret_cast<__m128i *>(length), lengths);
        for (int i = 0; i < 4; ++i) {
            const quint32 inOrder = qToLittleEndian(word[i]);
            std::memcpy(out, &inOrder, sizeof inOrder);
            out += length[i];
        }
    }
    return true;
}

// True when none of the eight units at p is a surrogate: they all fit UTF-8.
bool noSurrogateIn(const char16_t *p)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return !_mm_movemask_epi8(_mm_cmpeq_epi16(
        _mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800))));
}
#endif

// Vector runs the eight-unit blocks above where the machine has them; the units they leave, and
// everything without them, go through the loop one unit at a time (which is the whole encoder
// where vectors are missing, and what the tests compare the vectors with).
template<bool Write, bool Vector>
Unencodable encode(QStringView text, Unmappable how, char *&out)
{
    Unencodable first;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    while (p < end) {
#if defined(__SSE2__)
        if constexpr (Vector) {
            if (end - p >= 8) {
                if constexpr (Write) {
                    if (encodeBlock(p, out)) {
                        p += 8;
                        continue;
                    }
                } else if (noSurrogateIn(p)) {
                    p += 8;
                    continue;
                }
            }
        }
#endif
        const char16_t unit = *p;
        if (unit < 0x80) {
            if constexpr (Write)
                *out++ = char(unit);
            ++p;
        } else if (unit < 0x800) {
            if constexpr (Write) {
                *out++ = char(0xC0 | unit >> 6);
                *out++ = char(0x80 | (unit & 0x3F));
            }
            ++p;
        } else if (!QChar::isSurrogate(unit)) {
            if constexpr (Write) {
                *out++ = char(0xE0 | unit >> 12);
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
            }
            ++p;
        } else if (QChar::isHighSurrogate(unit) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            if constexpr (Write) {
                const char32_t codePoint = QChar::surrogateToUcs4(unit, p[1]);
                *out++ = char(0xF0 | codePoint >> 18);
                *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
                *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
                *out++ = char(0x80 | (codePoint & 0x3F));
            }
            p += 2;
        } else if (isByteEscape(unit)
            && (how == Unmappable::Escape || utf8EscapeReadsBack(p, end))) {
            if constexpr (Write)
                *out++ = char(escapedByte(unit));
            ++p;
        } else {
            if (first.position < 0)
                first = {p - begin, unit};
            if constexpr (!Write)
                return first;
            *out++ = '?';
            ++p;
        }
    }
    return first;
}

template<bool Vector>
Unencodable encodeInto(QStringView text, Unmappable how, QByteArray &out)
{
    const qsizetype start = out.size();
    // No unit takes more than three bytes; the blocks store one byte past their last unit.
    out.resize(start + 3 * text.size() + 1);
    char *cursor = out.data() + start;
    const Unencodable first = encode<true, Vector>(text, how, cursor);
    out.truncate(cursor - out.constData());
    return first;
}

} // namespace

Unencodable encodeUtf8(QStringView text, Unmappable how, QByteArray &out)
{
    return encodeInto<true>(text, how, out);
}

Unencodable encodeUtf8Scalar(QStringView text, Unmappable how, QByteArray &out)
{
    return encodeInto<false>(text, how, out);
}

Unencodable findUnencodableUtf8(QStringView text)
{
    char *unused = nullptr;
    return encode<false, true>(text, Unmappable::Question, unused);
}

void encodeUtf16(QStringView text, bool bigEndian, QByteArray &out, std::span<const TextMark> marks)
{
    // Only a byte that ends the text can go back as the byte it was; anywhere else, it would
    // shift every unit after it, so there it is written as the unit its escape is.
    const bool oddByte = !marks.empty() && marks.back().position == text.size() - 1
        && text.back().unicode() == byteEscape(uchar(marks.back().value))
        && marks.back().value < 0x100;
    const QStringView units = oddByte ? text.chopped(1) : text;
    const qsizetype start = out.size();
    out.resize(start + 2 * units.size() + (oddByte ? 1 : 0));
    char *cursor = out.data() + start;
    const char16_t *const end = units.utf16() + units.size();
    for (const char16_t *p = units.utf16(); p < end; ++p) {
        *cursor++ = char(bigEndian ? *p >> 8 : *p);
        *cursor++ = char(bigEndian ? *p : *p >> 8);
    }
    if (oddByte)
        *cursor++ = char(marks.back().value);
    out.truncate(cursor - out.constData());
}
