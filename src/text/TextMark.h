#pragma once

#include <QtGlobal>

// A small value tied to one unit of a text, such as the code a character was read from where the
// encoding has more than one for it. Kept by TextStore, which moves it with the edits around it.
struct TextMark
{
    qsizetype position = 0; // UTF-16 index of the unit
    quint16 value = 0;

    friend bool operator==(const TextMark &, const TextMark &) = default;
};
