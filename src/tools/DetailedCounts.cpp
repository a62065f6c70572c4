#include "tools/DetailedCounts.h"

#include "editor/Document.h"
#include "text/Cp932Tables.h"
#include "text/DocumentCodec.h"
#include "text/HelperThreads.h"
#include "text/LineBreaks.h"

#include <QThread>

#include <future>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int RowCells = 20;

inline bool isHalfWidth(char16_t u)
{
    return u < 0x80 || (u >= 0xFF61 && u <= 0xFFDC) || (u >= 0xFFE8 && u <= 0xFFEE)
        || (u >= 0xDC80 && u <= 0xDCFF);
}

inline bool hangs(char16_t u)
{
    return u == u'。' || u == u'、' || u == u'」' || u == u'』' || u == u'）';
}

// The counts of the text run by run; a pair or a CR LF may be split between two runs.
class Counter
{
public:
    // A counter of the text from its start, or of a piece that starts a line after the start,
    // whose first row the piece before opened.
    explicit Counter(bool fromStart = true)
    {
        if (!fromStart) {
            m_counts.lines = 0;
            m_counts.manuscriptRows = 0;
        }
    }

    void add(QStringView run)
    {
        const char16_t *p = run.utf16();
        const char16_t *const end = p + run.size();
        while (p < end) {
#ifdef __SSE2__
            // Eight characters at a time where no break, surrogate or hanging mark is among
            // them: only their widths and the cells they fill count.
            if (end - p >= 8) {
                const int half = plainBlockHalfWidths(p);
                if (half >= 0) {
                    addPlain(8, half);
                    p += 8;
                    continue;
                }
                for (const char16_t *blockEnd = p + 8; p < blockEnd;)
                    addUnit(*p++);
                continue;
            }
#endif
            addUnit(*p++);
        }
    }

    void addUnit(char16_t u)
    {
        if (u == u'\n') {
            if (!m_afterCr)
                endLine();
            m_afterCr = false;
            return;
        }
        m_afterCr = false;
        if (u == u'\r') {
            endLine();
            m_afterCr = true;
            return;
        }
        // The low half of a pair was counted with its high half.
        if (u >= 0xDC00 && u <= 0xDFFF && m_afterHigh) {
            m_afterHigh = false;
            return;
        }
        m_afterHigh = u >= 0xD800 && u <= 0xDBFF;
        if (isHalfWidth(u))
            ++m_counts.halfWidth;
        else
            ++m_counts.fullWidth;
        ++m_lineCharacters;
        if (m_cell == RowCells) {
            if (hangs(u) && !m_hung) {
                m_hung = true;
                return;
            }
            ++m_counts.manuscriptRows;
            m_cell = 0;
            m_hung = false;
        }
        ++m_cell;
    }

#ifdef __SSE2__
    // The half-width characters of the eight units at p, or -1 when a break, a surrogate or a
    // hanging mark is among them.
    static int plainBlockHalfWidths(const char16_t *p)
    {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i zero = _mm_setzero_si128();
        const auto in = [&](char16_t low, char16_t high) {
            const __m128i offset = _mm_sub_epi16(units, _mm_set1_epi16(short(low)));
            return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(short(high - low))), zero);
        };
        const auto is
            = [&](char16_t unit) { return _mm_cmpeq_epi16(units, _mm_set1_epi16(short(unit))); };
        const __m128i special
            = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(u'\r'), is(u'\n')),
                               _mm_or_si128(in(0xD800, 0xDFFF), in(0x3001, 0x3002))),
                _mm_or_si128(_mm_or_si128(is(u'」'), is(u'』')), is(u'）')));
        if (_mm_movemask_epi8(special))
            return -1;
        const __m128i half
            = _mm_or_si128(_mm_or_si128(in(0, 0x7F), in(0xFF61, 0xFFDC)), in(0xFFE8, 0xFFEE));
        return __builtin_popcount(unsigned(_mm_movemask_epi8(half))) / 2;
    }
#endif

    // count characters of one cell each, none of them a hanging mark.
    void addPlain(int count, int half)
    {
        m_afterCr = false;
        m_afterHigh = false;
        m_counts.halfWidth += half;
        m_counts.fullWidth += count - half;
        m_lineCharacters += count;
        const int filled = m_cell + count;
        if (filled <= RowCells) {
            m_cell = filled;
            return;
        }
        const int rows = (filled - 1) / RowCells;
        m_counts.manuscriptRows += rows;
        m_cell = filled - rows * RowCells;
        m_hung = false;
    }

    // What this piece counted, its last line not yet taken as a line.
    const DetailedCounts &counted() const
    {
        return m_counts;
    }

    // The counts of the whole text from what all pieces counted, this one the last.
    DetailedCounts finish(DetailedCounts counts) const
    {
        // The last line is a line; it takes a row unless a break ended the text.
        if (m_lineCharacters == 0)
            ++counts.blankLines;
        if (m_lineCharacters == 0 && counts.lines > 1)
            --counts.manuscriptRows;
        counts.characters = counts.fullWidth + counts.halfWidth;
        return counts;
    }

private:
    void endLine()
    {
        m_afterHigh = false;
        if (m_lineCharacters == 0)
            ++m_counts.blankLines;
        ++m_counts.lines;
        ++m_counts.manuscriptRows;
        m_lineCharacters = 0;
        m_cell = 0;
        m_hung = false;
    }

    DetailedCounts m_counts {.manuscriptRows = 1};
    qint64 m_lineCharacters = 0;
    int m_cell = 0;
    bool m_hung = false;
    bool m_afterCr = false;
    bool m_afterHigh = false;
};

} // namespace

namespace {

// From this many units on, a text is counted in pieces at once, one on each helper thread: the
// counts of a large document come as fast as the machine can read it.
constexpr qsizetype PiecesFrom = qsizetype(1) << 22;

// The first position at or after position that starts a line, or the end.
qsizetype lineStartFrom(const TextSpans &text, qsizetype position)
{
    const qsizetype n = text.size();
    for (qsizetype at = qMax(position, qsizetype(1)); at < n; ++at) {
        const char16_t before = text.at(at - 1);
        if (before == u'\n' || (before == u'\r' && text.at(at) != u'\n'))
            return at;
    }
    return n;
}

TextSpans piece(const TextSpans &text, qsizetype from, qsizetype to)
{
    const qsizetype f = text.front.size();
    TextSpans part;
    if (from < f)
        part.front = text.front.sliced(from, qMin(to, f) - from);
    if (to > f)
        part.back = text.back.sliced(qMax(from, f) - f, to - qMax(from, f));
    return part;
}

// The text in pieces that each start a line, so that no row, surrogate pair or CR LF is split
// between two of them and each can be counted on its own; one piece for a small text.
std::vector<TextSpans> linePieces(const TextSpans &text)
{
    const qsizetype n = text.size();
    const qsizetype threads = qBound(1, QThread::idealThreadCount(), 8);
    const qsizetype count = qBound(qsizetype(1), n / PiecesFrom, threads);
    std::vector<TextSpans> pieces;
    qsizetype from = 0;
    for (qsizetype i = 1; i <= count && from < n; ++i) {
        const qsizetype to = i == count ? n : lineStartFrom(text, qMax(from, n / count * i));
        if (to > from)
            pieces.push_back(piece(text, from, to));
        from = to;
    }
    if (pieces.empty())
        pieces.push_back(text);
    return pieces;
}

// Runs count on each piece but the last on the helper threads and on the last here; the results
// in the pieces' order.
template<class Result, class Count>
std::vector<Result> countPieces(const std::vector<TextSpans> &pieces, Count count)
{
    std::vector<HelperResult<Result>> others;
    std::vector<Result> results;
    others.reserve(pieces.size());
    results.reserve(pieces.size());
    try {
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
            others.push_back(runOn(tasksThatDoNotWait(), [&, i] { return count(pieces[i], i); }));
        const Result last = count(pieces.back(), pieces.size() - 1);
        for (HelperResult<Result> &other : others)
            results.push_back(other.get());
        results.push_back(last);
    } catch (...) {
        // The pieces started read the caller's text: they end before the failure goes on.
        for (HelperResult<Result> &other : others) {
            if (other.valid())
                other.wait();
        }
        throw;
    }
    return results;
}

} // namespace

DetailedCounts DetailedCounts::of(const TextSpans &text)
{
    const std::vector<TextSpans> pieces = linePieces(text);
    // Each piece's counter its own until it is done: counters side by side would share cache
    // lines that every unit writes.
    const std::vector<Counter> counters
        = countPieces<Counter>(pieces, [](const TextSpans &part, std::size_t i) {
              Counter counter(i == 0);
              counter.add(part.front);
              counter.add(part.back);
              return counter;
          });
    DetailedCounts total = counters.front().counted();
    for (std::size_t i = 1; i < counters.size(); ++i) {
        const DetailedCounts &more = counters[i].counted();
        total.fullWidth += more.fullWidth;
        total.halfWidth += more.halfWidth;
        total.lines += more.lines;
        total.blankLines += more.blankLines;
        total.manuscriptRows += more.manuscriptRows;
    }
    DetailedCounts counts = counters.back().finish(total);
    if (text.size() == 0)
        counts.manuscriptRows = 0; // no paper for an empty text
    return counts;
}

namespace {

// What a save of the units writes, for the encodings whose every character takes bytes by its
// code point alone: CP932 (one byte for a single-byte code, two for the rest, whichever of a
// character's codes is written), UTF-8. A character the encoding lacks is one "?"; an escape of
// a byte is that byte, or a "?" where it would not read back, one byte either way.
template<bool Cp932>
qint64 sizeOfUnits(const TextSpans &text)
{
    qint64 size = 0;
    bool afterHigh = false;
    for (const QStringView run : {text.front, text.back}) {
        const char16_t *const units = run.utf16();
        for (qsizetype i = 0; i < run.size(); ++i) {
            const char16_t u = units[i];
            const bool low = u >= 0xDC00 && u <= 0xDFFF;
            if (low && afterHigh) {
                afterHigh = false;
                size += Cp932 ? 0 : 3; // a pair: one "?" in CP932, four bytes in UTF-8
                continue;
            }
            afterHigh = u >= 0xD800 && u <= 0xDBFF;
            if constexpr (Cp932) {
                const quint16 code = cp932EncodeTable[u];
                size += code == Cp932Unmapped || code < 0x100 ? 1 : 2;
            } else {
                size += u < 0x80 ? 1 : u < 0x800 ? 2 : (u >= 0xD800 && u <= 0xDFFF) ? 1 : 3;
            }
        }
    }
    return size;
}

} // namespace

qint64 encodedSizeByWriting(const Document &document)
{
    document.waitForLoad();
    const DocumentFile &file = document.file();
    const std::vector<TextMark> marks = document.marks();
    qint64 size = 0;
    writeDocument(
        document.store().spans(), file.format, Unmappable::Question, marks,
        [&](QByteArrayView piece) {
            size += piece.size();
            return true;
        },
        64 * 1024, file.finalBreak ? lineBreakText(*file.finalBreak) : QStringView());
    return size;
}

QString detailedCountsText(const DetailedCounts &counts, qint64 bytes, const QString &encoding)
{
    return QStringLiteral("文字数：%1 文字\r\n　全角：%2 文字\r\n　半角：%3 文字\r\n行数：%4 行\r\n"
                          "空行：%5 行\r\nバイト数：%6 バイト (%7)\r\n"
                          "400字詰め原稿用紙：%8 枚 (%9 行)")
        .arg(counts.characters)
        .arg(counts.fullWidth)
        .arg(counts.halfWidth)
        .arg(counts.lines)
        .arg(counts.blankLines)
        .arg(bytes)
        .arg(encoding)
        .arg(counts.manuscriptPages())
        .arg(counts.manuscriptRows);
}

qint64 encodedSizeOf(const Document &document)
{
    document.waitForLoad();
    const DocumentFile &file = document.file();
    const Encoding encoding = file.format.encoding;
    if (encoding != Encoding::Cp932 && encoding != Encoding::Utf8 && encoding != Encoding::Utf8Bom)
        return encodedSizeByWriting(document);
    const TextSpans text = document.store().spans();
    const QStringView ending = file.finalBreak ? lineBreakText(*file.finalBreak) : QStringView();
    const bool cp932 = encoding == Encoding::Cp932;
    qint64 units = 0;
    for (const qint64 size :
        countPieces<qint64>(linePieces(text), [&](const TextSpans &part, std::size_t) {
            return cp932 ? sizeOfUnits<true>(part) : sizeOfUnits<false>(part);
        }))
        units += size;
    return byteOrderMark(encoding).size() + units + ending.size();
}
