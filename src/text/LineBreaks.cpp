/*
 * Splits, counts and rewrites the lines of a text on top of one scanner, which takes the nearer of
 * the next CR and LF and joins an adjacent pair into one break. Loops resume just past the break
 * found, so positions only grow, as the scanner's cached positions require.
 */
#include "text/LineBreaks.h"

qsizetype LineBreakScanner::nextOf(char16_t ch, qsizetype from, qsizetype &cached) const
{
    if (cached < from) {
        cached = m_text.indexOf(QChar(ch), from);
        // The text size stands for "none left": no later from exceeds it, so the search is not
        // repeated.
        if (cached < 0)
            cached = m_text.size();
    }
    return cached;
}

LineBreakScanner::Hit LineBreakScanner::next(qsizetype from)
{
    const qsizetype cr = nextOf(u'\r', from, m_nextCr);
    const qsizetype lf = nextOf(u'\n', from, m_nextLf);
    if (lf < cr)
        return {lf, LineBreak::Lf};
    // With no LF left, lf is the text size, which equals cr + 1 when the CR comes last; the bound
    // keeps "a\r" (cr 1, lf 2) a lone CR.
    if (cr < m_text.size())
        return {cr, lf == cr + 1 && lf < m_text.size() ? LineBreak::CrLf : LineBreak::Cr};
    return {m_text.size(), LineBreak::None};
}

QList<Line> splitLines(QStringView text)
{
    QList<Line> lines;
    forEachLine(text, [&lines](const Line &line) { lines.append(line); });
    return lines;
}

LineBreak firstLineBreak(QStringView text)
{
    const LineBreak first = LineBreakScanner(text).next(0).kind;
    return first == LineBreak::None ? LineBreak::CrLf : first;
}

qsizetype countLineBreaks(QStringView text)
{
    qsizetype count = 0;
    LineBreakScanner scanner(text);
    for (qsizetype from = 0;;) {
        const LineBreakScanner::Hit hit = scanner.next(from);
        if (hit.kind == LineBreak::None)
            return count;
        ++count;
        from = hit.position + lineBreakLength(hit.kind);
    }
}

qsizetype lineNumberAt(QStringView text, qsizetype pos)
{
    pos = qBound(qsizetype(0), pos, text.size());
    const QStringView before = text.first(pos);
    // A CR LF cut in two by pos shows up in before as a lone CR that has not ended its line yet.
    const bool insideCrLf
        = pos > 0 && pos < text.size() && text[pos - 1] == u'\r' && text[pos] == u'\n';
    // For "a\r\nb", pos 2 gives 1 + 1 - 1 = 1, and pos 3 gives 2.
    return 1 + countLineBreaks(before) - (insideCrLf ? 1 : 0);
}

QString withLineBreaks(QStringView text, LineBreak kind)
{
    const QStringView replacement = lineBreakText(kind);
    QString result;
    result.reserve(text.size());
    forEachLine(text, [&](const Line &line) {
        result.append(text.sliced(line.start, line.length));
        if (line.breakAfter != LineBreak::None)
            result.append(replacement);
    });
    return result;
}
