#pragma once

#include <QStringView>

#include <limits>
#include <optional>

// The line and character counts of the Edit menu, over the text as the window shows it: every
// break (CR LF, LF, a lone CR) ends a line, and no break is a character.
struct TextCounts
{
    qint64 lines = 1; // 1 + the number of breaks; an empty text is one line
    qint64 characters = 0; // UTF-16 units of the text without its break characters

    static TextCounts of(QStringView text);

    // The lines of a text from its sizes alone, when they tell: textLength units in all, of which
    // characters are no break, over `boundaries` places where one line piece ends and the next
    // begins (each a break of one or two units, or a cut of a long line, which has none). A break
    // is at most two units (CR LF), so when the breaks take exactly twice the boundaries every one
    // is a CR LF; when they take nothing every boundary is a cut. Otherwise nullopt.
    static std::optional<qint64> linesFromSizes(
        qint64 textLength, qint64 characters, qint64 boundaries);

    friend bool operator==(const TextCounts &, const TextCounts &) = default;
};

// The counters the commands report in are 32-bit; a larger result is shown as an error instead.
constexpr bool fitsCounter(qint64 count)
{
    return count >= 0 && count <= std::numeric_limits<qint32>::max();
}
