/*
 * Both counts are plain arithmetic: "a\r\nb" has 4 units, 2 of them in its one break, giving 2
 * characters and 2 lines.
 */
#include "tools/DocumentCounts.h"

#include "editor/Document.h"

qint64 characterCountOf(const Document &document)
{
    return document.length() - document.breakUnits();
}

qint64 lineCountOf(const Document &document)
{
    return document.breakCount() + 1;
}
