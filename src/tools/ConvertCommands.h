#pragma once

#include "text/TextConversions.h"

class Document;

// The 変換 menu's commands on a document: the selection, or the whole text when nothing is
// selected, converted as one undo step that keeps the marks of the characters it leaves alone;
// the converted text is selected afterwards when there was a selection. Returns whether the text
// changed (nothing is recorded when it did not, nor when the document is read-only).
bool convertDocument(Document &document, TextConversion conversion, TextConversionOptions options);

// The date and time typed over the selection, as one undo step.
bool insertDateTime(Document &document, const QDateTime &when, DateTimeStyle style);
