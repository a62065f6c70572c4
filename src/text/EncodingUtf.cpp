#include "text/EncodingUtf.h"

#include <QChar>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Widens the ASCII bytes from p on into units at o, as far as they go; returns how many there were.
// It may write up to 15 units beyond them: the caller's room holds a unit for every byte.
qsizetype widenAscii(const uchar *p, const uchar *end, char16_t *o)
{
    const uchar *const start = p;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(bytes, zero));
        if (const unsigned high = unsigned(_mm_movemask_epi8(bytes)))
            return p - start + std::countr_zero(high);
        p += 16;
        o += 16;
    }
#endif
    while (p < end && *p < 0x80)
        *o++ = *p++;
    return p - start;
}

bool inRange(uchar byte, uchar low, uchar high)
{
    return byte >= low && byte <= high;
}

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

qsizetype decodeUtf8(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    char16_t *o = out.cursor; // in a register, not behind the reference
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            const qsizetype ascii = widenAscii(p, end, o);
            p += ascii;
            o += ascii;
            continue;
        }
        // Japanese text is mostly three-byte sequences: take the well-formed ones straight.
        if ((lead & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80
            && (p[2] & 0xC0) == 0x80) {
            const char16_t unit
                = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (unit >= 0x800 && !QChar::isSurrogate(unit)) {
                *o++ = unit;
                p += 3;
                continue;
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

template<bool Write>
Unencodable encode(QStringView text, Unmappable how, char *&out)
{
    Unencodable first;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    while (p < end) {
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

} // namespace

Unencodable encodeUtf8(QStringView text, Unmappable how, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + 3 * text.size()); // no unit takes more than three bytes
    char *cursor = out.data() + start;
    const Unencodable first = encode<true>(text, how, cursor);
    out.truncate(cursor - out.constData());
    return first;
}

Unencodable findUnencodableUtf8(QStringView text)
{
    char *unused = nullptr;
    return encode<false>(text, Unmappable::Question, unused);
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
