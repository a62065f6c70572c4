#pragma once

#include "text/TextSpans.h"

#include <QStringView>

#include <functional>

// Searching the main text the way the tools have always done: 1-based positions, UTF-16 units
// compared exactly (case and width count), no wrap-around. The text may be given as it lies in
// the store, in two runs (a match may then straddle them); nothing of it is moved or copied.

// The 1-based position of the first occurrence of key in text at or after the 1-based position
// start; 0 when there is none, when text is empty, or when start lies beyond the text. An empty
// key in a non-empty text is found at start itself, up to just after the last character.
qsizetype InStr(qsizetype start, const TextSpans &text, QStringView key);
inline qsizetype InStr(qsizetype start, QStringView text, QStringView key)
{
    return InStr(start, TextSpans {text, {}}, key);
}

// Counts the occurrences of key in text that do not overlap, each search starting just after the
// previous match ("aa" is in "aaaa" twice). An empty key counts 0: it would be found at every
// position without ever moving on.
//
// progress, when given, is called with the count so far every progressInterval matches, so a
// caller can show a running count without the search paying for a clock per match.
qsizetype countOccurrences(const TextSpans &text, QStringView key,
    const std::function<void(qsizetype)> &progress = {}, qsizetype progressInterval = 65536);
inline qsizetype countOccurrences(QStringView text, QStringView key,
    const std::function<void(qsizetype)> &progress = {}, qsizetype progressInterval = 65536)
{
    return countOccurrences(TextSpans {text, {}}, key, progress, progressInterval);
}
