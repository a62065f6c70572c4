#pragma once

#include "text/TextSpans.h"

#include <QString>
#include <QStringView>

class Document;
class TextStore;

// Finding again, replacing and going to a line in a document, with no window: what the edit menu's
// commands and the replace dialog do. Keys are matched exactly, UTF-16 unit by unit (case and width
// count), as the find dialog matches them; positions are 0-based units of the text. The text is
// read where it lies, on both sides of the store's gap.
namespace DocumentSearch {

// The first occurrence of a non-empty key that starts at or after from; -1 when there is none.
// Only a match that would straddle the runs is looked for in a copy: of the few units on either
// side of the seam, which hold every such match and nothing else.
qsizetype indexOf(const TextSpans &text, QStringView key, qsizetype from);
// The last occurrence of a non-empty key that ends at or before end; -1 when there is none.
qsizetype lastIndexBefore(const TextSpans &text, QStringView key, qsizetype end);

// Replaces every occurrence of a non-empty key in the document that does not overlap the one
// before it (searching on just after each), as one undo step; returns how many it replaced (0
// leaves the document and its history as they were, and so does a read-only document). One search
// finds them all first; the history keeps only the units replaced, not the text between them.
// -1 when the document refused the replacements for lack of memory (it says so itself).
qsizetype replaceAll(Document &document, QStringView key, const QString &replacement);

// When the selection is exactly key, replaces it by replacement as an undo step and returns true.
bool replaceSelection(Document &document, QStringView key, const QString &replacement);

// Lines are counted by the text's breaks (a CR LF, a lone CR, a lone LF), not by the rows a long
// line is cut into: a text of n breaks has n + 1 lines.
qsizetype lineCount(const TextStore &store);
// The 1-based line that holds position.
qsizetype lineAt(const TextStore &store, qsizetype position);
// Where the 1-based line starts; -1 when the text has no such line.
qsizetype lineStart(const TextStore &store, qsizetype line);

} // namespace DocumentSearch
