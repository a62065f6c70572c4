#include "text/TextConversions.h"

#include "host/platform/MemoryAdvice.h"
#include "text/HalfWidthKana.h"
#include "text/HelperThreads.h"
#include "text/LineBreaks.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Room for a converted text of units, written once from its start: large pages where the system
// has them, as for a loaded text, since the page faults of a fresh 100 MB are much of the time.
char16_t *makeRoom(QString &text, qsizetype units)
{
    text.resize(units);
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    adviseLargeWrite(data, std::size_t(units) * sizeof(char16_t));
    return data;
}

// From this length on, a text is converted in parts at once, one on each helper thread: a
// large document converts as fast as the machine can write it.
constexpr qsizetype PartsFrom = qsizetype(1) << 22;

// How many parts a text of n units is converted in.
qsizetype partCount(qsizetype n)
{
    const qsizetype threads = qBound(1, QThread::idealThreadCount(), 8);
    return qBound(qsizetype(1), n / PartsFrom, threads);
}

// work(p) for each part p of parts, all but the first on the helper threads, the first here.
template<class Work>
void eachPart(std::size_t parts, Work work)
{
    std::vector<HelperResult<void>> others;
    others.reserve(parts);
    // Every part is waited for before what one of them threw goes on: the parts use the
    // caller's locals.
    std::exception_ptr failure;
    try {
        for (std::size_t p = 1; p < parts; ++p)
            others.push_back(runOn(tasksThatDoNotWait(), [&work, p] { work(p); }));
        work(0);
    } catch (...) {
        failure = std::current_exception();
    }
    for (HelperResult<void> &other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- one unit for one unit: a table over the whole BMP ----

using UnitTable = std::array<char16_t, 0x10000>;

std::unique_ptr<UnitTable> identityTable()
{
    auto table = std::make_unique<UnitTable>();
    for (int u = 0; u < 0x10000; ++u)
        (*table)[u] = char16_t(u);
    return table;
}

std::unique_ptr<UnitTable> widthTable(bool toHalf, bool spaceAndSymbols)
{
    auto table = identityTable();
    auto pair = [&](char16_t half, char16_t full) {
        if (toHalf)
            (*table)[full] = half;
        else
            (*table)[half] = full;
    };
    for (char16_t c = 0x21; c <= 0x7E; ++c) {
        if (!spaceAndSymbols && (c == u'\\' || c == u'~'))
            continue;
        pair(c, char16_t(c - 0x21 + 0xFF01));
    }
    if (spaceAndSymbols) {
        pair(u' ', u'\u3000');
        // The full-width yen sign of Japanese forms is 0x5C to a Japanese reader; it has no
        // half-width form of its own in CP932, so it goes one way.
        if (toHalf)
            (*table)[0xFFE5] = u'\\';
    }
    return table;
}

std::unique_ptr<UnitTable> kanaTable(bool toKatakana)
{
    auto table = identityTable();
    auto pair = [&](char16_t hiragana, char16_t katakana) {
        if (toKatakana)
            (*table)[hiragana] = katakana;
        else
            (*table)[katakana] = hiragana;
    };
    // ぁ..ゖ and ァ..ヶ lie 0x60 apart, ゔ ゕ ゖ and the small letters among them; the iteration
    // marks too. ヷ..ヺ have no hiragana and stay.
    for (char16_t h = 0x3041; h <= 0x3096; ++h)
        pair(h, char16_t(h + 0x60));
    pair(0x309D, 0x30FD);
    pair(0x309E, 0x30FE);
    return table;
}

bool isLatinOrGreek(char32_t c)
{
    return c < 0x250 || (c >= 0x370 && c < 0x400) || (c >= 0xFF21 && c <= 0xFF5A);
}

std::unique_ptr<UnitTable> caseTable(bool toLower)
{
    auto table = identityTable();
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (!isLatinOrGreek(c))
            continue;
        const char32_t to = toLower ? QChar::toLower(c) : QChar::toUpper(c);
        // Only where the other case is in the same scripts: no dotless ı becoming I and back
        // to i, no ſ becoming S.
        if (to != c && isLatinOrGreek(to) && to < 0x10000) {
            const char32_t back = toLower ? QChar::toUpper(to) : QChar::toLower(to);
            if (back == c || c == 0x3C2) // final sigma is a lower sigma
                (*table)[c] = char16_t(to);
        }
    }
    return table;
}

const UnitTable &tableFor(TextConversion conversion, bool spaceAndSymbols)
{
    static const std::unique_ptr<UnitTable> tables[] = {
        widthTable(true, false),
        widthTable(true, true),
        widthTable(false, false),
        widthTable(false, true),
        kanaTable(true),
        kanaTable(false),
        caseTable(true),
        caseTable(false),
    };
    switch (conversion) {
    case TextConversion::FullWidthToHalfWidth:
        return *tables[spaceAndSymbols ? 1 : 0];
    case TextConversion::HalfWidthToFullWidth:
        return *tables[spaceAndSymbols ? 3 : 2];
    case TextConversion::HiraganaToKatakana:
        return *tables[4];
    case TextConversion::KatakanaToHiragana:
        return *tables[5];
    case TextConversion::UpperToLower:
        return *tables[6];
    default:
        return *tables[7];
    }
}

// The few ranges of units a table changes, so that blocks of units outside them all are copied
// eight at a time without a look into the table.
struct ActiveRanges
{
    int count = 0;
    char16_t low[4] = {};
    char16_t span[4] = {}; // the last unit of a range is low + span
};

ActiveRanges activeRanges(const UnitTable &table)
{
    std::vector<std::pair<int, int>> runs; // first, last
    for (int u = 0; u < 0x10000; ++u) {
        if (table[u] == u)
            continue;
        if (!runs.empty() && u - runs.back().second <= 256)
            runs.back().second = u;
        else
            runs.push_back({u, u});
    }
    while (runs.size() > 4) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
            if (runs[i + 1].first - runs[i].second < runs[closest + 1].first - runs[closest].second)
                closest = i;
        }
        runs[closest].second = runs[closest + 1].second;
        runs.erase(runs.begin() + closest + 1);
    }
    ActiveRanges ranges;
    for (const auto &[first, last] : runs) {
        ranges.low[ranges.count] = char16_t(first);
        ranges.span[ranges.count] = char16_t(last - first);
        ++ranges.count;
    }
    return ranges;
}

// Units [0, n) of in through the table at out; the bits of the units that changed.
char16_t mapRun(const UnitTable &table, const ActiveRanges &ranges, const char16_t *in, qsizetype n,
    char16_t *out)
{
    char16_t changed = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    __m128i low[4];
    __m128i span[4];
    for (int r = 0; r < ranges.count; ++r) {
        low[r] = _mm_set1_epi16(short(ranges.low[r]));
        span[r] = _mm_set1_epi16(short(ranges.span[r]));
    }
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        __m128i inside = zero;
        for (int r = 0; r < ranges.count; ++r) {
            // unit - low <= span, unsigned: the saturated difference with span is zero.
            const __m128i offset = _mm_sub_epi16(units, low[r]);
            inside = _mm_or_si128(inside, _mm_cmpeq_epi16(_mm_subs_epu16(offset, span[r]), zero));
        }
        if (_mm_movemask_epi8(inside) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), units);
            continue;
        }
        for (qsizetype j = i; j < i + 8; ++j) {
            const char16_t to = table[in[j]];
            changed |= char16_t(to ^ in[j]);
            out[j] = to;
        }
    }
#else
    Q_UNUSED(ranges);
#endif
    for (; i < n; ++i) {
        const char16_t to = table[in[i]];
        changed |= char16_t(to ^ in[i]);
        out[i] = to;
    }
    return changed;
}

ConvertedText mapUnits(const UnitTable &table, QStringView text, const std::vector<TextMark> &marks)
{
    ConvertedText result;
    char16_t *out = makeRoom(result.text, text.size());
    const char16_t *in = text.utf16();
    const qsizetype n = text.size();
    const ActiveRanges ranges = activeRanges(table);
    // No unit depends on another: the parts may part anywhere.
    const qsizetype parts = partCount(n);
    std::vector<char16_t> changedIn(std::size_t(parts), 0);
    eachPart(std::size_t(parts), [&](std::size_t p) {
        const qsizetype from = n / parts * qsizetype(p);
        const qsizetype to = qsizetype(p) + 1 == parts ? n : n / parts * (qsizetype(p) + 1);
        changedIn[p] = mapRun(table, ranges, in + from, to - from, out + from);
    });
    char16_t changed = 0;
    for (const char16_t bits : changedIn)
        changed |= bits;
    result.changed = changed != 0;
    result.marks.reserve(marks.size());
    for (const TextMark &mark : marks) {
        if (out[mark.position] == in[mark.position])
            result.marks.push_back(mark);
    }
    return result;
}

// ---- half-width katakana: one unit for up to two ----

// The voiced form of a full-width katakana, or 0. ヴ is the one voiced vowel; ヷ and ヺ are not
// in CP932, so ﾜﾞ stays two characters.
char16_t voicedOf(char16_t k)
{
    if ((k >= u'カ' && k <= u'ト' && (k - u'カ') % 2 == 0 && k != u'ッ') || k == u'ツ' || k == u'テ'
        || k == u'ト')
        return char16_t(k + 1);
    if (k >= u'ハ' && k <= u'ホ' && (k - u'ハ') % 3 == 0)
        return char16_t(k + 1);
    if (k == u'ウ')
        return u'ヴ';
    return 0;
}

char16_t semiVoicedOf(char16_t k)
{
    return k >= u'ハ' && k <= u'ホ' && (k - u'ハ') % 3 == 0 ? char16_t(k + 2) : 0;
}

// Where a text of changing length is built, with the marks of the units copied unchanged. It
// writes into room made ahead, so that a run copied costs a copy, not an append.
class Builder
{
public:
    Builder(QStringView text, const std::vector<TextMark> &marks, qsizetype reserve)
        : m_text(text)
        , m_marks(marks)
    {
        m_out = makeRoom(m_result.text, reserve + 16);
    }

    // Units [start, start + count) of the input, unchanged, with their marks.
    void copy(qsizetype start, qsizetype count)
    {
        if (count <= 0)
            return;
        room(count);
        const qsizetype to = m_size;
        if (!m_marks.empty()) {
            auto mark = std::lower_bound(m_marks.begin(), m_marks.end(), start,
                [](const TextMark &m, qsizetype p) { return m.position < p; });
            for (; mark != m_marks.end() && mark->position < start + count; ++mark)
                m_result.marks.push_back({mark->position - start + to, mark->value});
        }
        std::copy_n(m_text.utf16() + start, count, m_out + m_size);
        m_size += count;
    }
    ConvertedText finish()
    {
        m_result.text.resize(m_size);
        m_result.changed = m_result.text != m_text;
        return std::move(m_result);
    }

private:
    char16_t *data() { return reinterpret_cast<char16_t *>(m_result.text.data()); }
    void room(qsizetype units)
    {
        if (m_size + units <= m_result.text.size())
            return;
        m_result.text.resize(
            std::max(m_size + units, m_result.text.size() + m_result.text.size() / 4));
        m_out = data();
    }

    QStringView m_text;
    const std::vector<TextMark> &m_marks;
    ConvertedText m_result;
    char16_t *m_out = nullptr;
    qsizetype m_size = 0;
};

// The full-width form of a half-width katakana or mark, or the unit itself.
const UnitTable &fullKanaForms()
{
    static const std::unique_ptr<UnitTable> fullForms = [] {
        auto table = identityTable();
        for (char16_t h = HalfKanaFirst; h <= HalfSemiVoicedMark; ++h)
            (*table)[h] = fullWidthOfHalfKana[h - HalfKanaFirst];
        return table;
    }();
    return *fullForms;
}

// The voiced form the unit at i takes with the mark after it, or 0: a mark joins only the kana
// before it, never another mark, so whether each joins is known without the units before.
inline char16_t joinedAt(const UnitTable &forms, const char16_t *in, qsizetype i)
{
    const char16_t full = forms[in[i]];
    if ((in[i + 1] & 0xFFFE) != HalfVoicedMark || full == in[i])
        return 0;
    return in[i + 1] == HalfVoicedMark ? voicedOf(full) : semiVoicedOf(full);
}

// Units [from, to) of in in full width at out, where no mark at to would join the unit before
// it; the units written.
qsizetype halfKanaRunToFull(
    const UnitTable &forms, const char16_t *in, qsizetype from, qsizetype to, char16_t *out)
{
    qsizetype k = 0;
    for (qsizetype i = from; i < to; ++i) {
        char16_t full = forms[in[i]];
        if (i + 1 < to && (in[i + 1] & 0xFFFE) == HalfVoicedMark && full != in[i]) [[unlikely]] {
            if (const char16_t joined = joinedAt(forms, in, i)) {
                full = joined;
                ++i;
            }
        }
        out[k++] = full;
    }
    return k;
}

// A large text converted in the parts [bounds[p], bounds[p + 1]) at once, in two passes: first
// measure(p) says how many units part p comes out as and whether it changes, then write(p, out)
// writes it at its place in the room made for all of them.
struct PartMeasure
{
    qsizetype units = 0;
    bool changed = false;
};

template<class Measure, class Write>
ConvertedText convertInParts(
    QStringView text, const std::vector<qsizetype> &bounds, Measure measure, Write write)
{
    const std::size_t parts = bounds.size() - 1;
    std::vector<PartMeasure> found(parts);
    eachPart(parts, [&](std::size_t p) { found[p] = measure(p); });
    std::vector<qsizetype> offsets(parts + 1, 0);
    ConvertedText result;
    for (std::size_t p = 0; p < parts; ++p) {
        offsets[p + 1] = offsets[p] + found[p].units;
        result.changed |= found[p].changed;
    }
    if (!result.changed) {
        result.text = text.toString();
        return result;
    }
    char16_t *const out = makeRoom(result.text, offsets[parts]);
    eachPart(parts, [&](std::size_t p) { write(p, out + offsets[p]); });
    return result;
}

std::optional<ConvertedText> halfKanaToFullInParts(QStringView text)
{
    const qsizetype n = text.size();
    const qsizetype count = partCount(n);
    if (count < 2)
        return std::nullopt;
    const char16_t *const in = text.utf16();
    const UnitTable &forms = fullKanaForms();
    // Parts never begin at a voiced mark, so that a kana and its mark stay in one part.
    std::vector<qsizetype> bounds {0};
    for (qsizetype i = 1; i < count; ++i) {
        qsizetype at = qMax(bounds.back(), n / count * i);
        while (at < n && (in[at] & 0xFFFE) == HalfVoicedMark)
            ++at;
        if (at > bounds.back() && at < n)
            bounds.push_back(at);
    }
    bounds.push_back(n);
    return convertInParts(
        text, bounds,
        [&](std::size_t p) {
            PartMeasure part {bounds[p + 1] - bounds[p], false};
            for (qsizetype i = bounds[p]; i < bounds[p + 1]; ++i) {
                if (!isHalfKana(in[i]))
                    continue;
                part.changed = true;
                if (i + 1 < bounds[p + 1] && joinedAt(forms, in, i)) {
                    --part.units;
                    ++i;
                }
            }
            return part;
        },
        [&](std::size_t p, char16_t *out) {
            halfKanaRunToFull(forms, in, bounds[p], bounds[p + 1], out);
        });
}

ConvertedText halfKanaToFull(QStringView text, const std::vector<TextMark> &marks)
{
    if (marks.empty() && text.size() >= PartsFrom) {
        if (std::optional<ConvertedText> converted = halfKanaToFullInParts(text))
            return std::move(*converted);
    }
    const UnitTable &forms = fullKanaForms();
    ConvertedText result;
    const qsizetype n = text.size();
    char16_t *const out = makeRoom(result.text, n);
    const char16_t *const in = text.utf16();
    auto mark = marks.begin();
    qsizetype k = 0;
    char16_t changed = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        char16_t full = forms[u];
        changed |= char16_t(full ^ u);
        if (mark != marks.end() && mark->position == i) [[unlikely]] {
            if (full == u)
                result.marks.push_back({k, mark->value});
            ++mark;
        }
        // A voiced or semi-voiced mark after a kana that takes it joins it; that mark's own
        // mark, if any, goes with it.
        if (i + 1 < n && (in[i + 1] & 0xFFFE) == HalfVoicedMark && full != u) [[unlikely]] {
            if (const char16_t joined
                = in[i + 1] == HalfVoicedMark ? voicedOf(full) : semiVoicedOf(full)) {
                full = joined;
                ++i;
                if (mark != marks.end() && mark->position == i)
                    ++mark;
            }
        }
        out[k++] = full;
    }
    result.text.resize(k);
    result.changed = changed != 0;
    return result;
}

// The half-width form of a full-width katakana or mark: up to two units, or none.
struct HalfForm
{
    char16_t units[2] = {0, 0};
};

const std::array<HalfForm, 0x30FF - 0x3000> &halfForms()
{
    static const auto forms = [] {
        std::array<HalfForm, 0x30FF - 0x3000> table {};
        for (char16_t h = HalfKanaFirst; h <= HalfSemiVoicedMark; ++h) {
            const char16_t full = fullWidthOfHalfKana[h - HalfKanaFirst];
            table[full - 0x3000].units[0] = h;
            if (const char16_t v = voicedOf(full))
                table[v - 0x3000] = {{h, HalfVoicedMark}};
            if (const char16_t s = semiVoicedOf(full))
                table[s - 0x3000] = {{h, HalfSemiVoicedMark}};
        }
        return table;
    }();
    return forms;
}

// Every unit's half-width form: the first unit low, a second (the voiced mark) high, and the
// unit itself where it has none, so that the pass over the text takes no branch on its kind.
const std::vector<quint32> &halfFormTable()
{
    static const std::vector<quint32> table = [] {
        std::vector<quint32> forms(0x10000);
        for (quint32 u = 0; u < 0x10000; ++u)
            forms[u] = u;
        const auto &kana = halfForms();
        for (std::size_t i = 0; i < kana.size(); ++i) {
            if (kana[i].units[0])
                forms[0x3000 + i] = kana[i].units[0] | quint32(kana[i].units[1]) << 16;
        }
        return forms;
    }();
    return table;
}

// A large text without marks in parts at once: each unit's form depends on that unit alone, so
// the parts may part anywhere; first how long each comes out, then each where it goes.
std::optional<ConvertedText> fullKanaToHalfInParts(QStringView text)
{
    const qsizetype n = text.size();
    const qsizetype count = partCount(n);
    if (count < 2)
        return std::nullopt;
    const quint32 *forms = halfFormTable().data();
    const char16_t *const in = text.utf16();
    std::vector<qsizetype> bounds;
    for (qsizetype p = 0; p < count; ++p)
        bounds.push_back(n / count * p);
    bounds.push_back(n);
    return convertInParts(
        text, bounds,
        [&](std::size_t p) {
            qsizetype seconds = 0;
            quint32 changed = 0;
            for (qsizetype i = bounds[p]; i < bounds[p + 1]; ++i) {
                const quint32 form = forms[in[i]];
                seconds += (form >> 16) != 0;
                changed |= (char16_t(form) ^ in[i]) | (form >> 16);
            }
            return PartMeasure {bounds[p + 1] - bounds[p] + seconds, changed != 0};
        },
        [&](std::size_t p, char16_t *to) {
            for (qsizetype i = bounds[p]; i < bounds[p + 1]; ++i) {
                const quint32 form = forms[in[i]];
                *to++ = char16_t(form);
                // Only where there is one: the room ends where the next part's begins.
                if (const char16_t second = char16_t(form >> 16)) [[unlikely]]
                    *to++ = second;
            }
        });
}

ConvertedText fullKanaToHalf(QStringView text, const std::vector<TextMark> &marks)
{
    if (marks.empty() && text.size() >= PartsFrom) {
        if (std::optional<ConvertedText> converted = fullKanaToHalfInParts(text))
            return std::move(*converted);
    }
    const quint32 *forms = halfFormTable().data();
    ConvertedText result;
    const qsizetype n = text.size();
    char16_t *const out = makeRoom(result.text, n * 2); // what is never written is never touched
    const char16_t *const in = text.utf16();
    auto mark = marks.begin();
    qsizetype k = 0;
    quint32 changed = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        const quint32 form = forms[u];
        const char16_t second = char16_t(form >> 16);
        const quint32 differs = (char16_t(form) ^ u) | second;
        if (mark != marks.end() && mark->position == i) [[unlikely]] {
            if (!differs)
                result.marks.push_back({k, mark->value});
            ++mark;
        }
        out[k] = char16_t(form);
        out[k + 1] = second;
        k += 1 + (second != 0);
        changed |= differs;
    }
    result.text.resize(k);
    result.changed = changed != 0;
    return result;
}

// ---- lines ----

struct LineSpan
{
    qsizetype start;
    qsizetype length;
    qsizetype breakLength;
};

// The lines of text; a text that ends with a break has no empty line after it here, so that
// sorting and the removal of duplicates never move or take that end.
std::vector<LineSpan> linesOf(QStringView text)
{
    std::vector<LineSpan> lines;
    forEachLine(text, [&](const Line &line) {
        lines.push_back({line.start, line.length, lineBreakLength(line.breakAfter)});
    });
    if (lines.size() > 1 && lines.back().length == 0)
        lines.pop_back();
    return lines;
}

// Code point order from UTF-16 units: the units above the surrogates go below them.
inline unsigned codePointKey(char16_t u)
{
    return u >= 0xE000 ? u - 0x800u : u >= 0xD800 ? u + 0x2000u : u;
}

// The order of two texts by code point: below 0, 0 or above 0, in one pass over their common
// start.
int codePointCompare(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    const auto diff = std::mismatch(pa, pa + n, pb);
    if (diff.first == pa + n)
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return codePointKey(*diff.first) < codePointKey(*diff.second) ? -1 : 1;
}

// The units of a line from the key's first one on, four of them as one number in code point
// order, so that most comparisons of a sort look at no text: lines often share a start (a
// field, a date, a keyword), which a key of the first four alone would not tell apart. A line
// shorter pads with 0, which a NUL also gives: equal keys are compared on the text.
constexpr qsizetype KeyUnits = 4;

quint64 sortKey(QStringView line, qsizetype from)
{
    quint64 key = 0;
    for (qsizetype i = from; i < from + KeyUnits; ++i)
        key = key << 16 | (i < line.size() ? codePointKey(line[i].unicode()) : 0u);
    return key;
}

ConvertedText sortLines(QStringView text, const std::vector<TextMark> &marks, bool descending)
{
    const std::vector<LineSpan> lines = linesOf(text);
    struct Entry
    {
        quint64 key;
        quint64 next;
        qsizetype line;
    };
    std::vector<Entry> order(lines.size());
    auto content = [&](qsizetype i) { return text.mid(lines[i].start, lines[i].length); };
    for (qsizetype i = 0; i < qsizetype(order.size()); ++i) {
        const QStringView line = content(i);
        order[i] = {sortKey(line, 0), sortKey(line, KeyUnits), i};
    }
    // Equal lines keep their order (the sort is stable) by their numbers, which also lets the
    // faster unstable sort do the work. Where both keys agree, the lines agree in their first
    // units unless one is shorter (a NUL and the padding look alike): the text from there on
    // decides.
    const auto before = [&](const Entry &a, const Entry &b, bool down) {
        if (a.key != b.key)
            return down ? b.key < a.key : a.key < b.key;
        if (a.next != b.next)
            return down ? b.next < a.next : a.next < b.next;
        QStringView x = content(a.line);
        QStringView y = content(b.line);
        constexpr qsizetype known = 2 * KeyUnits;
        if (x.size() >= known && y.size() >= known) {
            x = x.sliced(known);
            y = y.sliced(known);
        }
        if (const int order = codePointCompare(x, y))
            return down ? order > 0 : order < 0;
        return a.line < b.line;
    };
    const auto less = [&](const Entry &a, const Entry &b) { return before(a, b, descending); };
    // The order is total (no two entries are equal), so parts sorted at once and merged give
    // what one sort gives.
    const std::size_t parts = std::size_t(partCount(text.size()));
    const auto bound = [&](std::size_t p) { return order.begin() + order.size() / parts * p; };
    const auto partEnd = [&](std::size_t p) { return p + 1 >= parts ? order.end() : bound(p + 1); };
    eachPart(parts, [&](std::size_t p) { std::sort(bound(p), partEnd(p), less); });
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
        eachPart(merges, [&](std::size_t m) {
            const std::size_t first = m * 2 * width;
            if (first + width < parts)
                std::inplace_merge(
                    bound(first), bound(first + width), partEnd(first + 2 * width - 1), less);
        });
    }
    // The breaks stay where they were, line by line: only the lines' characters move.
    Builder out(text, marks, text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineSpan &from = lines[order[i].line];
        out.copy(from.start, from.length);
        out.copy(lines[i].start + lines[i].length, lines[i].breakLength);
    }
    const LineSpan &last = lines.back();
    const qsizetype tail = last.start + last.length + last.breakLength;
    out.copy(tail, text.size() - tail);
    return out.finish();
}

ConvertedText removeAdjacentDuplicates(QStringView text, const std::vector<TextMark> &marks)
{
    const std::vector<LineSpan> lines = linesOf(text);
    Builder out(text, marks, text.size());
    // A line that repeats the one before goes with the break before it, so that the last line of
    // a run keeps the break (or the end without one) of the run's last line.
    qsizetype copied = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const LineSpan &before = lines[i - 1];
        const LineSpan &line = lines[i];
        if (text.mid(line.start, line.length) != text.mid(before.start, before.length))
            continue;
        const qsizetype end = before.start + before.length;
        out.copy(copied, end - copied);
        copied = line.start + line.length;
    }
    out.copy(copied, text.size() - copied);
    return out.finish();
}

ConvertedText trimTrailingBlanks(QStringView text, const std::vector<TextMark> &marks)
{
    Builder out(text, marks, text.size());
    qsizetype copied = 0;
    forEachLine(text, [&](const Line &line) {
        qsizetype end = line.start + line.length;
        qsizetype kept = end;
        while (kept > line.start
            && (text[kept - 1] == u' ' || text[kept - 1] == u'\t' || text[kept - 1] == u'\u3000'))
            --kept;
        if (kept < end) {
            out.copy(copied, kept - copied);
            copied = end;
        }
    });
    out.copy(copied, text.size() - copied);
    return out.finish();
}

} // namespace

ConvertedText convertText(TextConversion conversion, QStringView text,
    const std::vector<TextMark> &marks, TextConversionOptions options)
{
    switch (conversion) {
    case TextConversion::HalfWidthKanaToFullWidth:
        return halfKanaToFull(text, marks);
    case TextConversion::FullWidthKanaToHalfWidth:
        return fullKanaToHalf(text, marks);
    case TextConversion::SortAscending:
        return sortLines(text, marks, false);
    case TextConversion::SortDescending:
        return sortLines(text, marks, true);
    case TextConversion::RemoveAdjacentDuplicateLines:
        return removeAdjacentDuplicates(text, marks);
    case TextConversion::TrimTrailingBlanks:
        return trimTrailingBlanks(text, marks);
    default:
        return mapUnits(tableFor(conversion, options.widthIncludesSpaceAndSymbols), text, marks);
    }
}

QString dateTimeText(const QDateTime &when, DateTimeStyle style)
{
    if (style == DateTimeStyle::Japanese) {
        const QDate date = when.date();
        return QStringLiteral("%1年%2月%3日 %4")
            .arg(date.year())
            .arg(date.month())
            .arg(date.day())
            .arg(when.time().toString(QStringLiteral("H:mm")));
    }
    const int offset = when.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(QChar(offset < 0 ? u'-' : u'+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool convertsUnitForUnit(TextConversion conversion)
{
    switch (conversion) {
    case TextConversion::FullWidthToHalfWidth:
    case TextConversion::HalfWidthToFullWidth:
    case TextConversion::HiraganaToKatakana:
    case TextConversion::KatakanaToHiragana:
    case TextConversion::UpperToLower:
    case TextConversion::LowerToUpper:
        return true;
    default:
        return false;
    }
}

bool differingRuns(
    QStringView text, QStringView converted, std::size_t limit, std::vector<UnitRun> &runs)
{
    const char16_t *a = text.utf16();
    const char16_t *b = converted.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0;;) {
        i = std::mismatch(a + i, a + n, b + i).first - a;
        if (i == n)
            return true;
        qsizetype end = i + 1;
        while (end < n && a[end] != b[end])
            ++end;
        if (!runs.empty() && i - (runs.back().start + runs.back().length) < 8)
            runs.back().length = end - runs.back().start;
        else if (runs.size() >= limit)
            return false;
        else
            runs.push_back({i, end - i});
        i = end;
    }
}
