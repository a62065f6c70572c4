/*
 * Counts by visiting only the breaks, so "a\r\nb" gives 2 lines and 2 characters.
 */
#include "tools/TextCounts.h"

#include "text/LineBreaks.h"

TextCounts TextCounts::of(QStringView text)
{
    TextCounts counts;
    qsizetype breakCharacters = 0;
    LineBreakScanner scanner(text);
    for (qsizetype from = 0;;) {
        const LineBreakScanner::Hit hit = scanner.next(from);
        if (hit.kind == LineBreak::None)
            break;
        ++counts.lines;
        breakCharacters += lineBreakLength(hit.kind);
        // Resuming past the whole break keeps the LF of a CR LF from counting again.
        from = hit.position + lineBreakLength(hit.kind);
    }
    counts.characters = text.size() - breakCharacters;
    return counts;
}
