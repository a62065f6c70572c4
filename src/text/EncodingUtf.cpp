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
// AVX2 makes the sixteen units of a block in one register; chosen at run time the same way, with
// the bit instructions every processor with AVX2 has.
#include <immintrin.h>
#define VELMORA_AVX2 1
#define VELMORA_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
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

#endif

#if defined(VELMORA_SSSE3)
// A block of sixteen bytes of one-, two- and three-byte sequences of any mix, as Japanese text
// with ASCII words between its characters is, decoded in vector lanes: every byte position gets
// the unit that would end there (from itself and the two bytes before it), and the positions
// where a sequence ends are packed together by a shuffle looked up by their mask. Only leads that
// start no overlong form and no surrogate are taken (C2 to DF, E1 to EC, EE to EF), so what passes
// the length check is well-formed; anything else (four-byte sequences, E0, ED, bad bytes) leaves
// the block to the sequence-at-a-time way.
struct PackTable
{
    alignas(16) uchar shuffle[256][16];
    uchar count[256];
};

constexpr PackTable makePackTable()
{
    PackTable table {};
    for (int mask = 0; mask < 256; ++mask) {
        int used = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (mask >> lane & 1) {
                table.shuffle[mask][2 * used] = uchar(2 * lane);
                table.shuffle[mask][2 * used + 1] = uchar(2 * lane + 1);
                ++used;
            }
        }
        for (int byte = 2 * used; byte < 16; ++byte)
            table.shuffle[mask][byte] = 0x80;
        table.count[mask] = uchar(used);
    }
    return table;
}

constexpr PackTable packTable = makePackTable();

// The bytes a block takes (14 to 16) when the block at p is such text, and the positions where its
// sequences end; 0 when it is not.
struct BlockShape
{
    int consumed = 0;
    unsigned ends = 0;
};

VELMORA_SSSE3_TARGET Q_ALWAYS_INLINE BlockShape blockShape(const uchar *p, __m128i bytes)
{
    // Signed bytes: continuations are -128 to -65, leads -64 and up, three-byte leads -32 and up.
    const unsigned nonAscii = unsigned(_mm_movemask_epi8(bytes));
    const unsigned continuations
        = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const unsigned leads = nonAscii & ~continuations;
    const unsigned threeLeads
        = nonAscii & unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-33))));
    // The leads of overlong forms (C0, C1, E0), of surrogates (ED) and of four bytes and more.
    const __m128i refused
        = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xFE))),
                                        _mm_set1_epi8(char(0xC0))),
                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE0)))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED))),
                _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-17))));
    const unsigned expected = (leads << 1 | threeLeads << 2) & 0xFFFF;
    if (expected != continuations || (unsigned(_mm_movemask_epi8(refused)) & nonAscii))
        return {};
    // A sequence that the block cuts off is left for the next: a lead at 15, or a three-byte lead
    // at 14 (whose next byte is then no lead). Told from the two bytes alone, without a branch,
    // since the next block waits for it: the vector masks above are far longer to make.
    const int consumed = 16 - (p[15] >= 0xC0) - 2 * (p[14] >= 0xE0);
    const unsigned starts = ~continuations & 0xFFFF;
    return {consumed, (starts >> 1 | 0x8000) & ((1u << consumed) - 1)};
}

// The unit each position would end, in sixteen-bit lanes: the byte itself for ASCII, else its
// six bits under the six of the byte before and, after a three-byte lead, that lead's four.
VELMORA_SSSE3_TARGET Q_ALWAYS_INLINE __m128i unitsEnding(__m128i b0, __m128i b1, __m128i b2)
{
    const __m128i low6 = _mm_set1_epi16(0x3F);
    __m128i unit
        = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, low6), 6), _mm_and_si128(b0, low6));
    const __m128i afterThreeLead = _mm_cmpgt_epi16(b2, _mm_set1_epi16(0xDF));
    unit = _mm_or_si128(unit, _mm_and_si128(afterThreeLead, _mm_slli_epi16(b2, 12)));
    const __m128i isAscii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
    return _mm_or_si128(_mm_and_si128(isAscii, b0), _mm_andnot_si128(isAscii, unit));
}

// Advances p and o past the block and its units when the block at p is such text; false, with
// nothing written, when not. Eight units past each half's own are written, which later units
// overwrite: o has room for one unit per byte of the sixteen read.
VELMORA_SSSE3_TARGET inline bool mixedBlock(const uchar *&p, char16_t *&o)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const BlockShape shape = blockShape(p, bytes);
    if (!shape.consumed)
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_slli_si128(bytes, 1), two = _mm_slli_si128(bytes, 2);
    const unsigned lowEnds = shape.ends & 0xFF, highEnds = shape.ends >> 8;
    const __m128i low = unitsEnding(
        _mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(one, zero), _mm_unpacklo_epi8(two, zero));
    const __m128i high = unitsEnding(
        _mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(one, zero), _mm_unpackhi_epi8(two, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
        _mm_shuffle_epi8(
            low, _mm_load_si128(reinterpret_cast<const __m128i *>(packTable.shuffle[lowEnds]))));
    o += packTable.count[lowEnds];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
        _mm_shuffle_epi8(
            high, _mm_load_si128(reinterpret_cast<const __m128i *>(packTable.shuffle[highEnds]))));
    o += packTable.count[highEnds];
    p += shape.consumed;
    return true;
}
#endif

#if defined(VELMORA_AVX2)
VELMORA_AVX2_TARGET Q_ALWAYS_INLINE __m256i unitsEnding(__m256i b0, __m256i b1, __m256i b2)
{
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    __m256i unit = _mm256_or_si256(
        _mm256_slli_epi16(_mm256_and_si256(b1, low6), 6), _mm256_and_si256(b0, low6));
    const __m256i afterThreeLead = _mm256_cmpgt_epi16(b2, _mm256_set1_epi16(0xDF));
    unit = _mm256_or_si256(unit, _mm256_and_si256(afterThreeLead, _mm256_slli_epi16(b2, 12)));
    const __m256i isAscii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
    return _mm256_blendv_epi8(unit, b0, isAscii);
}

// The same sixteen bytes with the sixteen lanes in one register.
VELMORA_AVX2_TARGET inline bool mixedBlockWide(const uchar *&p, char16_t *&o)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const BlockShape shape = blockShape(p, bytes);
    if (!shape.consumed)
        return false;
    const __m256i units
        = unitsEnding(_mm256_cvtepu8_epi16(bytes), _mm256_cvtepu8_epi16(_mm_slli_si128(bytes, 1)),
            _mm256_cvtepu8_epi16(_mm_slli_si128(bytes, 2)));
    const unsigned lowEnds = shape.ends & 0xFF, highEnds = shape.ends >> 8;
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(packTable.shuffle[lowEnds]))),
        _mm_load_si128(reinterpret_cast<const __m128i *>(packTable.shuffle[highEnds])), 1);
    const __m256i packed = _mm256_shuffle_epi8(units, order);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed));
    o += __builtin_popcount(lowEnds); // not std::popcount, which is built without the target
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(packed, 1));
    o += __builtin_popcount(highEnds);
    p += shape.consumed;
    return true;
}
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

// The vector step of a path, which the caller has the target of.
enum class Utf8Step { Plain, Ssse3, Avx2 };

template<Utf8Step Step>
Q_ALWAYS_INLINE qsizetype decodeUtf8Runs(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    char16_t *o = out.cursor; // in a register, not behind the reference
    while (p < end) {
#if defined(VELMORA_SSSE3)
        if constexpr (Step != Utf8Step::Plain) {
            if (end - p >= 16) {
                bool taken;
                if constexpr (Step == Utf8Step::Avx2) {
                    taken = mixedBlockWide(p, o);
                    while (taken && end - p >= 16)
                        taken = mixedBlockWide(p, o);
                } else {
                    taken = mixedBlock(p, o);
                    while (taken && end - p >= 16)
                        taken = mixedBlock(p, o);
                }
                if (taken)
                    continue;
            }
        }
#endif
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
            while (end - p >= 16 && threeByteSequences<5>(p, o)) {
                p += 15;
                o += 5;
            }
            if (end - p >= 16 && threeByteSequences<4>(p, o)) {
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
VELMORA_SSSE3_TARGET qsizetype decodeUtf8Ssse3(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    return decodeUtf8Runs<Utf8Step::Ssse3>(bytes, size, atEnd, out);
}

VELMORA_AVX2_TARGET qsizetype decodeUtf8Avx2(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    return decodeUtf8Runs<Utf8Step::Avx2>(bytes, size, atEnd, out);
}
#endif

} // namespace

bool utf8PathRuns(Utf8Path path)
{
#if defined(VELMORA_SSSE3)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")
        && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return path == Utf8Path::Plain || (path == Utf8Path::Ssse3 && ssse3)
        || (path == Utf8Path::Avx2 && avx2);
#else
    return path == Utf8Path::Plain;
#endif
}

qsizetype decodeUtf8(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
#if defined(VELMORA_SSSE3)
    static const Utf8Path best = utf8PathRuns(Utf8Path::Avx2) ? Utf8Path::Avx2
        : utf8PathRuns(Utf8Path::Ssse3)                       ? Utf8Path::Ssse3
                                                              : Utf8Path::Plain;
    return decodeUtf8On(best, bytes, size, atEnd, out);
#else
    return decodeUtf8Runs<Utf8Step::Plain>(bytes, size, atEnd, out);
#endif
}

qsizetype decodeUtf8On(
    Utf8Path path, const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
#if defined(VELMORA_SSSE3)
    if (path == Utf8Path::Avx2)
        return decodeUtf8Avx2(bytes, size, atEnd, out);
    if (path == Utf8Path::Ssse3)
        return decodeUtf8Ssse3(bytes, size, atEnd, out);
#endif
    return decodeUtf8Runs<Utf8Step::Plain>(bytes, size, atEnd, out);
}

qsizetype decodeUtf8WithoutShuffles(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out)
{
    return decodeUtf8On(Utf8Path::Plain, bytes, size, atEnd, out);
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
// Each unit of u (four, zero-extended to 32 bits, no surrogate) as its UTF-8 bytes in its lane,
// and which units are ASCII and which are under U+0800 (ASCII included).
Q_ALWAYS_INLINE __m128i utf8Lanes(__m128i u, __m128i &isOne, __m128i &isTwo)
{
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i continuation = _mm_set1_epi32(0x80);
    const __m128i last = _mm_or_si128(continuation, _mm_and_si128(u, low6));
    const __m128i middle = _mm_or_si128(continuation, _mm_and_si128(_mm_srli_epi32(u, 6), low6));
    const __m128i three
        = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_set1_epi32(0xE0), _mm_srli_epi32(u, 12)),
                           _mm_slli_epi32(middle, 8)),
            _mm_slli_epi32(last, 16));
    const __m128i two = _mm_or_si128(
        _mm_or_si128(_mm_set1_epi32(0xC0), _mm_srli_epi32(u, 6)), _mm_slli_epi32(last, 8));
    isOne = _mm_cmplt_epi32(u, _mm_set1_epi32(0x80));
    isTwo = _mm_cmplt_epi32(u, _mm_set1_epi32(0x800));
    const __m128i oneOrTwo = _mm_or_si128(_mm_and_si128(isOne, u), _mm_andnot_si128(isOne, two));
    return _mm_or_si128(_mm_and_si128(isTwo, oneOrTwo), _mm_andnot_si128(isTwo, three));
}

// The start both block writers share: a block with a surrogate goes unit by unit (nothing written),
// one of eight ASCII units is written at once; a mixed one is for the writer.
enum class BlockStart { Surrogate, Ascii, Mixed };

Q_ALWAYS_INLINE BlockStart startBlock(__m128i units, char *&out)
{
    const __m128i surrogates = _mm_cmpeq_epi16(
        _mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
    if (_mm_movemask_epi8(surrogates))
        return BlockStart::Surrogate;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(
            _mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128()))
        == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        out += 8;
        return BlockStart::Ascii;
    }
    return BlockStart::Mixed;
}

// Eight units without a surrogate, written at out (each unit as four bytes, of which the next unit
// overwrites those past its own): out must have room for one byte more than the units take. The
// encoding of every unit is made in vector lanes and its length chosen without a branch, so text
// that mixes ASCII and kana character by character runs as fast as either alone. False, with
// nothing written, when a surrogate is among the units: those go one by one.
bool encodeBlock(const char16_t *p, char *&out)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (const BlockStart start = startBlock(units, out); start != BlockStart::Mixed)
        return start == BlockStart::Ascii;
    const __m128i zero = _mm_setzero_si128();
    for (const __m128i u : {_mm_unpacklo_epi16(units, zero), _mm_unpackhi_epi16(units, zero)}) {
        __m128i isOne, isTwo;
        const __m128i bytes = utf8Lanes(u, isOne, isTwo);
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

#if defined(VELMORA_SSSE3)
// The encodings of four units, one in each 32-bit lane with its first byte lowest, packed
// together by a shuffle looked up by which of them are ASCII (low four bits of the key) and
// which are under U+0800 (high four, ASCII included).
struct EncodePackTable
{
    alignas(16) uchar shuffle[256][16];
    uchar length[256];
};

constexpr EncodePackTable makeEncodePackTable()
{
    EncodePackTable table {};
    for (int key = 0; key < 256; ++key) {
        int used = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int length = 3 - (key >> lane & 1) - (key >> (lane + 4) & 1);
            for (int byte = 0; byte < qMax(length, 1); ++byte)
                table.shuffle[key][used++] = uchar(4 * lane + byte);
        }
        table.length[key] = uchar(used);
        while (used < 16)
            table.shuffle[key][used++] = 0x80;
    }
    return table;
}

constexpr EncodePackTable encodePackTable = makeEncodePackTable();

VELMORA_SSSE3_TARGET Q_ALWAYS_INLINE void storePacked(__m128i bytes, int key, char *&out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
        _mm_shuffle_epi8(bytes,
            _mm_load_si128(reinterpret_cast<const __m128i *>(encodePackTable.shuffle[key]))));
    out += encodePackTable.length[key];
}

// encodeBlock with the bytes packed by shuffles: out must have room for sixteen bytes past
// those the units take.
VELMORA_SSSE3_TARGET inline bool encodeBlockPacked(const char16_t *p, char *&out)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (const BlockStart start = startBlock(units, out); start != BlockStart::Mixed)
        return start == BlockStart::Ascii;
    const __m128i zero = _mm_setzero_si128();
    for (const __m128i u : {_mm_unpacklo_epi16(units, zero), _mm_unpackhi_epi16(units, zero)}) {
        __m128i isOne, isTwo;
        const __m128i bytes = utf8Lanes(u, isOne, isTwo);
        storePacked(bytes,
            _mm_movemask_ps(_mm_castsi128_ps(isOne))
                | _mm_movemask_ps(_mm_castsi128_ps(isTwo)) << 4,
            out);
    }
    return true;
}
#endif

#if defined(VELMORA_AVX2)
VELMORA_AVX2_TARGET Q_ALWAYS_INLINE __m256i utf8Lanes(__m256i u, __m256i &isOne, __m256i &isTwo)
{
    const __m256i low6 = _mm256_set1_epi32(0x3F);
    const __m256i continuation = _mm256_set1_epi32(0x80);
    const __m256i last = _mm256_or_si256(continuation, _mm256_and_si256(u, low6));
    const __m256i middle
        = _mm256_or_si256(continuation, _mm256_and_si256(_mm256_srli_epi32(u, 6), low6));
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xE0), _mm256_srli_epi32(u, 12)),
            _mm256_slli_epi32(middle, 8)),
        _mm256_slli_epi32(last, 16));
    const __m256i two
        = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xC0), _mm256_srli_epi32(u, 6)),
            _mm256_slli_epi32(last, 8));
    isOne = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), u);
    isTwo = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), u);
    return _mm256_blendv_epi8(three, _mm256_blendv_epi8(two, u, isOne), isTwo);
}

// True when none of the 32 units at p is a surrogate.
VELMORA_AVX2_TARGET inline bool noSurrogateIn32(const char16_t *p)
{
    const __m256i mask = _mm256_set1_epi16(short(0xF800));
    const __m256i surrogate = _mm256_set1_epi16(short(0xD800));
    const __m256i first = _mm256_cmpeq_epi16(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), mask),
        surrogate);
    const __m256i second = _mm256_cmpeq_epi16(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16)), mask),
        surrogate);
    return _mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second));
}

// Sixteen units at a time, eight in each register of 32-bit lanes.
VELMORA_AVX2_TARGET inline bool encodeBlockWide(const char16_t *p, char *&out)
{
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i surrogates
        = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(short(0xF800))),
            _mm256_set1_epi16(short(0xD800)));
    if (_mm256_movemask_epi8(surrogates))
        return false;
    if (_mm256_testz_si256(units, _mm256_set1_epi16(short(0xFF80)))) {
        const __m256i narrow = _mm256_packus_epi16(units, units); // per lane: 8 of each half twice
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(narrow, 0b1000)));
        out += 16;
        return true;
    }
    for (const __m128i half : {_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)}) {
        __m256i isOne, isTwo;
        const __m256i bytes = utf8Lanes(_mm256_cvtepu16_epi32(half), isOne, isTwo);
        const int ones = _mm256_movemask_ps(_mm256_castsi256_ps(isOne));
        const int twos = _mm256_movemask_ps(_mm256_castsi256_ps(isTwo));
        storePacked(_mm256_castsi256_si128(bytes), (ones & 0xF) | (twos & 0xF) << 4, out);
        storePacked(_mm256_extracti128_si256(bytes, 1), ones >> 4 | (twos >> 4) << 4, out);
    }
    return true;
}
#endif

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
// The vector step of an encoding path: none, SSE2's blocks, SSSE3's packed ones, AVX2's wide ones.
enum class EncodeStep { Scalar, Sse2, Ssse3, Avx2 };

template<bool Write, EncodeStep Step>
Q_ALWAYS_INLINE Unencodable encode(QStringView text, Unmappable how, char *&out)
{
    Unencodable first;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    while (p < end) {
#if defined(__SSE2__)
        if constexpr (Step == EncodeStep::Avx2) {
#if defined(VELMORA_AVX2)
            if constexpr (Write) {
                if (end - p >= 16 && encodeBlockWide(p, out)) {
                    p += 16;
                    continue;
                }
            } else {
                // The check before a save reads the whole text: as fast as the memory gives it.
                while (end - p >= 32 && noSurrogateIn32(p))
                    p += 32;
                if (p == end) // the runs may end at the text's end: no unit is left to read
                    break;
            }
#endif
        }
        if constexpr (Step != EncodeStep::Scalar) {
            if (end - p >= 8) {
                if constexpr (Write) {
                    bool done;
#if defined(VELMORA_SSSE3)
                    if constexpr (Step != EncodeStep::Sse2)
                        done = encodeBlockPacked(p, out);
                    else
#endif
                        done = encodeBlock(p, out);
                    if (done) {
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

template<EncodeStep Step>
Q_ALWAYS_INLINE Unencodable encodeInto(QStringView text, Unmappable how, QByteArray &out)
{
    const qsizetype start = out.size();
    // No unit takes more than three bytes; the blocks store up to sixteen bytes past their last.
    out.resize(start + 3 * text.size() + 16);
    char *cursor = out.data() + start;
    const Unencodable first = encode<true, Step>(text, how, cursor);
    out.truncate(cursor - out.constData());
    return first;
}

#if defined(VELMORA_SSSE3)
VELMORA_SSSE3_TARGET Unencodable encodeUtf8Ssse3(QStringView text, Unmappable how, QByteArray &out)
{
    return encodeInto<EncodeStep::Ssse3>(text, how, out);
}

VELMORA_AVX2_TARGET Unencodable encodeUtf8Avx2(QStringView text, Unmappable how, QByteArray &out)
{
    return encodeInto<EncodeStep::Avx2>(text, how, out);
}
#endif

} // namespace

Unencodable encodeUtf8On(Utf8Path path, QStringView text, Unmappable how, QByteArray &out)
{
#if defined(VELMORA_SSSE3)
    if (path == Utf8Path::Avx2)
        return encodeUtf8Avx2(text, how, out);
    if (path == Utf8Path::Ssse3)
        return encodeUtf8Ssse3(text, how, out);
#endif
    return encodeInto<EncodeStep::Sse2>(text, how, out);
}

Unencodable encodeUtf8(QStringView text, Unmappable how, QByteArray &out)
{
    static const Utf8Path best = utf8PathRuns(Utf8Path::Avx2) ? Utf8Path::Avx2
        : utf8PathRuns(Utf8Path::Ssse3)                       ? Utf8Path::Ssse3
                                                              : Utf8Path::Plain;
    return encodeUtf8On(best, text, how, out);
}

Unencodable encodeUtf8Scalar(QStringView text, Unmappable how, QByteArray &out)
{
    return encodeInto<EncodeStep::Scalar>(text, how, out);
}

#if defined(VELMORA_AVX2)
static VELMORA_AVX2_TARGET Unencodable findUnencodableUtf8Avx2(QStringView text)
{
    char *unused = nullptr;
    return encode<false, EncodeStep::Avx2>(text, Unmappable::Question, unused);
}
#endif

Unencodable findUnencodableUtf8(QStringView text)
{
#if defined(VELMORA_AVX2)
    static const bool wide = utf8PathRuns(Utf8Path::Avx2);
    if (wide)
        return findUnencodableUtf8Avx2(text);
#endif
    char *unused = nullptr;
    return encode<false, EncodeStep::Sse2>(text, Unmappable::Question, unused);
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
