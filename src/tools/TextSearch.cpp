#include "tools/TextSearch.h"

#include <QString>

namespace {

// The first occurrence of a non-empty key at or after the 0-based from, or -1. The runs are
// searched where they lie; only a match that would straddle them is looked for in a copy of the
// few units on either side of the seam, which holds every such match and nothing else.
qsizetype indexIn(const TextSpans &text, QStringView key, qsizetype from)
{
    const qsizetype seam = text.front.size();
    const qsizetype reach = key.size() - 1; // units of a straddling match on one side at most
    if (from < seam) {
        const qsizetype found = text.front.indexOf(key, from, Qt::CaseSensitive);
        if (found >= 0)
            return found;
        if (reach > 0 && !text.back.isEmpty()) {
            const qsizetype windowStart = qMax(from, seam - reach);
            const qsizetype tail = seam - windowStart;
            const qsizetype head = qMin(reach, text.back.size());
            QString window;
            window.reserve(tail + head);
            window.append(text.front.sliced(windowStart));
            window.append(text.back.first(head));
            // A match in the window starts before the seam (the window holds fewer than a key's
            // units after it), so it is a straddling one.
            const qsizetype straddling = window.indexOf(key, 0, Qt::CaseSensitive);
            if (straddling >= 0)
                return windowStart + straddling;
        }
        from = seam;
    }
    const qsizetype found = text.back.indexOf(key, from - seam, Qt::CaseSensitive);
    return found < 0 ? -1 : seam + found;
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
