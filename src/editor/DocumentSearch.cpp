#include "editor/DocumentSearch.h"

#include "editor/Document.h"

#include <vector>

namespace DocumentSearch {

namespace {

// The few units on either side of the seam that hold every match straddling it and nothing else
// (fewer than a key's units on each side), and where they start.
QString seamWindow(const TextSpans &text, qsizetype reach, qsizetype &windowStart)
{
    const qsizetype seam = text.front.size();
    windowStart = qMax(qsizetype(0), seam - reach);
    QString window;
    window.reserve(seam - windowStart + reach);
    window.append(text.front.sliced(windowStart));
    window.append(text.back.first(qMin(reach, text.back.size())));
    return window;
}

} // namespace

qsizetype indexOf(const TextSpans &text, QStringView key, qsizetype from)
{
    const qsizetype seam = text.front.size();
    const qsizetype reach = key.size() - 1;
    if (from < seam) {
        const qsizetype found = text.front.indexOf(key, from);
        if (found >= 0)
            return found;
        if (reach > 0 && !text.back.isEmpty()) {
            qsizetype windowStart = 0;
            const QString window = seamWindow(text, reach, windowStart);
            const qsizetype straddling
                = window.indexOf(key, qMax(qsizetype(0), from - windowStart));
            if (straddling >= 0)
                return windowStart + straddling;
        }
        from = seam;
    }
    const qsizetype found = text.back.indexOf(key, from - seam);
    return found < 0 ? -1 : seam + found;
}

qsizetype lastIndexBefore(const TextSpans &text, QStringView key, qsizetype end)
{
    const qsizetype last = qMin(end, text.size()) - key.size(); // the last start allowed
    if (key.isEmpty() || last < 0)
        return -1;
    const qsizetype seam = text.front.size();
    if (last >= seam) {
        const qsizetype found = text.back.lastIndexOf(key, last - seam);
        if (found >= 0)
            return seam + found;
    }
    const qsizetype reach = key.size() - 1;
    if (reach > 0 && !text.back.isEmpty() && !text.front.isEmpty()) {
        qsizetype windowStart = 0;
        const QString window = seamWindow(text, reach, windowStart);
        const qsizetype from = qMin(last - windowStart, window.size() - key.size());
        if (from >= 0) {
            const qsizetype straddling = window.lastIndexOf(key, from);
            if (straddling >= 0)
                return windowStart + straddling;
        }
    }
    const qsizetype from = qMin(last, seam - key.size());
    return from < 0 ? -1 : text.front.lastIndexOf(key, from);
}

qsizetype replaceAll(Document &document, QStringView key, const QString &replacement)
{
    if (key.isEmpty() || document.isReadOnly())
        return 0;
    const TextSpans text = document.textSpans();
    // The places first, on the text as it is; then each is replaced in its place (in place, when
    // the replacement is as long as the key: see Document::replaceEach).
    std::vector<qsizetype> found;
    for (qsizetype at = indexOf(text, key, 0); at >= 0; at = indexOf(text, key, at + key.size()))
        found.push_back(at);
    if (found.empty())
        return 0;
    if (!document.replaceEach(found, key.toString(), replacement))
        return -1; // refused for lack of memory: the document said so
    return qsizetype(found.size());
}

bool replaceSelection(Document &document, QStringView key, const QString &replacement)
{
    if (key.isEmpty() || document.isReadOnly() || document.selLength() != key.size()
        || document.selText() != key)
        return false;
    return document.replaceByUser(document.selStart(), document.selLength(), replacement);
}

qsizetype lineCount(const TextStore &store)
{
    return store.breakCount() + 1;
}

qsizetype lineAt(const TextStore &store, qsizetype position)
{
    const qsizetype row = store.rowAt(position);
    if (store.rowCount() == lineCount(store))
        return row + 1;
    qsizetype line = 1;
    for (qsizetype before = 0; before < row; ++before) {
        if (store.breakAfter(before) != LineBreak::None)
            ++line;
    }
    return line;
}

qsizetype lineStart(const TextStore &store, qsizetype line)
{
    if (line < 1 || line > lineCount(store))
        return -1;
    // Without cut rows every row is a line.
    if (store.rowCount() == lineCount(store))
        return store.rowStart(line - 1);
    qsizetype current = 1;
    for (qsizetype row = 0; row < store.rowCount(); ++row) {
        if (current == line)
            return store.rowStart(row);
        if (store.breakAfter(row) != LineBreak::None)
            ++current;
    }
    return -1;
}

} // namespace DocumentSearch
