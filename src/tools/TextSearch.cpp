#include "tools/TextSearch.h"

qsizetype InStr(qsizetype start, QStringView text, QStringView key)
{
    if (text.isEmpty())
        return 0;
    const qsizetype from = qMax(start, qsizetype(1)) - 1;
    if (from > text.size())
        return 0;
    // QStringView::indexOf finds an empty key at from, up to text.size() itself.
    return text.indexOf(key, from, Qt::CaseSensitive) + 1;
}

qsizetype countOccurrences(QStringView text, QStringView key,
    const std::function<void(qsizetype)> &progress, qsizetype progressInterval)
{
    if (key.isEmpty())
        return 0;
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(key, 0, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(key, at + key.size(), Qt::CaseSensitive)) {
        ++count;
        if (progress && count % progressInterval == 0)
            progress(count);
    }
    return count;
}
