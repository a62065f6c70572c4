#include "text/TextStore.h"

#include "host/platform/MemoryAdvice.h"
#include "text/WriteAhead.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isBreakUnit(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

// The CRs and LFs of a run of units, in order. Loads run every unit of a document through here,
// so sixteen units are compared at a time, their compares packed into one mask of a bit per unit;
// the mask of the block that held the last hit is kept, so that the search after a hit goes on in
// it without reading a unit twice. Most text has a break every few dozen units or fewer.
class BreakScanner
{
public:
    BreakScanner(const char16_t *begin, const char16_t *end)
        : m_end(end)
        , m_block(begin)
        , m_blockEnd(begin)
    { }

    // The first CR or LF at or after from, or the end; from never goes back between calls.
    Q_ALWAYS_INLINE const char16_t *next(const char16_t *from)
    {
#if defined(__SSE2__)
        if (from < m_blockEnd) {
            if (const unsigned mask = m_mask & (~0u << (from - m_block)))
                return m_block + std::countr_zero(mask);
            from = m_blockEnd;
        }
        const __m128i cr = _mm_set1_epi16(u'\r');
        const __m128i lf = _mm_set1_epi16(u'\n');
        const auto hits = [&](const char16_t *at) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            return _mm_or_si128(_mm_cmpeq_epi16(units, cr), _mm_cmpeq_epi16(units, lf));
        };
        for (; m_end - from >= 16; from += 16) {
            const unsigned mask
                = unsigned(_mm_movemask_epi8(_mm_packs_epi16(hits(from), hits(from + 8))));
            if (mask) {
                m_block = from;
                m_blockEnd = from + 16;
                m_mask = mask;
                return from + std::countr_zero(mask);
            }
        }
#endif
        while (from != m_end && !isBreakUnit(*from))
            ++from;
        return from;
    }

private:
    const char16_t *const m_end;
    // The block of the last hit, and its hits (of the vector search alone).
    [[maybe_unused]] const char16_t *m_block;
    [[maybe_unused]] const char16_t *m_blockEnd;
    [[maybe_unused]] unsigned m_mask = 0;
};

// Asks for the cache line that holds units, which are read or written soon.
void prefetch(const char16_t *units)
{
#if defined(__SSE2__)
    _mm_prefetch(reinterpret_cast<const char *>(units), _MM_HINT_T0);
#else
    Q_UNUSED(units);
#endif
}

} // namespace

// The row boundaries, that is the starts of rows 1 to rowCount() - 1 (row 0 starts at 0), in
// ascending order, in a gap vector. The entries before the gap are positions; the entries after
// it are kept as their distance from the end of the text, so that an edit at the gap, which moves
// every later position, changes none of them. Moving the gap converts the entries it passes over.
// What a boundary is (a break and its kind, or a cut) is read from the text before it.
class TextStore::Rows
{
public:
    qsizetype size() const { return m_entries.size(); }
    // Boundaries before the gap; the gap is at this index.
    qsizetype gap() const { return m_entries.gapStart(); }

    qsizetype at(qsizetype index, qsizetype length) const
    {
        const qsizetype entry = m_entries.at(index);
        return index < m_entries.gapStart() ? entry : length - entry;
    }

    // The number of boundaries at or before position (orEqual) or before it.
    qsizetype countUpTo(qsizetype position, qsizetype length, bool orEqual) const
    {
        const auto before = [&](qsizetype boundary) {
            return orEqual ? boundary <= position : boundary < position;
        };
        const qsizetype *entries = m_entries.data();
        const qsizetype front = m_entries.gapStart();
        if (front > 0 && !before(entries[front - 1]))
            return std::partition_point(entries, entries + front, before) - entries;
        const qsizetype *back
            = std::partition_point(entries + m_entries.gapEnd(), entries + m_entries.capacity(),
                [&](qsizetype distance) { return before(length - distance); });
        return front + (back - (entries + m_entries.gapEnd()));
    }

    void moveGap(qsizetype index, qsizetype length)
    {
        if (index < m_entries.gapStart()) {
            // An index built by appending, which doubles its room, has nothing after its gap yet:
            // the entries that move go to the end of the room kept for editing, not of all the
            // room, so they land in memory the index has touched already.
            m_entries.keepGapAtMost(std::clamp<qsizetype>(size() / 64, 64, 64 * 1024));
        }
        m_entries.moveGap(index, [length](qsizetype entry) { return length - entry; });
    }

    // The first boundary after the gap, if there is one.
    bool hasNext() const { return m_entries.gapEnd() < m_entries.capacity(); }
    qsizetype next(qsizetype length) const { return length - m_entries.data()[m_entries.gapEnd()]; }
    void removeNext() { m_entries.removeAfterGap(); }

    // The last boundary before the gap, or 0 for the start of row 0.
    qsizetype previous() const
    {
        const qsizetype front = m_entries.gapStart();
        return front > 0 ? m_entries.data()[front - 1] : 0;
    }

    // A load appends to an index with nothing after its gap; growing it in place (see GapVector)
    // keeps a copy of the whole index at each doubling out of the event loop's turn.
    void insert(qsizetype position) { m_entries.insert(position); }

    void clear() { m_entries.clear(); }
    bool checkInvariants() const { return m_entries.checkInvariants(); }

private:
    GapVector<qsizetype> m_entries;
};

// The marks in ascending order of position, split at a gap as the row starts are: those before it
// hold their positions, those after it their distance from the end of the text, so that an edit at
// the gap leaves them right.
class TextStore::Marks
{
public:
    bool isEmpty() const { return m_marks.isEmpty(); }
    qsizetype size() const { return m_marks.size(); }

    // Before count units at position are replaced in a text of length units: the gap goes to
    // position, and the marks of the replaced units go.
    void replace(qsizetype position, qsizetype count, qsizetype length)
    {
        m_marks.moveGap(countBefore(position, length), [length](TextMark mark) {
            return TextMark {length - mark.position, mark.value};
        });
        while (m_marks.gapEnd() < m_marks.capacity()
            && length - m_marks.data()[m_marks.gapEnd()].position < position + count)
            m_marks.removeAfterGap();
    }

    std::optional<quint16> at(qsizetype position, qsizetype length) const
    {
        const qsizetype index = countBefore(position, length);
        if (index < m_marks.size() && positionAt(index, length) == position)
            return m_marks.at(index).value;
        return std::nullopt;
    }

    // The marks of [from, to), in ascending order.
    std::vector<TextMark> in(qsizetype from, qsizetype to, qsizetype length) const
    {
        std::vector<TextMark> found;
        for (qsizetype index = countBefore(from, length);
             index < m_marks.size() && positionAt(index, length) < to; ++index)
            found.push_back({positionAt(index, length), m_marks.at(index).value});
        return found;
    }

    std::vector<TextMark> all(qsizetype length) const
    {
        std::vector<TextMark> marks;
        marks.reserve(size_t(m_marks.size()));
        for (qsizetype index = 0; index < m_marks.size(); ++index)
            marks.push_back({positionAt(index, length), m_marks.at(index).value});
        return marks;
    }

    void set(const std::vector<TextMark> &marks)
    {
        m_marks.assign(marks.data(), qsizetype(marks.size()));
    }

    void clear() { m_marks.clear(); }
    bool checkInvariants() const { return m_marks.checkInvariants(); }

private:
    qsizetype positionAt(qsizetype index, qsizetype length) const
    {
        const qsizetype stored = m_marks.at(index).position;
        return index < m_marks.gapStart() ? stored : length - stored;
    }

    // The number of marks before position.
    qsizetype countBefore(qsizetype position, qsizetype length) const
    {
        const TextMark *marks = m_marks.data();
        const qsizetype front = m_marks.gapStart();
        if (front > 0 && marks[front - 1].position >= position)
            return std::partition_point(marks, marks + front, [&](const TextMark &mark) {
                return mark.position < position;
            }) - marks;
        const TextMark *back
            = std::partition_point(marks + m_marks.gapEnd(), marks + m_marks.capacity(),
                [&](const TextMark &mark) { return length - mark.position < position; });
        return front + (back - (marks + m_marks.gapEnd()));
    }

    GapVector<TextMark> m_marks;
};

TextStore::TextStore()
    : m_rows(std::make_unique<Rows>())
    , m_cuts(std::make_unique<Rows>())
    , m_marks(std::make_unique<Marks>())
{ }

TextStore::~TextStore()
{
    beforeUnitsMove();
}

void TextStore::beforeUnitsMove() const
{
    if (!m_beforeUnitsMove)
        return;
    const std::function<void()> told = std::move(m_beforeUnitsMove);
    m_beforeUnitsMove = nullptr;
    told();
}

char16_t TextStore::at(qsizetype position) const
{
    return m_units.at(position);
}

QString TextStore::mid(qsizetype position, qsizetype count) const
{
    // The units of [position, position + count) that lie in the text, as QString::mid takes them.
    const qsizetype end = count < 0 || count > length() - position ? length() : position + count;
    position = std::clamp<qsizetype>(position, 0, length());
    count = end - position;
    if (count <= 0)
        return QString();
    QString copy(count, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(copy.data());
    const char16_t *units = m_units.data();
    const qsizetype front = std::clamp<qsizetype>(m_units.gapStart() - position, 0, count);
    std::memcpy(out, units + position, front * sizeof(char16_t));
    std::memcpy(out + front, units + position + front + m_units.gapSize(),
        (count - front) * sizeof(char16_t));
    return copy;
}

QStringView TextStore::view() const
{
    moveGap(length());
    return QStringView(m_units.data(), length());
}

void TextStore::moveGap(qsizetype position) const
{
    if (position == m_units.gapStart())
        return;
    beforeUnitsMove();
    if (position < m_units.gapStart() && m_units.gapEnd() == m_units.capacity()) {
        // A text given room to grow (a load reserves the size of its file) has a gap far larger
        // than editing needs. Moving all of it back would move the text after it into memory
        // nothing has touched yet, page fault by page fault: the first key press in a large
        // document would take many frames. The gap stays small; the room past it stays allocated.
        // Small also against the text: each unit of it is a unit of fresh memory that the text
        // moves into, above what the text itself takes (2 MB at most).
        m_units.keepGapAtMost(std::clamp<qsizetype>(length() / 64, 64 * 1024, 1024 * 1024));
        m_writeAhead.reset(); // the text is no longer written at its end
    }
    m_units.moveGap(position);
}

// keptInGap: units at the start of the gap that a grown buffer keeps too (see appendRoom).
void TextStore::ensureGap(qsizetype units, qsizetype keptInGap)
{
    if (m_units.gapSize() >= units)
        return;
    beforeUnitsMove();
    growTo(std::max(length() + units, m_units.capacity() + m_units.capacity() / 2 + 64), keptInGap);
}

qint64 TextStore::growthBytes(qsizetype units) const
{
    if (units <= 0 || m_units.gapSize() >= units)
        return 0;
    const qsizetype capacity
        = std::max(length() + units, m_units.capacity() + m_units.capacity() / 2 + 64);
    return capacity <= m_units.allocated() ? 0 : qint64(capacity) * qint64(sizeof(char16_t));
}

void TextStore::growTo(qsizetype capacity, qsizetype keptInGap)
{
    beforeUnitsMove();
    if (capacity > m_units.allocated())
        m_writeAhead.reset(); // it writes ahead in the block that goes
    // A loaded document is written once from end to end.
    m_units.growTo(capacity, keptInGap, [](char16_t *block, qsizetype units) {
        adviseLargeWrite(block, size_t(units) * sizeof(char16_t));
    });
}

bool TextStore::moveGapToward(qsizetype position, qsizetype units)
{
    position = std::clamp<qsizetype>(position, 0, length());
    const qsizetype gap = m_units.gapStart();
    const qsizetype step
        = position < gap ? std::max(position, gap - units) : std::min(position, gap + units);
    moveGap(step);
    if (step != position)
        return false;
    m_rows->moveGap(m_rows->countUpTo(position, length(), false), length());
    return true;
}

void TextStore::reserve(qsizetype units)
{
    if (units <= m_units.capacity())
        return;
    growTo(units);
    // A text this large is written into the room at its end, at once: its pages are faulted in
    // ahead of it meanwhile.
    constexpr qsizetype WriteAheadUnits = 2 * WriteAhead::AheadUnits;
    if (m_units.gapEnd() == m_units.capacity()
        && m_units.capacity() - m_units.gapStart() >= WriteAheadUnits)
        m_writeAhead
            = std::make_unique<WriteAhead>(m_units.data(), m_units.gapStart(), m_units.capacity());
}

void TextStore::clear()
{
    beforeUnitsMove();
    m_writeAhead.reset();
    m_units.clear();
    m_cutCount = 0;
    m_breakUnits = 0;
    m_crUnits = 0;
    m_rows->clear();
    m_cuts->clear();
    m_marks->clear();
}

void TextStore::setMarks(std::vector<TextMark> marks)
{
    Q_ASSERT(std::is_sorted(marks.begin(), marks.end(),
        [](const TextMark &a, const TextMark &b) { return a.position < b.position; }));
    Q_ASSERT(marks.empty() || (marks.front().position >= 0 && marks.back().position < length()));
    m_marks->set(std::move(marks));
}

std::vector<TextMark> TextStore::marks() const
{
    return m_marks->all(length());
}

std::vector<TextMark> TextStore::marksIn(qsizetype position, qsizetype count) const
{
    return m_marks->isEmpty() ? std::vector<TextMark> {}
                              : m_marks->in(position, position + count, length());
}

void TextStore::addMarks(qsizetype offset, std::span<const TextMark> added)
{
    if (added.empty())
        return;
    const std::vector<TextMark> had = m_marks->all(length());
    std::vector<TextMark> marks;
    marks.reserve(had.size() + added.size());
    auto next = had.begin();
    for (const TextMark &mark : added) {
        const qsizetype position = offset + mark.position;
        for (; next != had.end() && next->position < position; ++next)
            marks.push_back(*next);
        if (next != had.end() && next->position == position)
            ++next; // the one put back stands for it
        marks.push_back({position, mark.value});
    }
    marks.insert(marks.end(), next, had.end());
    setMarks(std::move(marks));
}

qsizetype TextStore::markCount() const
{
    return m_marks->size();
}

std::optional<quint16> TextStore::markAt(qsizetype position) const
{
    return m_marks->isEmpty() ? std::nullopt : m_marks->at(position, length());
}

qsizetype TextStore::rowCount() const
{
    return m_rows->size() + 1;
}

qsizetype TextStore::rowStart(qsizetype row) const
{
    return row <= 0 ? 0 : m_rows->at(row - 1, length());
}

qsizetype TextStore::breakLengthBefore(qsizetype boundary) const
{
    switch (at(boundary - 1)) {
    case u'\n':
        return boundary >= 2 && at(boundary - 2) == u'\r' ? 2 : 1;
    case u'\r':
        return 1;
    default:
        return 0;
    }
}

qsizetype TextStore::rowLength(qsizetype row) const
{
    if (row + 1 >= rowCount())
        return length() - rowStart(row);
    const qsizetype end = rowStart(row + 1);
    return end - breakLengthBefore(end) - rowStart(row);
}

LineBreak TextStore::breakAfter(qsizetype row) const
{
    if (row + 1 >= rowCount())
        return LineBreak::None;
    const qsizetype end = rowStart(row + 1);
    switch (at(end - 1)) {
    case u'\n':
        return end >= 2 && at(end - 2) == u'\r' ? LineBreak::CrLf : LineBreak::Lf;
    case u'\r':
        return LineBreak::Cr;
    default:
        return LineBreak::None;
    }
}

qsizetype TextStore::rowAt(qsizetype position) const
{
    return m_rows->countUpTo(std::clamp<qsizetype>(position, 0, length()), length(), true);
}

qsizetype TextStore::lineAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, length());
    const qsizetype row = m_rows->countUpTo(position, length(), true);
    return m_cutCount == 0 ? row : row - m_cuts->countUpTo(position, length(), true);
}

bool TextStore::isValidCut(qsizetype position) const
{
    if (position <= 0 || position >= length())
        return false;
    const char16_t before = at(position - 1);
    const char16_t after = at(position);
    return !isBreakUnit(before) && !isBreakUnit(after)
        && !(QChar::isHighSurrogate(before) && QChar::isLowSurrogate(after));
}

namespace {

// The CRs and LFs, and the CRs alone, in one pass, for the units an edit removes (those it
// inserts are counted by addBoundaries). A large removal comes through here, so eight units are
// compared at a time and counted in sixteen-bit lanes, emptied
// into the totals before they could overflow (the compiler's own vectors widen every compare to
// 64 bits, at four times the cost).
TextStore::BreakUnits countBreakUnits(const char16_t *from, qsizetype units)
{
    qsizetype crs = 0;
    qsizetype lfs = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const auto total = [](__m128i lanes) {
        // Pairs of lanes added into four 32-bit sums; no lane exceeds 0x7FFF.
        alignas(16) qint32 sums[4];
        _mm_store_si128(
            reinterpret_cast<__m128i *>(sums), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        return qsizetype(sums[0]) + sums[1] + sums[2] + sums[3];
    };
    while (units - i >= 8) {
        const qsizetype stretchEnd = i + std::min<qsizetype>((units - i) / 8, 0x7FFF) * 8;
        __m128i crLanes = _mm_setzero_si128();
        __m128i lfLanes = _mm_setzero_si128();
        for (; i < stretchEnd; i += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
            crLanes = _mm_sub_epi16(crLanes, _mm_cmpeq_epi16(eight, cr));
            lfLanes = _mm_sub_epi16(lfLanes, _mm_cmpeq_epi16(eight, lf));
        }
        crs += total(crLanes);
        lfs += total(lfLanes);
    }
#endif
    for (; i < units; ++i) {
        crs += from[i] == u'\r';
        lfs += from[i] == u'\n';
    }
    return {crs + lfs, crs};
}

} // namespace

TextStore::BreakUnits TextStore::breakUnitsIn(qsizetype position, qsizetype count) const
{
    const auto countIn = countBreakUnits;
    const qsizetype end = position + count;
    BreakUnits found;
    const char16_t *units = m_units.data();
    const qsizetype gap = m_units.gapStart();
    if (position < gap)
        found += countIn(units + position, qMin(end, gap) - position);
    if (end > gap) {
        const qsizetype from = qMax(position, gap);
        found += countIn(units + m_units.gapEnd() + (from - gap), end - from);
    }
    return found;
}

void TextStore::replace(qsizetype position, qsizetype count, QStringView text, qsizetype cutLength)
{
    position = std::clamp<qsizetype>(position, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - position);
    if (count == 0 && text.isEmpty())
        return;
    QString copy;
    text = outsideBuffer(text, copy);
    if (!m_marks->isEmpty())
        m_marks->replace(position, count, length());
    const BreakUnits removed = breakUnitsIn(position, count);
    const KeptCuts kept = removeBoundaries(position, count);
    replaceUnits(position, count, text);
    const BreakUnits added = addBoundaries(position, text, cutLength, kept);
    m_breakUnits += added.units - removed.units;
    m_crUnits += added.crs - removed.crs;
    // The whole check reads every unit: a debug build makes it on texts a test would use.
    Q_ASSERT(length() > 1024 * 1024 || checkInvariants());
}

void TextStore::overwriteEach(
    std::span<const qsizetype> positions, QStringView text, qsizetype cutLength)
{
    const qsizetype count = text.size();
    if (positions.empty() || count == 0)
        return;
    beforeUnitsMove();
    QString copy;
    text = outsideBuffer(text, copy);
    Q_ASSERT(countBreakUnits(text.utf16(), count).units == 0);
    const Rows &rows = *m_rows;
    qsizetype boundaries = rows.size();
    // The boundaries at or before the place (rowAt), walked along with the places; -1 after a
    // replace() changed the index, which is then searched again.
    qsizetype next = -1;
    qsizetype previousEnd = 0;
    // A replace-all's places lie far apart in a text far larger than the cache: each is asked
    // for some places ahead, so that its units are at hand when they are written.
    constexpr std::size_t Ahead = 16;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const qsizetype position = positions[i];
        Q_ASSERT(position >= previousEnd && position + count <= length());
        Q_ASSERT(breakUnitsIn(position, count).units == 0);
        previousEnd = position + count;
        if (i + Ahead < positions.size())
            prefetch(unitAt(positions[i + Ahead]));
        if (next < 0) {
            next = rows.countUpTo(position, length(), true);
        } else {
            while (next < boundaries && rows.at(next, length()) <= position)
                ++next;
        }
        // Boundaries in [position, position + count] are what replace() takes out and puts in
        // again. A break's boundary at position comes back as it was; any other is a cut (no
        // break is in the units), whose fate depends on the new units: replace() decides it. So
        // does a row longer than cutLength, which replace() would cut. The row's break is read
        // only when it decides that.
        const qsizetype rowStart = next > 0 ? rows.at(next - 1, length()) : 0;
        const bool cutAtStart = next > 0 && rowStart == position && !isBreakUnit(at(position - 1));
        const qsizetype after = next < boundaries ? rows.at(next, length()) : -1;
        qsizetype rowEnd = after < 0 ? length() : after;
        if (cutLength > 0 && rowEnd - rowStart > cutLength && after >= 0)
            rowEnd -= breakLengthBefore(after);
        if (cutAtStart || (after >= 0 && after <= position + count)
            || (cutLength > 0 && rowEnd - rowStart > cutLength)) {
            replace(position, count, text, cutLength);
            boundaries = rows.size();
            next = -1;
            continue;
        }
        if (!m_marks->isEmpty())
            m_marks->replace(position, count, length());
        // The units where they lie, on either side of the gap.
        char16_t *units = m_units.data();
        const qsizetype front = std::clamp<qsizetype>(m_units.gapStart() - position, 0, count);
        std::memcpy(units + position, text.utf16(), front * sizeof(char16_t));
        std::memcpy(units + m_units.gapEnd() + (position + front - m_units.gapStart()),
            text.utf16() + front, (count - front) * sizeof(char16_t));
    }
    Q_ASSERT(length() > 1024 * 1024 || checkInvariants());
}

char16_t *TextStore::appendRoom(qsizetype units, qsizetype kept)
{
    // Moving the gap would move the text after it over the kept units.
    Q_ASSERT(kept == 0 || m_units.gapStart() == length());
    Q_ASSERT(kept >= 0 && kept <= m_units.gapSize());
    moveGap(length());
    ensureGap(kept + units, kept);
    return m_units.data() + m_units.gapStart();
}

void TextStore::appendWritten(qsizetype units, qsizetype cutLength)
{
    Q_ASSERT(m_units.gapStart() == length() && units <= m_units.gapSize());
    if (units <= 0)
        return;
    const qsizetype position = length();
    const QStringView text(m_units.data() + m_units.gapStart(), units);
    if (!m_marks->isEmpty())
        m_marks->replace(position, 0, length());
    const KeptCuts kept = removeBoundaries(position, 0);
    // The units are in place already: replaceUnits() without its copy.
    m_units.takeInBeforeGap(units);
    if (m_writeAhead && m_units.gapEnd() == m_units.capacity())
        m_writeAhead->wrote(m_units.gapStart());
    const BreakUnits added = addBoundaries(position, text, cutLength, kept);
    m_breakUnits += added.units;
    m_crUnits += added.crs;
    Q_ASSERT(length() > 1024 * 1024 || checkInvariants());
}

// The steps of replace(), kept inline: a key press runs them all, and calls between them cost a
// tenth of its time.

// A piece of this very text (from view() or a pointer into it) moves with the gap: it is copied
// first.
Q_ALWAYS_INLINE QStringView TextStore::outsideBuffer(QStringView text, QString &copy) const
{
    const char16_t *units = m_units.data();
    if (units && std::less_equal<>()(units, text.utf16())
        && std::less<>()(text.utf16(), units + m_units.allocated())) {
        copy = text.toString();
        return copy;
    }
    return text;
}

// Only the boundaries in [position, position + count] can change: one before depends on units
// before position, one after on units after the removed ones (the CR of a CR LF sits right before
// the boundary, and a lone CR's next unit right at it). Those go, and the two cuts at either end of
// the removed units are kept if they are still valid afterwards (see addBoundaries). The index gap
// is left at position.
Q_ALWAYS_INLINE TextStore::KeptCuts TextStore::removeBoundaries(qsizetype position, qsizetype count)
{
    Rows &rows = *m_rows;
    rows.moveGap(rows.countUpTo(position, length(), false), length());
    // The cuts' own index has its gap at the same place, so that the cuts come out and go in there.
    if (m_cutCount > 0)
        m_cuts->moveGap(m_cuts->countUpTo(position, length(), false), length());
    KeptCuts kept;
    while (rows.hasNext() && rows.next(length()) <= position + count) {
        const qsizetype boundary = rows.next(length());
        if (!isBreakUnit(at(boundary - 1))) {
            --m_cutCount;
            m_cuts->removeNext();
            kept.atStart = kept.atStart || boundary == position;
            kept.atEnd = kept.atEnd || (count > 0 && boundary == position + count);
        }
        rows.removeNext();
    }
    return kept;
}

// The units themselves, in the gap buffer.
Q_ALWAYS_INLINE void TextStore::replaceUnits(qsizetype position, qsizetype count, QStringView text)
{
    beforeUnitsMove(); // the units removed at the gap become room that is written over
    const qsizetype inserted = text.size();
    moveGap(position);
    m_units.removeAfterGap(count);
    ensureGap(inserted);
    if (inserted > 0) {
        std::memcpy(m_units.data() + m_units.gapStart(), text.utf16(), inserted * sizeof(char16_t));
        m_units.takeInBeforeGap(inserted);
    }
    if (m_writeAhead && m_units.gapEnd() == m_units.capacity())
        m_writeAhead->wrote(m_units.gapStart());
}

// The entries after the index gap (boundaries after the inserted text) are right again; the new
// boundaries in [position, position + text.size()] go in at the gap in order: the kept cut before
// the text, the break that ends right before it, the breaks and cuts in it, the kept cut after it.
// The search for them meets every CR and LF of the text, so it counts them on the way: the counts
// cost no pass of their own.
Q_ALWAYS_INLINE TextStore::BreakUnits TextStore::addBoundaries(
    qsizetype position, QStringView text, qsizetype cutLength, KeptCuts kept)
{
    Rows &rows = *m_rows;
    const qsizetype inserted = text.size();
    const qsizetype end = position + inserted;
    const auto addCut = [&](qsizetype cut) {
        rows.insert(cut);
        m_cuts->insert(cut);
        ++m_cutCount;
    };
    if (kept.atStart && isValidCut(position))
        addCut(position);
    if (position > 0) {
        const char16_t before = at(position - 1);
        if (before == u'\n' || (before == u'\r' && (position == length() || at(position) != u'\n')))
            rows.insert(position);
    }

    // Cuts the row from rowStart to rowEnd (its units, without the break) every cutLength units,
    // where that falls in [position, end]: the inserted text or either edge of it.
    qsizetype rowStart = rows.previous();
    const auto cutRowUpTo = [&](qsizetype rowEnd) {
        if (cutLength <= 0 || rowEnd - rowStart <= cutLength)
            return;
        qsizetype cut = rowStart + cutLength;
        if (cut < position) // the units before position are not cut, so no cut there moves this one
            cut = rowStart + (position - rowStart + cutLength - 1) / cutLength * cutLength;
        while (cut < rowEnd && cut <= end) {
            if (QChar::isHighSurrogate(at(cut - 1)) && QChar::isLowSurrogate(at(cut)))
                cut = cut - 1 > rowStart ? cut - 1 : cut + 1;
            if (cut >= rowEnd)
                break;
            addCut(cut);
            rowStart = cut;
            cut += cutLength;
        }
    };

    const char16_t *const units = text.utf16();
    // A load sends every unit of a document through here, so the units are read from text
    // itself, and a CR LF inside it is taken in one step.
    const char16_t *const stop = units + inserted;
    BreakUnits found;
    BreakScanner scanner(units, stop);
    for (const char16_t *from = units;;) {
        const char16_t *hit = scanner.next(from);
        if (hit == stop)
            break;
        const qsizetype unit = position + (hit - units);
        qsizetype rowEnd = unit;
        qsizetype boundary = unit + 1;
        ++found.units;
        if (*hit == u'\r') {
            ++found.crs;
            const bool lfInText = hit + 1 < stop;
            if (lfInText ? hit[1] == u'\n' : unit + 1 < length() && at(unit + 1) == u'\n') {
                if (!lfInText) // the LF after the text ends the break, and has its boundary
                    break;
                ++boundary;
                ++found.units;
            }
        } else if (hit == units && unit > 0 && at(unit - 1) == u'\r') {
            --rowEnd; // an LF that joins the CR before the text
        }
        if (cutLength > 0 && rowEnd - rowStart > cutLength)
            cutRowUpTo(rowEnd);
        rows.insert(boundary);
        rowStart = boundary;
        from = units + (boundary - position);
    }
    // The cut after the removed units stays after the inserted text; with nothing inserted it may
    // fall on the one kept before it.
    const bool keepCutAtEnd = kept.atEnd && isValidCut(end) && rows.previous() != end;
    if (inserted > 0) {
        qsizetype rowEnd = length();
        if (keepCutAtEnd) {
            rowEnd = end;
        } else if (rows.hasNext()) {
            const qsizetype next = rows.next(length());
            rowEnd = next - breakLengthBefore(next);
        }
        cutRowUpTo(rowEnd);
    }
    if (keepCutAtEnd)
        addCut(end);
    return found;
}

bool TextStore::checkInvariants() const
{
    // The gap buffer.
    if (!m_units.checkInvariants() || !m_rows->checkInvariants() || !m_cuts->checkInvariants()
        || !m_marks->checkInvariants())
        return false;
    // The row index: ascending boundaries inside the text, each after a break or a valid cut, and
    // every break ending at one.
    qsizetype cuts = 0;
    qsizetype previous = 0;
    const qsizetype boundaries = m_rows->size();
    for (qsizetype i = 0; i < boundaries; ++i) {
        const qsizetype boundary = m_rows->at(i, length());
        if (boundary <= previous || boundary > length())
            return false;
        const char16_t before = at(boundary - 1);
        if (isBreakUnit(before)) {
            if (before == u'\r' && boundary < length() && at(boundary) == u'\n')
                return false; // between the CR and the LF of one break
        } else if (isValidCut(boundary)) {
            if (cuts >= m_cuts->size() || m_cuts->at(cuts, length()) != boundary)
                return false;
            ++cuts;
        } else {
            return false;
        }
        previous = boundary;
    }
    if (cuts != m_cutCount || m_cuts->size() != cuts)
        return false;
    qsizetype breaks = 0;
    qsizetype units = 0;
    qsizetype crs = 0;
    for (qsizetype i = 0; i < length(); ++i) {
        const char16_t unit = at(i);
        units += isBreakUnit(unit);
        crs += unit == u'\r';
        breaks += unit == u'\n' || (unit == u'\r' && (i + 1 == length() || at(i + 1) != u'\n'));
    }
    if (units != m_breakUnits || crs != m_crUnits || breaks != boundaries - cuts)
        return false;
    // The marks: ascending, each on a unit of the text.
    const std::vector<TextMark> all = m_marks->all(length());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].position < 0 || all[i].position >= length()
            || (i > 0 && all[i - 1].position >= all[i].position))
            return false;
    }
    return true;
}
