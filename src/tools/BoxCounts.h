#pragma once

#include <QtGlobal>

class TextBox;

// The counts of the text in a text box (see TextCounts), without building its text where the
// widget's own sizes tell: its blocks hold the line pieces, so the characters are the widget's
// characters without one block separator per block, and the lines follow from the sizes whenever
// every boundary is a CR LF (TextCounts::linesFromSizes). Otherwise the box's text is read, once
// until its next change.
qint64 lineCountOf(TextBox &box);
qint64 characterCountOf(TextBox &box);
