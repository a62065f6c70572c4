#pragma once

#include <QtGlobal>

class Document;

// The counts of a document's text (see TextCounts), from what its store keeps up to date at every
// edit (the breaks and the units they take), so no count reads the text.
qint64 lineCountOf(const Document &document);
qint64 characterCountOf(const Document &document);
