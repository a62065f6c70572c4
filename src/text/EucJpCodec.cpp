#include "text/EucJpCodec.h"

#include "text/AsciiRuns.h"
#include "text/Cp932Tables.h"
#include "text/JisRows.h"

#include <QChar>
#include <QtEndian>

#include <bit>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t Unmapped = 0xFFFFFFFF;
constexpr uint32_t OtherCode = 1u << 16;

bool inRange(uchar byte, uchar low, uchar high)
{
    return byte >= low && byte <= high;
}

bool isNecSelectedIbmRow(int row)
{
    return row >= 89 && row <= 92;
}

// Made once from the CP932 tables: what each code reads as, and the code each character is
// written with (a byte below 0x100, two bytes below 0x10000, else 8F and two bytes).
struct EucTables
{
    // A1A1-FEFE: the unit, 0 where no character is, and OtherCode where the character is written
    // with another code.
    uint32_t plane1[94 * 94] {};
    char16_t plane3[94 * 94] {}; // 8FA1A1-8FFEFE: rows 85-94 alone
    uint32_t encode[65536];
    // The decoder's step at the bytes lead << 8 | next: the unit in the low 16 bits and these
    // flags. Which steps use both bytes the decoder also finds from the bytes alone (lead and
    // trail in range, for any code); a pair in range that is no character, a code written
    // otherwise, and 8F take the careful path, so the two always agree on the quick one.
    static constexpr uint32_t StepTwoBytes = 1u << 16;
    static constexpr uint32_t StepEscape = 1u << 17; // the lead byte alone, counted invalid
    static constexpr uint32_t StepCareful = 1u << 18;
    uint32_t step[65536];

    EucTables()
    {
        std::fill(std::begin(encode), std::end(encode), Unmapped);
        for (int byte = 0; byte < 0x80; ++byte)
            encode[cp932SingleByte[byte]] = uint32_t(byte);
        for (int byte = 0xA1; byte <= 0xDF; ++byte)
            encode[cp932SingleByte[byte]] = 0x8E00u | uint32_t(byte);
        // Rows 85-94 of each plane are the user-defined area, which CP932 keeps in rows 95-114, but
        // for rows 89-92 of plane 1, where Windows writes the NEC-selected IBM extensions (CP932's
        // own rows 89-92). Those are read but written only where a file held them (a mark): a
        // new text does not put them where other programs read the user-defined area.
        const auto add = [&](auto *plane, int row, int cp932Row, uint32_t prefix, bool writes) {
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
                if (writes && (encode[unit] == Unmapped || windowsChoice))
                    encode[unit] = code;
            }
        };
        for (int row = 1; row <= 84; ++row)
            add(plane1, row, row, 0, true);
        for (int row = 85; row <= 94; ++row) {
            if (isNecSelectedIbmRow(row))
                add(plane1, row, row, 0, false);
            else
                add(plane1, row, row + 10, 0, true);
            add(plane3, row, row + 20, 0x8F0000, true);
        }
        for (int index = 0; index < 94 * 94; ++index) {
            const uint32_t code = uint32_t(index / 94 + 0xA1) << 8 | uint32_t(index % 94 + 0xA1);
            if (plane1[index] != 0 && encode[plane1[index]] != code)
                plane1[index] |= OtherCode;
        }
        for (uint32_t pair = 0; pair < 65536; ++pair)
            step[pair] = stepAt(uchar(pair >> 8), uchar(pair));
    }

    uint32_t stepAt(uchar lead, uchar next) const
    {
        if (lead < 0x80)
            return lead;
        if (lead == 0x8E && inRange(next, 0xA1, 0xDF))
            return StepTwoBytes | cp932SingleByte[next];
        if (inRange(lead, 0xA1, 0xFE) && inRange(next, 0xA1, 0xFE)) {
            const uint32_t entry = plane1[(lead - 0xA1) * 94 + next - 0xA1];
            return entry != 0 && !(entry & OtherCode) ? StepTwoBytes | entry : StepCareful;
        }
        if (lead == 0x8F)
            return StepCareful;
        return StepEscape | byteEscape(lead);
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

// What the careful path reads at `at`: a step as in the table, with the bytes it used above
// StepLengthShift and StepMarked where the character needs its mark; 0 when the next piece must
// tell.
constexpr int StepLengthShift = 24;
constexpr uint32_t StepMarked = 1u << 19;

uint32_t carefulStep(const EucTables &t, const uchar *at, const uchar *end, bool atEnd)
{
    char16_t unit = 0;
    const int length = startsSequence(*at) ? sequenceAt(t, at, end, unit) : 0;
    if (length < 0 && !atEnd)
        return 0;
    if (length <= 0)
        return 1u << StepLengthShift | EucTables::StepEscape | byteEscape(*at);
    uint32_t step = uint32_t(length) << StepLengthShift | unit;
    if (length == 2 && *at != 0x8E && t.encode[unit] != (uint32_t(at[0]) << 8 | at[1]))
        step |= StepMarked;
    return step;
}

#if defined(__SSE2__)
// byte - low < count, unsigned, as a signed compare after a bias.
__m128i inRange16(__m128i bytes, uchar low, uchar count)
{
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(char(low)));
    return _mm_cmplt_epi8(
        _mm_xor_si128(shifted, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(count ^ 0x80)));
}

__m128i load16(const uchar *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One bit per byte of the 64 at p: set where a character starting there would use two bytes,
// by the ranges of the byte and the one after it alone (p[64] included).
uint64_t twoByteStarts(const uchar *p)
{
    uint64_t starts = 0;
    for (int at = 0; at < 64; at += 16) {
        const __m128i lead = load16(p + at);
        const __m128i next = load16(p + at + 1);
        const __m128i kanji
            = _mm_and_si128(inRange16(lead, 0xA1, 0x5E), inRange16(next, 0xA1, 0x5E));
        const __m128i kana = _mm_and_si128(
            _mm_cmpeq_epi8(lead, _mm_set1_epi8(char(0x8E))), inRange16(next, 0xA1, 0x3F));
        starts |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_or_si128(kanji, kana)))) << at;
    }
    return starts;
}

// The places among 64 bytes where characters start, the first byte starting one, given where a
// character that started there would use two bytes: after a byte that would not, one starts; in a
// run of bytes that would, one starts at every second byte from the run's first, and at the byte
// after the run when that is an even number of bytes on.
uint64_t characterStarts(uint64_t twoBytes)
{
    constexpr uint64_t even = 0x5555555555555555;
    const uint64_t runStarts = twoBytes & ~(twoBytes << 1);
    const uint64_t runs = twoBytes | (twoBytes << 1); // each run and the byte after it
    // Adding the first bit of a run that starts at an odd place clears the run and carries into
    // the byte after it: the bits that change are that run and that byte.
    const uint64_t fromOdd = twoBytes ^ (twoBytes + (runStarts & ~even));
    return ~runs | (runs & ~fromOdd & even) | (fromOdd & ~even);
}

// One bit per byte of the 64 at p: set where the byte is not ASCII, or where it is `value`.
uint64_t highBytes(const uchar *p)
{
    uint64_t bits = 0;
    for (int at = 0; at < 64; at += 16)
        bits |= uint64_t(uint16_t(_mm_movemask_epi8(load16(p + at)))) << at;
    return bits;
}

uint64_t bytesEqual(const uchar *p, uchar value)
{
    uint64_t bits = 0;
    for (int at = 0; at < 64; at += 16) {
        const __m128i equal = _mm_cmpeq_epi8(load16(p + at), _mm_set1_epi8(char(value)));
        bits |= uint64_t(uint16_t(_mm_movemask_epi8(equal))) << at;
    }
    return bits;
}

// Writes the count bytes at p as a unit each, the ASCII ones as themselves and the others as
// their escapes, sixteen at a time: it reads and writes up to 15 beyond them.
void widenWithEscapes(const uchar *p, int count, char16_t *o)
{
    for (int at = 0; at < count; at += 16) {
        const __m128i bytes = load16(p + at);
        const __m128i escapeHigh
            = _mm_and_si128(_mm_cmplt_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi8(char(0xDC)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + at), _mm_unpacklo_epi8(bytes, escapeHigh));
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(o + at + 8), _mm_unpackhi_epi8(bytes, escapeHigh));
    }
}

// What the 64 bytes at p hold: ASCII alone, bytes that EUC-JP text is made of (ASCII, A1-FE,
// 8E, 8F), or also others, which in a file of another encoding read as EUC-JP are everywhere.
enum class Block { Ascii, EucJp, Mixed };

Block blockAt(const uchar *p)
{
    __m128i high = _mm_setzero_si128();
    __m128i stray = _mm_setzero_si128();
    for (int at = 0; at < 64; at += 16) {
        const __m128i bytes = load16(p + at);
        high = _mm_or_si128(high, bytes);
        // 80-A0 but 8E and 8F, and FF.
        const __m128i strayHere = _mm_or_si128(
            _mm_andnot_si128(inRange16(bytes, 0x8E, 2), inRange16(bytes, 0x80, 0x21)),
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xFF))));
        stray = _mm_or_si128(stray, strayHere);
    }
    if (_mm_movemask_epi8(high) == 0)
        return Block::Ascii;
    return _mm_movemask_epi8(stray) == 0 ? Block::EucJp : Block::Mixed;
}
#endif

} // namespace

qsizetype decodeEucJp(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    const EucTables &t = tables();
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    // In registers, not behind the reference; an escape is counted on the quick path, since
    // text in another encoding read as EUC-JP is escapes as much as characters.
    char16_t *o = out.cursor;
    qsizetype invalid = 0;
    qsizetype firstInvalid = out.firstInvalid;
    // Puts a step's unit; returns the bytes a careful one used (0 when the next piece must tell).
    const auto put = [&](const uchar *at, uint32_t step) -> int {
        if (step & EucTables::StepCareful) [[unlikely]] {
            step = carefulStep(t, at, end, atEnd);
            if (step == 0)
                return 0;
            if (step & StepMarked)
                out.mark(o, quint16(at[0] << 8 | at[1]));
        }
        invalid += (step >> 17) & 1;
        if (firstInvalid < 0 && (step & EucTables::StepEscape)) [[unlikely]]
            firstInvalid = out.offset + (o - out.begin);
        *o++ = char16_t(step);
        return int(step >> StepLengthShift);
    };
#if defined(__SSE2__)
    // 64 bytes at a time, each block the way that suits what it holds, so that no branch on the
    // kind of each character is guessed wrong where the kinds mix (a file of another encoding).
    // A character that starts in the last bytes of the block takes up to two after it, and the
    // escapes are written sixteen at a time: the block needs 16 bytes after it.
    while (end - p > 64 + 16) {
        const Block block = blockAt(p);
        if (block == Block::Ascii) {
            const qsizetype run = asciiruns::widen(p, end, o);
            p += run;
            o += run;
            continue;
        }
        if (block == Block::EucJp) {
            // EUC-JP itself: runs of ASCII and of two-byte characters, each in a loop of its own
            // while it lasts, which is quicker than the mask's step where the runs are long.
            const uchar *const stop = p + 64;
            while (p < stop) {
                if (*p < 0x80) {
                    const qsizetype run = asciiruns::widen(p, end, o);
                    p += run;
                    o += run;
                    continue;
                }
                uint32_t step = t.step[p[0] << 8 | p[1]];
                while ((step & (EucTables::StepTwoBytes | EucTables::StepCareful))
                    == EucTables::StepTwoBytes) {
                    *o++ = char16_t(step);
                    p += 2;
                    if (p >= stop)
                        break;
                    step = t.step[p[0] << 8 | p[1]];
                }
                if (p < stop && *p >= 0x80) {
                    const int used = put(p, step);
                    p += step & EucTables::StepCareful ? used : 1;
                }
            }
            continue;
        }
        // Every character's start found at once. Between the starts of two-byte and three-byte
        // characters every byte is a character of its own, ASCII or an escape, sixteen at a time;
        // a careful step (which may use other lengths) ends the block there.
        const uint64_t twoBytes = twoByteStarts(p);
        const uint64_t high = highBytes(p);
        const uint64_t longer = characterStarts(twoBytes) & (twoBytes | bytesEqual(p, 0x8F));
        int i = 0;
        for (uint64_t left = longer;; left &= left - 1) {
            const int next = left ? std::countr_zero(left) : 64;
            if (next > i) {
                widenWithEscapes(p + i, next - i, o);
                const uint64_t escapes = high & ((next < 64 ? 1ull << next : 0) - (1ull << i));
                if (escapes && firstInvalid < 0)
                    firstInvalid = out.offset + (o - out.begin) + std::countr_zero(escapes) - i;
                invalid += std::popcount(escapes);
                o += next - i;
                i = next;
            }
            if (next == 64)
                break;
            const uint32_t step = t.step[p[next] << 8 | p[next + 1]];
            if (step & EucTables::StepCareful) {
                i = next + put(p + next, step);
                break;
            }
            Q_ASSERT(step & EucTables::StepTwoBytes);
            *o++ = char16_t(step);
            i = next + 2;
        }
        p += i;
    }
#endif
    // The rest, a branch per character between one byte and two.
    while (end - p >= 2) {
        const uint32_t step = t.step[p[0] << 8 | p[1]];
        const int used = put(p, step);
        if (step & EucTables::StepCareful) {
            if (used == 0)
                break;
            p += used;
        } else {
            p += 1 + int((step >> 16) & 1);
        }
    }
    if (end - p == 1)
        p += put(p, *p < 0x80 ? uint32_t(*p) | 1u << StepLengthShift : EucTables::StepCareful);
    out.cursor = o;
    out.invalidCount += invalid;
    out.firstInvalid = firstInvalid;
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
    if (code == Unmapped) {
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
        if (code != Unmapped) [[likely]] {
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
        *otherCode = entry & OtherCode;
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
    for (int index = 0; index < 84 * 94; ++index) {
        if ((t.plane1[index] & OtherCode) && char16_t(t.plane1[index]) == unit)
            return quint16((index / 94 + 0xA1) << 8 | (index % 94 + 0xA1));
    }
    return 0;
}

quint16 necSelectedIbmCode(char16_t unit)
{
    const EucTables &t = tables();
    for (int index = 88 * 94; index < 92 * 94; ++index) {
        if (char16_t(t.plane1[index]) == unit)
            return quint16((index / 94 + 0xA1) << 8 | (index % 94 + 0xA1));
    }
    return 0;
}

} // namespace eucjp
