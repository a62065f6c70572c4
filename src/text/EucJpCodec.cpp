#include "text/EucJpCodec.h"

#include "text/AsciiRuns.h"
#include "text/Cp932Tables.h"
#include "text/JisRows.h"

#include <QChar>
#include <QtEndian>

#include <memory>

namespace {

constexpr uint32_t kUnmapped = 0xFFFFFFFF;
constexpr uint32_t kOtherCode = 1u << 16;

bool inRange(uchar byte, uchar low, uchar high)
{
    return byte >= low && byte <= high;
}

// Made once from the CP932 tables: what each code reads as, and the code each character is
// written with (a byte below 0x100, two bytes below 0x10000, else 8F and two bytes).
struct EucTables
{
    // A1A1-FEFE: the unit, 0 where no character is, and kOtherCode where the character is written
    // with another code.
    uint32_t plane1[94 * 94] {};
    char16_t plane3[94 * 94] {}; // 8FA1A1-8FFEFE: rows 85-94 alone
    uint32_t encode[65536];
    // The decoder's quick way through runs of kana and kanji, indexed by the two bytes at its
    // place: the unit of a plain JIS X 0208 code, kNotPlain for every other pair (no code, a code
    // written otherwise, 8E or 8F, an ASCII byte), so that one look-up and one branch do for both
    // bytes' ranges and the code.
    static constexpr char16_t kNotPlain = 0xFFFF;
    char16_t plainPairs[65536];

    EucTables()
    {
        std::fill(std::begin(encode), std::end(encode), kUnmapped);
        for (int byte = 0; byte < 0x80; ++byte)
            encode[cp932SingleByte[byte]] = uint32_t(byte);
        for (int byte = 0xA1; byte <= 0xDF; ++byte)
            encode[cp932SingleByte[byte]] = 0x8E00u | uint32_t(byte);
        // Rows 85-94 of each plane are the user-defined area, which CP932 keeps in rows 95-114.
        const auto add = [&](auto *plane, int row, int cp932Row, uint32_t prefix) {
            for (int cell = 1; cell <= 94; ++cell) {
                const char16_t unit = cp932DoubleByte[jisrows::cp932Code(cp932Row, cell)];
                if (unit == 0)
                    continue;
                plane[(row - 1) * 94 + cell - 1] = unit;
                const uint32_t code = prefix | uint32_t(row + 0xA0) << 8 | uint32_t(cell + 0xA0);
                // Where a character has two codes here, the one from CP932's own choice; else
                // the first, which is the row of JIS X 0208 before NEC row 13.
                const bool windowsChoice
                    = cp932EncodeTable[unit] == jisrows::cp932Code(cp932Row, cell);
                if (encode[unit] == kUnmapped || windowsChoice)
                    encode[unit] = code;
            }
        };
        for (int row = 1; row <= 84; ++row)
            add(plane1, row, row, 0);
        for (int row = 85; row <= 94; ++row) {
            add(plane1, row, row + 10, 0);
            add(plane3, row, row + 20, 0x8F0000);
        }
        std::fill(std::begin(plainPairs), std::end(plainPairs), kNotPlain);
        for (int index = 0; index < 94 * 94; ++index) {
            const uint32_t code = uint32_t(index / 94 + 0xA1) << 8 | uint32_t(index % 94 + 0xA1);
            if (plane1[index] != 0 && encode[plane1[index]] != code)
                plane1[index] |= kOtherCode;
            if (plane1[index] != 0 && !(plane1[index] & kOtherCode))
                plainPairs[code] = char16_t(plane1[index]);
        }
    }
};

const EucTables &tables()
{
    static const std::unique_ptr<EucTables> made = std::make_unique<EucTables>();
    return *made;
}

// The unit the code at p reads as and its length, or length 0 when the byte at p starts none; -1
// when the input ends before that can be told.
int sequenceAt(const EucTables &t, const uchar *p, const uchar *end, char16_t &unit)
{
    const uchar lead = *p;
    const int length = lead == 0x8F ? 3 : 2;
    if (end - p < length) {
        // Enough bytes to tell that it is no character need not wait for the rest.
        if (end - p == 2 && !inRange(p[1], 0xA1, 0xFE))
            return 0;
        return -1;
    }
    if (inRange(lead, 0xA1, 0xFE)) {
        if (!inRange(p[1], 0xA1, 0xFE))
            return 0;
        unit = char16_t(t.plane1[(lead - 0xA1) * 94 + p[1] - 0xA1]);
        return unit ? 2 : 0;
    }
    if (lead == 0x8E) {
        if (!inRange(p[1], 0xA1, 0xDF))
            return 0;
        unit = cp932SingleByte[p[1]];
        return 2;
    }
    if (!inRange(p[1], 0xA1, 0xFE) || !inRange(p[2], 0xA1, 0xFE))
        return 0;
    unit = t.plane3[(p[1] - 0xA1) * 94 + p[2] - 0xA1];
    return unit ? 3 : 0;
}

bool startsSequence(uchar byte)
{
    return byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE);
}

} // namespace

qsizetype decodeEucJp(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    const EucTables &t = tables();
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    while (p < end) {
        if (*p < 0x80) {
            const qsizetype run = asciiruns::widen(p, end, out.cursor);
            p += run;
            out.cursor += run;
            continue;
        }
        // Kana and kanji come in runs: stay in this loop while they last.
        char16_t *o = out.cursor; // in a register, not behind the reference
        while (end - p >= 2) {
            const char16_t unit = t.plainPairs[p[0] << 8 | p[1]];
            if (unit == EucTables::kNotPlain)
                break;
            *o++ = unit;
            p += 2;
        }
        out.cursor = o;
        if (p == end || *p < 0x80)
            continue;
        char16_t unit = 0;
        const int length = startsSequence(*p) ? sequenceAt(t, p, end, unit) : 0;
        if (length < 0 && !atEnd)
            break; // the next piece tells
        if (length <= 0) {
            out.putInvalid(*p++);
            continue;
        }
        if (length == 2 && *p != 0x8E && t.encode[unit] != (uint32_t(p[0]) << 8 | p[1]))
            out.mark(out.cursor, quint16(p[0] << 8 | p[1]));
        *out.cursor++ = unit;
        p += length;
    }
    return p - bytes;
}

namespace {

// Marks from first on at or after position `from` that are codes of the unit they mark (an edit
// drops the mark of a unit it replaces; this keeps a stale list from writing a wrong byte).
struct Marks
{
    const TextMark *at;
    const TextMark *last;
    const char16_t *begin;
    qsizetype size;

    // The code the mark gives the unit at index i, 0 when it has none.
    uint32_t codeAt(qsizetype i)
    {
        while (at != last && at->position < i)
            ++at;
        if (at == last || at->position != i || at->position >= size)
            return 0;
        const uchar lead = uchar(at->value >> 8), trail = uchar(at->value);
        if (!inRange(lead, 0xA1, 0xFE) || !inRange(trail, 0xA1, 0xFE))
            return 0;
        const char16_t unit = char16_t(tables().plane1[(lead - 0xA1) * 94 + trail - 0xA1]);
        return unit != 0 && unit == begin[i] ? at->value : 0;
    }
};

// The bytes the unit at i is written with, in order, into bytes; their count (0 when it cannot
// be written). An escape counts with its byte.
int bytesOf(const EucTables &t, const char16_t *begin, qsizetype i, Marks marks, uchar bytes[3])
{
    const char16_t unit = begin[i];
    uint32_t code = marks.codeAt(i);
    if (code == 0)
        code = t.encode[unit];
    if (code == kUnmapped) {
        if (!isByteEscape(unit))
            return 0;
        bytes[0] = escapedByte(unit);
        return 1;
    }
    if (code < 0x100) {
        bytes[0] = uchar(code);
        return 1;
    }
    if (code < 0x10000) {
        bytes[0] = uchar(code >> 8);
        bytes[1] = uchar(code);
        return 2;
    }
    bytes[0] = uchar(code >> 16);
    bytes[1] = uchar(code >> 8);
    bytes[2] = uchar(code);
    return 3;
}

// An escaped byte reads back as the same escape unless it starts a character with the bytes
// written after it.
bool escapeReadsBack(const EucTables &t, uchar byte, const char16_t *begin, qsizetype next,
    qsizetype size, Marks marks)
{
    if (!startsSequence(byte))
        return true;
    uchar after[6] = {byte};
    int count = 1;
    for (qsizetype i = next; i < size && count < 3; ++i) {
        const int written = bytesOf(t, begin, i, marks, after + count);
        if (written == 0)
            after[count++] = '?';
        count += written;
    }
    char16_t unit;
    return sequenceAt(t, after, after + count, unit) <= 0;
}

template<bool Write>
Unencodable encode(
    QStringView text, std::span<const TextMark> markList, Unmappable how, char *&cursor)
{
    const EucTables &t = tables();
    char *o = cursor;
    Unencodable first;
    const char16_t *const begin = text.utf16();
    const qsizetype size = text.size();
    Marks marks {markList.data(), markList.data() + markList.size(), begin, size};
    for (qsizetype i = 0; i < size;) {
        if (begin[i] < 0x80) {
            if constexpr (Write) {
                const qsizetype run = asciiruns::narrow(begin + i, begin + size, o);
                i += run;
                o += run;
            } else {
                while (i < size && begin[i] < 0x80)
                    ++i;
            }
            continue;
        }
        if constexpr (Write) {
            // Kana and kanji come in runs of two-byte codes: up to the next mark, without a
            // branch on the length.
            while (marks.at != marks.last && marks.at->position < i)
                ++marks.at;
            const qsizetype stop = marks.at != marks.last ? qMin(size, marks.at->position) : size;
            while (i < stop) {
                const uint32_t code = t.encode[begin[i]];
                if (code - 0x8080 >= 0x8000) // ASCII, half-width katakana, plane 8F, unmapped
                    break;
                qToBigEndian(quint16(code), o);
                o += 2;
                ++i;
            }
            if (i == size || begin[i] < 0x80)
                continue;
        }
        const char16_t unit = begin[i];
        uint32_t code = marks.codeAt(i);
        if (code == 0)
            code = t.encode[unit];
        if (code != kUnmapped) [[likely]] {
            if constexpr (Write) {
                if (code >= 0x10000)
                    *o++ = char(code >> 16);
                if (code >= 0x100)
                    *o++ = char(code >> 8);
                *o++ = char(code);
            }
            ++i;
            continue;
        }
        if (isByteEscape(unit)
            && (how == Unmappable::Escape
                || escapeReadsBack(t, escapedByte(unit), begin, i + 1, size, marks))) {
            if constexpr (Write)
                *o++ = char(escapedByte(unit));
            ++i;
            continue;
        }
        char32_t codePoint = unit;
        int length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(begin[i + 1])) {
            codePoint = QChar::surrogateToUcs4(unit, begin[i + 1]);
            length = 2;
        }
        if (first.position < 0)
            first = {i, codePoint};
        if constexpr (!Write)
            return first;
        *o++ = '?';
        i += length;
    }
    cursor = o;
    return first;
}

} // namespace

Unencodable encodeEucJp(
    QStringView text, Unmappable how, QByteArray &out, std::span<const TextMark> marks)
{
    const qsizetype start = out.size();
    // No unit takes more than three bytes; the ASCII runs write up to 15 bytes past their end.
    out.resize(start + 3 * text.size() + 16);
    char *cursor = out.data() + start;
    const Unencodable first = encode<true>(text, marks, how, cursor);
    out.truncate(cursor - out.constData());
    return first;
}

Unencodable findUnencodableEucJp(QStringView text, std::span<const TextMark> marks)
{
    char *unused = nullptr;
    return encode<false>(text, marks, Unmappable::Question, unused);
}

namespace eucjp {

char16_t plane1Unit(int row, int cell, bool *otherCode)
{
    const uint32_t entry = tables().plane1[(row - 1) * 94 + cell - 1];
    if (otherCode)
        *otherCode = entry & kOtherCode;
    return char16_t(entry);
}

quint16 plane1Code(char16_t unit)
{
    const uint32_t code = tables().encode[unit];
    return code >= 0xA1A1 && code <= 0xFEFE ? quint16(code) : 0;
}

quint16 plane1OtherCode(char16_t unit)
{
    // A dozen symbols: a search through the plane costs nothing beside a save.
    const EucTables &t = tables();
    for (int index = 0; index < 94 * 94; ++index) {
        if ((t.plane1[index] & kOtherCode) && char16_t(t.plane1[index]) == unit)
            return quint16((index / 94 + 0xA1) << 8 | (index % 94 + 0xA1));
    }
    return 0;
}

} // namespace eucjp
