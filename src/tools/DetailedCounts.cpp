#include "tools/DetailedCounts.h"

#include "editor/Document.h"
#include "text/DocumentCodec.h"
#include "text/LineBreaks.h"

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
    void add(QStringView run)
    {
        const char16_t *p = run.utf16();
        const char16_t *const end = p + run.size();
        while (p < end) {
            const char16_t u = *p++;
            if (u == u'\n') {
                if (!m_afterCr)
                    endLine();
                m_afterCr = false;
                continue;
            }
            m_afterCr = false;
            if (u == u'\r') {
                endLine();
                m_afterCr = true;
                continue;
            }
            // The low half of a pair was counted with its high half.
            if (u >= 0xDC00 && u <= 0xDFFF && m_afterHigh) {
                m_afterHigh = false;
                continue;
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
                    continue;
                }
                ++m_counts.manuscriptRows;
                m_cell = 0;
                m_hung = false;
            }
            ++m_cell;
        }
    }

    DetailedCounts finish()
    {
        // The last line is a line; it takes a row unless a break ended the text.
        if (m_lineCharacters == 0)
            ++m_counts.blankLines;
        if (m_lineCharacters == 0 && m_counts.lines > 1)
            --m_counts.manuscriptRows;
        m_counts.characters = m_counts.fullWidth + m_counts.halfWidth;
        return m_counts;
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

DetailedCounts DetailedCounts::of(const TextSpans &text)
{
    Counter counter;
    counter.add(text.front);
    counter.add(text.back);
    DetailedCounts counts = counter.finish();
    if (text.size() == 0)
        counts.manuscriptRows = 0; // no paper for an empty text
    return counts;
}

qint64 encodedSizeOf(const Document &document)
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
