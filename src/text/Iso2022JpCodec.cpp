#include "text/Iso2022JpCodec.h"

#include "text/AsciiRuns.h"
#include "text/EucJpCodec.h"

#include <QChar>

#include <algorithm>

namespace {

// The sets, and the code of each designation: the set + 1 (0 ends a list of codes).
enum Set : quint8 { Ascii, Roman, Jis1983, Jis1978 };
constexpr uchar Esc = 0x1B;

constexpr quint16 MarkTag = 0x8000; // the value is this codec's
constexpr quint16 NoReturn = 0x4000; // the text ends after this unit without ESC ( B
constexpr quint16 OtherCode = 0x2000; // written in its other code (NEC row 13)
constexpr quint16 IbmRows = 0x1000; // written in rows 89-92 (the NEC-selected IBM extensions)
constexpr quint16 EscapeBits = 0x0FFF; // up to four designation codes, three bits each

bool isDouble(quint8 set)
{
    return set == Jis1983 || set == Jis1978;
}

// The designation at p (after ESC): its set, or -1.
int designationAt(uchar first, uchar second)
{
    if (first == '(' && second == 'B')
        return Ascii;
    if (first == '(' && second == 'J')
        return Roman;
    if (first == '$' && second == 'B')
        return Jis1983;
    if (first == '$' && second == '@')
        return Jis1978;
    return -1;
}

const char *designationBytes(int set)
{
    static const char *const bytes[] = {"\x1B(B", "\x1B(J", "\x1B$B", "\x1B$@"};
    return bytes[set];
}

enum class Kind : quint8 {
    Single, // ASCII, in ASCII or Roman
    Double, // JIS X 0208
    Control, // a control character, which reads the same in every set
    Raw, // a byte kept as it was
};

bool fits(Kind kind, quint8 set)
{
    switch (kind) {
    case Kind::Single:
        return !isDouble(set);
    case Kind::Double:
        return isDouble(set);
    case Kind::Control:
    case Kind::Raw:
        break;
    }
    return true;
}

// The designation codes a save writes before a unit of this kind while in `written`.
quint16 canonicalBefore(Kind kind, quint8 written)
{
    if ((kind == Kind::Single || kind == Kind::Control) && isDouble(written))
        return Ascii + 1;
    if (kind == Kind::Double && !isDouble(written))
        return Jis1983 + 1;
    return 0;
}

// Rows 85-88 and 93-94 are the user-defined area, which has no place here; rows 89-92 hold the
// NEC-selected IBM extensions, as Windows writes them.
bool isNecSelectedIbmRow(uchar first)
{
    return first >= 0x79 && first <= 0x7C;
}

char16_t doubleUnit(uchar first, uchar second, bool *otherCode)
{
    if (first < 0x21 || (first > 0x74 && !isNecSelectedIbmRow(first)) || first > 0x7E
        || second < 0x21 || second > 0x7E)
        return 0;
    return eucjp::plane1Unit(first - 0x20, second - 0x20, otherCode);
}

// otherCode: the mark's bits for a unit read in a code a save would not write unasked.
void putUnit(DecodeOutput &out, Iso2022JpState &state, char16_t unit, Kind kind, quint16 otherCode)
{
    const quint16 canonical = canonicalBefore(kind, state.written);
    const bool marked = otherCode != 0 || state.pending != canonical;
    if (marked)
        out.mark(out.cursor, MarkTag | state.pending | otherCode);
    state.lastUnit = out.offset + (out.cursor - out.begin);
    state.lastCanonical = MarkTag | canonical;
    state.lastMarked = marked;
    if (kind == Kind::Raw)
        out.putInvalidUnit(unit);
    else
        *out.cursor++ = unit;
    if (kind != Kind::Raw || state.pendingCount > 0)
        state.written = state.set;
    state.pending = 0;
    state.pendingCount = 0;
}

// The oldest designation no unit followed, kept as its bytes.
void flushOldest(DecodeOutput &out, Iso2022JpState &state)
{
    const int set = (state.pending & 7) - 1;
    state.pending >>= 3;
    --state.pendingCount;
    for (const char *p = designationBytes(set); *p; ++p) {
        state.lastUnit = out.offset + (out.cursor - out.begin);
        state.lastCanonical = MarkTag;
        state.lastMarked = false;
        out.putInvalidUnit(char16_t(0xDC00 + uchar(*p)));
    }
}

} // namespace

qsizetype decodeIso2022Jp(
    const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out, Iso2022JpState &state)
{
    const uchar *p = bytes;
    const uchar *const end = bytes + size;
    while (p < end) {
        const uchar byte = *p;
        if (byte == Esc) {
            if (end - p < 3 && !atEnd)
                break;
            const int set = end - p >= 3 ? designationAt(p[1], p[2]) : -1;
            if (set < 0) {
                putUnit(out, state, char16_t(0xDC00 + byte), Kind::Raw, 0);
                ++p;
                continue;
            }
            if (state.pendingCount == 4)
                flushOldest(out, state);
            state.pending |= quint16(set + 1) << (3 * state.pendingCount);
            ++state.pendingCount;
            state.set = quint8(set);
            p += 3;
            continue;
        }
        if (!isDouble(state.set)) {
            if (byte >= 0x80) {
                putUnit(out, state, char16_t(0xDC00 + byte), Kind::Raw, 0);
                ++p;
                continue;
            }
            if (state.pendingCount == 0) {
                // A stretch of ASCII after ASCII: as it is, sixteen bytes at a time.
                const uchar *runEnd = p;
                while (runEnd < end && *runEnd != Esc && *runEnd < 0x80)
                    ++runEnd;
                const qsizetype run = asciiruns::widen(p, runEnd, out.cursor);
                state.lastUnit = out.offset + (out.cursor - out.begin) + run - 1;
                state.lastCanonical = MarkTag;
                state.lastMarked = false;
                out.cursor += run;
                p += run;
                continue;
            }
            putUnit(out, state, byte, Kind::Single, 0);
            ++p;
            continue;
        }
        if (byte < 0x20) {
            putUnit(out, state, byte, Kind::Control, 0);
            ++p;
            continue;
        }
        if (byte >= 0x21 && byte <= 0x7E) {
            if (end - p < 2 && !atEnd)
                break;
            bool otherCode = false;
            const char16_t unit = end - p >= 2 ? doubleUnit(byte, p[1], &otherCode) : 0;
            if (unit != 0) {
                const quint16 form = !otherCode ? 0
                    : isNecSelectedIbmRow(byte) ? IbmRows
                                                : OtherCode;
                putUnit(out, state, unit, Kind::Double, form);
                p += 2;
                continue;
            }
        }
        putUnit(out, state, char16_t(0xDC00 + byte), Kind::Raw, 0);
        ++p;
    }
    return p - bytes;
}

void finishIso2022Jp(DecodeOutput &out, Iso2022JpState &state)
{
    const quint16 canonical = isDouble(state.written) ? Ascii + 1 : 0;
    if (state.pending == canonical)
        return;
    while (state.pendingCount > 0)
        flushOldest(out, state);
    if (!isDouble(state.written) || state.lastUnit < 0 || !out.marks)
        return;
    if (state.lastMarked)
        out.marks->back().value |= NoReturn;
    else
        out.marks->push_back({state.lastUnit, quint16(state.lastCanonical | NoReturn)});
    state.lastMarked = true;
}

namespace {

// How the unit at i is written in the set `set`, its kind and its bytes (one or two; none when it
// cannot be written).
struct UnitCode
{
    Kind kind = Kind::Raw;
    int length = 0;
    uchar bytes[2] {};
};

UnitCode codeOf(char16_t unit, quint16 markValue)
{
    UnitCode code;
    if (unit < 0x80 && unit != Esc) {
        code.kind = unit < 0x20 ? Kind::Control : Kind::Single;
        code.length = 1;
        code.bytes[0] = uchar(unit);
    } else if (unit >= 0xDC00 && unit <= 0xDCFF) {
        code.length = 1;
        code.bytes[0] = uchar(unit - 0xDC00);
    } else {
        quint16 euc = 0;
        if (markValue & IbmRows)
            euc = eucjp::necSelectedIbmCode(unit);
        else if (markValue & OtherCode)
            euc = eucjp::plane1OtherCode(unit);
        if (euc == 0)
            euc = eucjp::plane1Code(unit);
        if (euc != 0 && (euc < 0xF5A1 || (markValue & IbmRows))) {
            code.kind = Kind::Double;
            code.length = 2;
            code.bytes[0] = uchar((euc >> 8) - 0x80);
            code.bytes[1] = uchar((euc & 0xFF) - 0x80);
        }
    }
    return code;
}

struct Marks
{
    const TextMark *at;
    const TextMark *last;

    quint16 valueAt(qsizetype i)
    {
        while (at != last && at->position < i)
            ++at;
        return at != last && at->position == i && (at->value & MarkTag) ? at->value : 0;
    }
};

// The designations to write before unit i (of the code given) from `set` on: its mark's where
// the mark leaves a set the unit fits, else the canonical ones.
quint16 designationsBefore(const UnitCode &code, quint16 markValue, quint8 set, quint8 &after)
{
    if (markValue != 0) {
        quint8 reached = set;
        for (quint16 codes = markValue & EscapeBits; codes & 7; codes >>= 3)
            reached = quint8((codes & 7) - 1);
        if (fits(code.kind, reached) && reached <= Jis1978) {
            after = reached;
            return markValue & EscapeBits;
        }
    }
    const quint16 canonical = canonicalBefore(code.kind, set);
    after = canonical ? quint8(canonical - 1) : set;
    return canonical;
}

void appendDesignations(quint16 codes, QByteArray &out)
{
    for (; codes & 7; codes >>= 3)
        out.append(designationBytes((codes & 7) - 1), 3);
}

// An escaped byte reads back as itself unless the decoder, in `set`, takes it with the bytes
// after it (`next`, up to two of them) as something else. An escaped designation (ESC and two
// more escapes) is what the decoder keeps of designations no character follows.
bool rawReadsBack(uchar byte, quint8 set, const uchar *next, int nextCount, bool escapesFollow)
{
    if (byte == Esc)
        return escapesFollow || nextCount < 2 || designationAt(next[0], next[1]) < 0;
    if (!isDouble(set))
        return byte >= 0x80;
    if (byte < 0x20)
        return false;
    if (byte <= 0x7E && nextCount >= 1)
        return doubleUnit(byte, next[0], nullptr) == 0;
    return true;
}

// The value of this codec's mark on unit i, 0 when it has none.
quint16 markOn(std::span<const TextMark> marks, qsizetype i)
{
    const auto at = std::lower_bound(marks.begin(), marks.end(), i,
        [](const TextMark &mark, qsizetype position) { return mark.position < position; });
    return at != marks.end() && at->position == i && (at->value & MarkTag) ? at->value : 0;
}

// Whether units [t, t + 3) are a designation kept as three escapes, written one after the other
// (no designation of a mark between them).
bool escapedDesignationAt(
    const char16_t *begin, qsizetype size, std::span<const TextMark> marks, qsizetype t)
{
    const auto raw = [&](qsizetype j) {
        return begin[j] >= 0xDC00 && begin[j] <= 0xDCFF && !(markOn(marks, j) & EscapeBits);
    };
    return t >= 0 && t + 2 < size && begin[t] == 0xDC00 + Esc && raw(t + 1) && raw(t + 2)
        && designationAt(uchar(begin[t + 1] - 0xDC00), uchar(begin[t + 2] - 0xDC00)) >= 0;
}

// Whether the escaped designation at i, written as its bytes in `set`, reads back as escapes: the
// decoder makes them a designation again, and keeps a designation as escapes only when four
// newer ones come before the next unit, or when no unit follows and what is pending is not what
// a save ends with. A save that returns to ASCII at the end adds a designation of its own.
bool escapedDesignationReadsBack(
    const char16_t *begin, qsizetype size, std::span<const TextMark> marks, qsizetype i, quint8 set)
{
    qsizetype first = i;
    while (escapedDesignationAt(begin, size, marks, first - 3))
        first -= 3;
    qsizetype end = i;
    while (escapedDesignationAt(begin, size, marks, end))
        end += 3;
    const qsizetype place = (i - first) / 3; // in the run of them
    const qsizetype count = (end - first) / 3;
    if (end < size) {
        const quint16 value = markOn(marks, end);
        quint8 reached = set;
        int designations = 0;
        for (quint16 codes
             = designationsBefore(codeOf(begin[end], value & OtherCode), value, set, reached);
             codes & 7; codes >>= 3)
            ++designations;
        return place < count + designations - 4;
    }
    if (isDouble(set) && !(markOn(marks, size - 1) & NoReturn))
        return false;
    if (place < count - 4)
        return true;
    quint16 pending = 0;
    int shift = 0;
    for (qsizetype t = qMax(first, end - 3 * 4); t < end; t += 3, shift += 3) {
        const int code
            = designationAt(uchar(begin[t + 1] - 0xDC00), uchar(begin[t + 2] - 0xDC00)) + 1;
        pending |= quint16(code << shift);
    }
    return pending != (isDouble(set) ? Ascii + 1 : 0);
}

// Writes the text; without write, stops at the first unit that would not read back the same.
Unencodable encode(
    QStringView text, Unmappable how, std::span<const TextMark> markList, QByteArray *out)
{
    const char16_t *const begin = text.utf16();
    const qsizetype size = text.size();
    Marks marks {markList.data(), markList.data() + markList.size()};
    Unencodable first;
    quint8 set = Ascii;
    bool noReturn = false;
    QByteArray ahead;
    for (qsizetype i = 0; i < size;) {
        if (out && begin[i] < 0x80 && begin[i] != Esc && !isDouble(set)) {
            // ASCII after ASCII needs no designation: as it is, unless a mark asks for one.
            qsizetype runEnd = i;
            while (runEnd < size && begin[runEnd] < 0x80 && begin[runEnd] != Esc)
                ++runEnd;
            const TextMark *next = marks.at;
            while (next != marks.last && next->position < i)
                ++next;
            if (next != marks.last && next->position < runEnd)
                runEnd = next->position;
            if (runEnd > i) {
                const qsizetype start = out->size();
                out->resize(start + (runEnd - i) + 16);
                asciiruns::narrow(begin + i, begin + runEnd, out->data() + start);
                out->truncate(start + (runEnd - i));
                i = runEnd;
                continue;
            }
        }
        const quint16 markValue = marks.valueAt(i);
        const UnitCode code = codeOf(begin[i], markValue);
        quint8 after = set;
        const quint16 designations = designationsBefore(code, markValue, set, after);
        bool writable = code.length > 0;
        if (writable && code.kind == Kind::Raw && how != Unmappable::Escape) {
            // The bytes the next units are written with, for what the decoder makes of this one.
            ahead.clear();
            quint8 aheadSet = after;
            Marks aheadMarks = marks;
            for (qsizetype j = i + 1; j < size && ahead.size() < 2; ++j) {
                const quint16 value = aheadMarks.valueAt(j);
                const UnitCode next = codeOf(begin[j], value);
                appendDesignations(designationsBefore(next, value, aheadSet, aheadSet), ahead);
                ahead.append(
                    reinterpret_cast<const char *>(next.bytes), next.length ? next.length : 1);
            }
            const auto isRaw
                = [&](qsizetype j) { return j < size && begin[j] >= 0xDC00 && begin[j] <= 0xDCFF; };
            // Only the bytes of a designation: after an ESC that starts none, the decoder reads
            // the next byte in the set it is in, where an escaped ASCII byte reads as ASCII.
            const auto rawByte = [&](qsizetype j) { return uchar(begin[j] - 0xDC00); };
            const bool inEscapedDesignation
                = (i >= 1 && begin[i - 1] == 0xDC00 + Esc && isRaw(i + 1)
                      && designationAt(rawByte(i), rawByte(i + 1)) >= 0)
                || (i >= 2 && begin[i - 2] == 0xDC00 + Esc && isRaw(i - 1)
                    && designationAt(rawByte(i - 1), rawByte(i)) >= 0);
            if (escapedDesignationAt(begin, size, markList, i))
                writable = escapedDesignationReadsBack(begin, size, markList, i, after);
            else
                writable = inEscapedDesignation
                    || rawReadsBack(code.bytes[0], after,
                        reinterpret_cast<const uchar *>(ahead.constData()), int(ahead.size()),
                        isRaw(i + 1) && isRaw(i + 2));
        }
        if (!writable) {
            char32_t codePoint = begin[i];
            int length = 1;
            if (QChar::isHighSurrogate(begin[i]) && i + 1 < size
                && QChar::isLowSurrogate(begin[i + 1])) {
                codePoint = QChar::surrogateToUcs4(begin[i], begin[i + 1]);
                length = 2;
            }
            if (first.position < 0)
                first = {i, codePoint};
            if (!out)
                return first;
            if (isDouble(set)) {
                out->append(designationBytes(Ascii), 3);
                set = Ascii;
            }
            out->append('?');
            i += length;
            continue;
        }
        if (out) {
            appendDesignations(designations, *out);
            out->append(reinterpret_cast<const char *>(code.bytes), code.length);
        }
        set = after;
        noReturn = i + 1 == size && (markValue & NoReturn);
        ++i;
    }
    if (out && isDouble(set) && !noReturn)
        out->append(designationBytes(Ascii), 3);
    return first;
}

} // namespace

Unencodable encodeIso2022Jp(
    QStringView text, Unmappable how, QByteArray &out, std::span<const TextMark> marks)
{
    out.reserve(out.size() + text.size() * 2 + 16);
    return encode(text, how, marks, &out);
}

Unencodable findUnencodableIso2022Jp(QStringView text, std::span<const TextMark> marks)
{
    return encode(text, Unmappable::Question, marks, nullptr);
}
