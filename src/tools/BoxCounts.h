#pragma once

#include <QtGlobal>

class TextBox;

// The counts of the text in a text box (see TextCounts), from what its store keeps up to date at
// every edit (the breaks and the units they take), so no count reads the text.
qint64 lineCountOf(TextBox &box);
qint64 characterCountOf(TextBox &box);
