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
        from = hit.position + lineBreakLength(hit.kind);
    }
    counts.characters = text.size() - breakCharacters;
    return counts;
}

std::optional<qint64> TextCounts::linesFromSizes(
    qint64 textLength, qint64 characters, qint64 boundaries)
{
    const qint64 breakUnits = textLength - characters;
    if (breakUnits == 2 * boundaries)
        return boundaries + 1;
    if (breakUnits == 0)
        return 1;
    return std::nullopt;
}
