#pragma once

#include "text/TextSpans.h"

#include <QString>

class Document;

// The counts a Japanese writer asks for, beyond the Edit menu's character count: characters as
// shown (a surrogate pair is one, a break none), full-width and half-width apart, lines and blank
// lines, and pages of 400-cell manuscript paper.
struct DetailedCounts
{
    qint64 characters = 0;
    qint64 fullWidth = 0;
    // ASCII (tabs and controls too), the half-width forms (U+FF61..U+FFDC, U+FFE8..U+FFEE) and the
    // escapes of single bytes that were no character: what takes one byte and one narrow cell.
    qint64 halfWidth = 0;
    qint64 lines = 1; // as the Edit menu counts them: 1 + the breaks
    qint64 blankLines = 0; // lines with no character
    // Rows of 20 cells, one character a cell: a break ends its row, and 。、」』） that would
    // start a row hangs in the last cell of the row before (ぶら下げ), one mark at a time. An
    // empty line takes a row; a break at the very end of the text opens none.
    qint64 manuscriptRows = 0;
    qint64 manuscriptPages() const { return (manuscriptRows + 19) / 20; }

    static DetailedCounts of(const TextSpans &text);

    friend bool operator==(const DetailedCounts &, const DetailedCounts &) = default;
};

// The bytes the document's file would take if saved now: its encoding, its breaks as they stand,
// its final break, every character the encoding lacks as the "?" a save would write.
// Counted from the characters where the encoding allows it, without encoding anything.
qint64 encodedSizeOf(const Document &document);
// The same by encoding the text as a save does, for the encodings whose bytes depend on the
// characters before (and to check the count against).
qint64 encodedSizeByWriting(const Document &document);

// The 詳細 box's text.
QString detailedCountsText(const DetailedCounts &counts, qint64 bytes, const QString &encoding);
