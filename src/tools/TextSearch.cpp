#include "tools/TextSearch.h"

#include "editor/DocumentSearch.h"

namespace {

// The runs are searched where they lie (see DocumentSearch::indexOf).
qsizetype indexIn(const TextSpans &text, QStringView key, qsizetype from)
{
    return DocumentSearch::indexOf(text, key, from);
}

} // namespace

qsizetype InStr(qsizetype start, const TextSpans &text, QStringView key)
{
    if (text.size() == 0)
        return 0;
    const qsizetype from = qMax(start, qsizetype(1)) - 1;
    if (from > text.size())
        return 0;
    // An empty key is found at from, up to text.size() itself.
    if (key.isEmpty())
        return from + 1;
    return indexIn(text, key, from) + 1;
}

qsizetype countOccurrences(const TextSpans &text, QStringView key,
    const std::function<void(qsizetype)> &progress, qsizetype progressInterval)
{
    if (key.isEmpty())
        return 0;
    qsizetype count = 0;
    for (qsizetype at = indexIn(text, key, 0); at >= 0; at = indexIn(text, key, at + key.size())) {
        ++count;
        if (progress && count % progressInterval == 0)
            progress(count);
    }
    return count;
}
