#pragma once

#include <QStringView>

#include <limits>

// The line and character counts of the Edit menu, over the text as the window shows it: every
// break (CR LF, LF, a lone CR) ends a line, and no break is a character.
struct TextCounts
{
    qint64 lines = 1; // 1 + the number of breaks; an empty text is one line
    qint64 characters = 0; // UTF-16 units of the text without its break characters

    static TextCounts of(QStringView text);

    friend bool operator==(const TextCounts &, const TextCounts &) = default;
};

// The counters the commands report in are 32-bit; a larger result is shown as an error instead.
constexpr bool fitsCounter(qint64 count)
{
    return count >= 0 && count <= std::numeric_limits<qint32>::max();
}
