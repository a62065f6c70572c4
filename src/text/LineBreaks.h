#pragma once

#include "text/LineBreak.h"

#include <QList>
#include <QString>
#include <QStringView>

// The line-break model of a text: CR LF, LF and a lone CR each end one line. These run over whole
// documents (100 MB and more), so they scan with indexOf and never build a string per line.

inline qsizetype lineBreakLength(LineBreak kind)
{
    return lineBreakText(kind).size();
}

// One line of a text: where its characters are, and the break that ends it. The last line of a
// text ends with no break (LineBreak::None); a text of n breaks has n + 1 lines.
struct Line
{
    qsizetype start = 0;
    qsizetype length = 0;
    LineBreak breakAfter = LineBreak::None;

    friend bool operator==(const Line &, const Line &) = default;
};

// Finds the breaks of a text one after another. It remembers the next CR and the next LF it has
// found, so a text that holds only one kind of break is searched once for the other kind.
class LineBreakScanner
{
public:
    struct Hit
    {
        qsizetype position; // text.size() when there is no further break
        LineBreak kind; // None when there is no further break
    };

    explicit LineBreakScanner(QStringView text)
        : m_text(text)
    { }

    // The first break that starts at or after from; from must not go backwards between calls.
    Hit next(qsizetype from);

private:
    qsizetype nextOf(char16_t ch, qsizetype from, qsizetype &cached) const;

    QStringView m_text;
    qsizetype m_nextCr = -1;
    qsizetype m_nextLf = -1;
};

// Calls visit(const Line &) for every line of text, in order.
template<typename Visitor>
void forEachLine(QStringView text, Visitor &&visit)
{
    LineBreakScanner scanner(text);
    qsizetype start = 0;
    for (;;) {
        const LineBreakScanner::Hit hit = scanner.next(start);
        visit(Line {start, hit.position - start, hit.kind});
        if (hit.kind == LineBreak::None)
            return;
        start = hit.position + lineBreakLength(hit.kind);
    }
}

QList<Line> splitLines(QStringView text);

// The break a document uses for new lines: the first break of the text, CR LF when it has none.
LineBreak firstLineBreak(QStringView text);

// The 1-based number of the line that holds position pos. A CR LF ends its line only once both of
// its characters lie before pos.
qsizetype lineNumberAt(QStringView text, qsizetype pos);

qsizetype countLineBreaks(QStringView text);

// text with every break (CR LF, LF or CR) replaced by kind; LineBreak::None removes them.
QString withLineBreaks(QStringView text, LineBreak kind);
