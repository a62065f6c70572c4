#include "text/Cp932Codec.h"

#include "text/Cp932Tables.h"

#include <QChar>
#include <QtEndian>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int windowsRank(Cp932Range range)
{
    switch (range) {
    case Cp932Range::Jis:
        return 0;
    case Cp932Range::NecRow13:
        return 1;
    case Cp932Range::Ibm:
        return 2;
    case Cp932Range::NecSelectedIbm:
        break;
    }
    return 3;
}

const Cp932Duplicate *findDuplicate(char16_t codePoint)
{
    const Cp932Duplicate *end = cp932Duplicates + cp932DuplicateCount;
    const Cp932Duplicate *found = std::lower_bound(cp932Duplicates, end, codePoint,
        [](const Cp932Duplicate &entry, char16_t point) { return entry.codePoint < point; });
    return found != end && found->codePoint == codePoint ? found : nullptr;
}

// The lead bytes 81-9F and E0-FC, by arithmetic. Every other byte is a character on its own, and
// every byte that is a lead byte in the table lies here; the generator checks both. (A few of
// these, such as 85, start no character at all: their decode steps are escapes.)
bool isLeadByte(uchar byte)
{
    return uchar((byte ^ 0x20) - 0xA1) < 0x3C;
}

} // namespace

Cp932Range cp932RangeOf(quint16 code)
{
    if (code >= 0x8740 && code <= 0x879C)
        return Cp932Range::NecRow13;
    if (code >= 0xED40 && code <= 0xEEFC)
        return Cp932Range::NecSelectedIbm;
    if (code >= 0xFA40 && code <= 0xFC4B)
        return Cp932Range::Ibm;
    return Cp932Range::Jis;
}

int DuplicateForms::pairIndex(Cp932Range a, Cp932Range b)
{
    static constexpr int index[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
    return index[int(a)][int(b)];
}

namespace {

// The slot of DuplicateForms::firstOfThree for a character with three codes, -1 for any other.
int slotOfThree(const Cp932Duplicate &duplicate)
{
    static const std::array<char16_t, 2> characters = [] {
        std::array<char16_t, 2> found {};
        int count = 0;
        for (int i = 0; i < cp932DuplicateCount; ++i) {
            if (cp932Duplicates[i].codes[2] != 0 && count < int(found.size()))
                found[count++] = cp932Duplicates[i].codePoint;
        }
        return found;
    }();
    if (duplicate.codes[2] == 0)
        return -1;
    return duplicate.codePoint == characters[0] ? 0 : duplicate.codePoint == characters[1] ? 1 : -1;
}

} // namespace

bool DuplicateForms::noteMet(quint16 code, char16_t codePoint)
{
    const Cp932Duplicate *duplicate = findDuplicate(codePoint);
    if (!duplicate)
        return false;
    const Cp932Range met = cp932RangeOf(code);
    bool otherForm = false;
    for (const quint16 other : duplicate->codes) {
        const Cp932Range otherRange = cp932RangeOf(other);
        if (other == 0 || otherRange == met)
            continue;
        qint8 &first = firstMet[pairIndex(met, otherRange)];
        if (first < 0)
            first = qint8(met);
        otherForm = otherForm || first != qint8(met);
    }
    if (const int slot = slotOfThree(*duplicate); slot >= 0) {
        quint16 &first = firstOfThree[slot];
        if (first == 0)
            first = code;
        return first != code;
    }
    return otherForm;
}

quint16 DuplicateForms::codeFor(char16_t codePoint, quint16 windowsCode) const
{
    const Cp932Duplicate *duplicate = isWindowsChoice() ? nullptr : findDuplicate(codePoint);
    if (!duplicate)
        return windowsCode;
    if (const int slot = slotOfThree(*duplicate); slot >= 0 && firstOfThree[slot] != 0)
        return firstOfThree[slot];
    const auto beats = [this](Cp932Range a, Cp932Range b) {
        const qint8 first = firstMet[pairIndex(a, b)];
        return first >= 0 ? first == qint8(a) : windowsRank(a) < windowsRank(b);
    };
    // The code whose range wins against the ranges of all the other codes. With three codes the
    // pairs may disagree among themselves (when the character itself was not met); then Windows'
    // choice.
    for (const quint16 candidate : duplicate->codes) {
        if (candidate == 0)
            continue;
        const Cp932Range range = cp932RangeOf(candidate);
        const bool winsAll = std::all_of(
            std::begin(duplicate->codes), std::end(duplicate->codes), [&](quint16 other) {
                return other == 0 || other == candidate || beats(range, cp932RangeOf(other));
            });
        if (winsAll)
            return candidate;
    }
    return windowsCode;
}

namespace {

// What the decoder does with a code that has other codes: notes it in the document's forms,
// marking it where those write the character otherwise…
struct NoteInForms
{
    DuplicateForms *seen;
    void operator()(DecodeOutput &out, const char16_t *at, quint16 code, char16_t unit) const
    {
        if (seen && seen->noteMet(code, unit))
            out.mark(at, code);
    }
};

// …or lists it, for the forms to meet later in the order of the text.
struct ListMet
{
    std::vector<MetDuplicate> &met;
    void operator()(DecodeOutput &out, const char16_t *at, quint16 code, char16_t unit) const
    {
        met.push_back({at - out.begin, code, unit});
    }
};

template<class Meet>
qsizetype decode(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out, const Meet &meet)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    char16_t *o = out.cursor; // in a register, not behind the reference
    // A step that needs a closer look: an escape, after which the next byte starts afresh (81 20
    // is an escape and a space), a pair that is no character (81 AD: two escapes, not an escape
    // and a katakana), or a code with other codes. Returns the bytes it used.
    const auto special = [&](const uchar *at, uint32_t step) {
        if (!(step & Cp932StepTwoBytes)) {
            out.cursor = o;
            out.putInvalid(at[0]);
            o = out.cursor;
            return 1;
        }
        if (isByteEscape(char16_t(step))) {
            out.cursor = o;
            out.putInvalid(at[0]);
            out.putInvalid(at[1]);
            o = out.cursor;
            return 2;
        }
        meet(out, o, quint16(at[0] << 8 | at[1]), char16_t(step));
        *o++ = char16_t(step);
        return 2;
    };
#if defined(__SSE2__)
    // 64 bytes at a time: which of them are lead bytes is found for all at once, so that the step
    // from one character to the next is a shift of that mask, not a branch on each character
    // (which the processor guesses wrong wherever the kinds of character mix, as in a UTF-8 file
    // read as CP932). A character that starts at the last byte takes the byte after the block.
    while (end - p > 64) {
        const auto leadsOf16 = [p](int at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
            // (byte ^ 0x20) - 0xA1 < 0x3C unsigned, as isLeadByte: a signed compare after a bias.
            const __m128i shifted = _mm_sub_epi8(
                _mm_xor_si128(block, _mm_set1_epi8(0x20)), _mm_set1_epi8(char(0xA1)));
            const __m128i biased = _mm_xor_si128(shifted, _mm_set1_epi8(char(0x80)));
            const __m128i below = _mm_cmplt_epi8(biased, _mm_set1_epi8(char(0x3C ^ 0x80)));
            return uint64_t(uint16_t(_mm_movemask_epi8(below))) << at;
        };
        const uint64_t leads = leadsOf16(0) | leadsOf16(16) | leadsOf16(32) | leadsOf16(48);
        int i = 0;
        while (i < 64) {
            const uint32_t step = cp932DecodeStep[p[i] << 8 | p[i + 1]];
            if (step & Cp932StepSpecial) [[unlikely]] {
                i += special(p + i, step);
                continue;
            }
            *o++ = char16_t(step);
            i += 1 + int((leads >> i) & 1);
        }
        p += i;
    }
#endif
    // The rest, a branch per character between one byte and two.
    while (end - p >= 2) {
        if (!isLeadByte(p[0])) {
            *o++ = cp932SingleByte[*p++];
            continue;
        }
        const uint32_t step = cp932DecodeStep[p[0] << 8 | p[1]];
        if (step & Cp932StepSpecial) [[unlikely]] {
            p += special(p, step);
            continue;
        }
        *o++ = char16_t(step);
        p += 2;
    }
    if (p < end) {
        const char16_t alone = cp932SingleByte[*p];
        if (alone < Cp932NoCharacter) {
            *o++ = alone;
            ++p;
        } else if (atEnd || !isLeadByte(*p)) {
            out.cursor = o;
            out.putInvalid(*p++);
            o = out.cursor;
        } // else a lead byte (with pairs or none) that the next piece's first byte may join
    }
    out.cursor = o;
    return p - bytes;
}

} // namespace

qsizetype decodeCp932(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out, DuplicateForms *seen)
{
    return decode(bytes, size, atEnd, out, NoteInForms {seen});
}

qsizetype decodeCp932(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out,
    std::vector<MetDuplicate> &met)
{
    return decode(bytes, size, atEnd, out, ListMet {met});
}

void meetDuplicates(
    std::span<const MetDuplicate> met, const char16_t *at, DecodeOutput &out, DuplicateForms *seen)
{
    for (const MetDuplicate &code : met)
        NoteInForms {seen}(out, at + code.position, code.code, code.unit);
}

namespace {

// forms is null for Windows' choice, which needs no look-up.
quint16 codeOf(char16_t unit, const DuplicateForms *forms)
{
    const quint16 code = cp932EncodeTable[unit];
    if (forms && code != Cp932Unmapped && cp932TestBit(cp932DuplicateCodePointBits, unit))
        return forms->codeFor(unit, code);
    return code;
}

// The mark the encoder comes to next: where it stands in the text, or null past the last one.
struct NextMark
{
    const char16_t *at = nullptr;
    quint16 code = 0;
};

// The first byte the character at `at` is written with, or -1 at the end of the text. An escape
// counts with its own byte even where it will become "?": "?" pairs with nothing, so the choice
// made before it stays right either way.
int firstByteAt(
    const char16_t *at, const char16_t *end, const DuplicateForms *forms, const NextMark &mark)
{
    if (at == end)
        return -1;
    if (at == mark.at)
        return mark.code >> 8;
    if (isByteEscape(*at))
        return escapedByte(*at);
    const quint16 code = codeOf(*at, forms);
    if (code == Cp932Unmapped)
        return '?';
    return code < 0x100 ? code : code >> 8;
}

// Whether an escaped byte reads back as the same escape, and whether it leaves a lead byte open
// that the escape after it closes. `open` is the lead byte an escape before it left open, 0 for
// none. A byte that is not ASCII after an open lead is read with it as one unit of two escapes
// (the pair is no character, or it would not have been left open). Else the byte must be no
// character on its own, and a lead byte must not pair with the byte after it into a character;
// before a byte that is not ASCII it reads back only when that is an escape too (81 before the
// katakana AD would read as one unit of two escapes, and the katakana would be lost).
bool escapeReadsBack(uchar byte, uchar &open, int nextByte, bool nextIsEscape)
{
    if (open != 0 && byte >= 0x80) {
        open = 0;
        return true;
    }
    open = 0;
    if (cp932SingleByte[byte] < Cp932NoCharacter)
        return false;
    if (!isLeadByte(byte) || nextByte < 0)
        return true;
    if (cp932DoubleByte[quint16(byte << 8 | nextByte)] != 0)
        return false;
    if (nextByte < 0x80)
        return true;
    if (!nextIsEscape)
        return false;
    open = byte;
    return true;
}

// The next mark from `mark` on that stands at or after p and is a code of the unit it marks (an
// edit drops the mark of a unit it replaces; this keeps a stale list from writing a wrong byte).
const TextMark *nextUsableMark(const TextMark *mark, const TextMark *last, const char16_t *begin,
    const char16_t *p, const char16_t *end)
{
    for (; mark != last; ++mark) {
        if (mark->position >= p - begin && mark->position < end - begin && mark->value >= 0x100
            && cp932DoubleByte[mark->value] == begin[mark->position])
            break;
    }
    return mark;
}

// One loop for writing and for checking: without Write it stops at the first character that does
// not fit. The text goes in stretches between marks, so that a text without marks runs the inner
// loop alone.
template<bool Write>
Unencodable encode(QStringView text, const DuplicateForms &chosen, std::span<const TextMark> marks,
    Unmappable how, char *&cursor)
{
    const DuplicateForms *const forms = chosen.isWindowsChoice() ? nullptr : &chosen;
    char *out = cursor; // in a register: stores through a char pointer may alias anything
    Unencodable first;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    const TextMark *mark = marks.data();
    const TextMark *const lastMark = mark + marks.size();
    uchar openLead = 0; // an escaped lead byte that the escape after it joins
    for (;;) {
        mark = nextUsableMark(mark, lastMark, begin, p, end);
        const NextMark next
            = mark != lastMark ? NextMark {begin + mark->position, mark->value} : NextMark {};
        const char16_t *const stop = next.at ? next.at : end;
        while (p < stop) {
            const char16_t unit = *p;
            const quint16 code = codeOf(unit, forms);
            if (code != Cp932Unmapped) [[likely]] {
                if constexpr (Write) {
                    // Without a branch between one byte and two: two bytes are always stored
                    // (lead first), and the second is overwritten next when the code has one
                    // byte. The buffer has room for two bytes per unit.
                    const bool twoBytes = code >= 0x100;
                    const quint16 inOrder = twoBytes ? quint16(code << 8 | code >> 8) : code;
                    qToLittleEndian(inOrder, out);
                    out += 1 + twoBytes;
                }
                // openLead is 0 here: an escape leaves a lead open only before another escape.
                ++p;
                continue;
            }
            if (isByteEscape(unit)) {
                const bool nextIsEscape = p + 1 < end && p + 1 != next.at && isByteEscape(p[1]);
                const bool readsBack = escapeReadsBack(escapedByte(unit), openLead,
                    firstByteAt(p + 1, end, forms, next), nextIsEscape);
                if (readsBack || how == Unmappable::Escape) {
                    if constexpr (Write)
                        *out++ = char(escapedByte(unit));
                    ++p;
                    continue;
                }
            }
            openLead = 0;
            char32_t codePoint = unit;
            int length = 1;
            if (QChar::isHighSurrogate(unit) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
                codePoint = QChar::surrogateToUcs4(unit, p[1]);
                length = 2;
            }
            if (first.position < 0)
                first = {p - begin, codePoint};
            if constexpr (!Write)
                return first;
            *out++ = '?';
            p += length;
        }
        if (p == end)
            break;
        if (p != next.at) // passed over by a surrogate pair; cannot be, as the mark is a code
            continue;
        if constexpr (Write) {
            *out++ = char(next.code >> 8);
            *out++ = char(next.code);
        }
        openLead = 0;
        ++p;
        ++mark;
    }
    cursor = out;
    return first;
}

} // namespace

Unencodable encodeCp932(QStringView text, const DuplicateForms &forms, Unmappable how,
    QByteArray &out, std::span<const TextMark> marks)
{
    const qsizetype start = out.size();
    out.resize(start + 2 * text.size()); // no character takes more than two bytes
    char *cursor = out.data() + start;
    const Unencodable first = encode<true>(text, forms, marks, how, cursor);
    out.truncate(cursor - out.constData());
    return first;
}

Unencodable findUnencodableCp932(
    QStringView text, const DuplicateForms &forms, std::span<const TextMark> marks)
{
    char *unused = nullptr;
    return encode<false>(text, forms, marks, Unmappable::Question, unused);
}

QByteArray encodeCp932(QStringView text, const DuplicateForms &forms)
{
    QByteArray bytes;
    encodeCp932(text, forms, Unmappable::Question, bytes);
    return bytes;
}
