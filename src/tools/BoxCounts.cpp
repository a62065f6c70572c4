#include "tools/BoxCounts.h"

#include "host/TextBox.h"
#include "tools/TextCounts.h"
#include "tools/TextSnapshot.h"

#include <QTextDocument>

qint64 characterCountOf(TextBox &box)
{
    // characterCount() counts the separator that ends every block, the last one included.
    const QTextDocument *document = box.document();
    return qint64(document->characterCount()) - document->blockCount();
}

qint64 lineCountOf(TextBox &box)
{
    const std::optional<qint64> lines = TextCounts::linesFromSizes(
        box.length(), characterCountOf(box), box.document()->blockCount() - 1);
    return lines ? *lines : TextCounts::of(TextSnapshot::of(box).text()).lines;
}
