#include "tools/ConvertCommands.h"

#include "editor/Document.h"
#include "tools/BusyCursor.h"

bool convertDocument(Document &document, TextConversion conversion, TextConversionOptions options)
{
    document.waitForLoad();
    if (document.isReadOnly())
        return false;
    const bool selected = document.selLength() > 0;
    const qsizetype start = selected ? document.selStart() : 0;
    const qsizetype count = selected ? document.selLength() : document.length();
    const qsizetype caret = document.caret();
    BusyCursor busy;
    std::vector<TextMark> marks = document.store().marksIn(start, count);
    for (TextMark &mark : marks)
        mark.position -= start;
    ConvertedText converted
        = convertText(conversion, document.textView().mid(start, count), marks, options);
    if (!converted.changed)
        return false;
    const qsizetype length = converted.text.size();
    document.replaceKeepingMarks(start, count, converted.text, std::move(converted.marks));
    if (selected)
        document.setSelection(start, start + length);
    else
        document.setSelStart(qMin(caret, length));
    return true;
}

bool insertDateTime(Document &document, const QDateTime &when, DateTimeStyle style)
{
    document.waitForLoad();
    if (document.isReadOnly())
        return false;
    document.setSelText(dateTimeText(when, style));
    return true;
}
