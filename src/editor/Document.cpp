#include "editor/Document.h"

#include "text/LineBreaks.h"

#include <QTextBoundaryFinder>
#include <QTimerEvent>

#include <algorithm>
#include <new>

Document::Document(QObject *parent)
    : QObject(parent)
{ }

Document::~Document()
{
    if (m_loadRoomReturned) // the store goes: nothing may write into it any more
        m_loadRoomReturned();
    takeSnapshots();
}

// ---- snapshots ----

QString TextSnapshot::text() const
{
    return m_document ? m_document->store().mid(m_position, m_length) : m_taken;
}

std::shared_ptr<const TextSnapshot> Document::selectionSnapshot() const
{
    waitForLoad();
    auto snapshot = std::make_shared<TextSnapshot>();
    snapshot->m_document = this;
    snapshot->m_position = selStart();
    snapshot->m_length = selLength();
    // Those let go of need no text any more; the list stays as short as the live ones.
    std::erase_if(m_snapshots, [](const std::weak_ptr<TextSnapshot> &s) { return s.expired(); });
    m_snapshots.push_back(snapshot);
    return snapshot;
}

void Document::takeSnapshots()
{
    for (const std::weak_ptr<TextSnapshot> &weak : m_snapshots) {
        if (const std::shared_ptr<TextSnapshot> snapshot = weak.lock()) {
            snapshot->m_taken = m_store.mid(snapshot->m_position, snapshot->m_length);
            snapshot->m_document = nullptr;
        }
    }
    m_snapshots.clear();
}

// ---- reading ----

QString Document::text() const
{
    waitForLoad();
    return m_store.text();
}

TextSpans Document::textSpans() const
{
    waitForLoad();
    return m_store.spans();
}

QStringView Document::textView() const
{
    waitForLoad();
    return m_store.view();
}

qsizetype Document::length() const
{
    waitForLoad();
    return m_store.length();
}

qsizetype Document::breakCount() const
{
    waitForLoad();
    return m_store.breakCount();
}

qsizetype Document::breakUnits() const
{
    waitForLoad();
    return m_store.breakUnits();
}

std::vector<TextMark> Document::marks() const
{
    waitForLoad();
    return m_store.marks();
}

// ---- places ----

qsizetype Document::snapped(qsizetype position, Snap snap) const
{
    // Only a position beyond what has arrived needs the rest of the load. In "a", CR, LF, "b",
    // position 2 lies inside the break: Backward gives 1, Forward gives 3.
    if (position > m_store.length())
        waitForLoad(); // a place in the part still to come
    position = qBound(qsizetype(0), position, m_store.length());
    if (position > 0 && position < m_store.length() && m_store.at(position - 1) == u'\r'
        && m_store.at(position) == u'\n')
        return snap == Snap::Backward ? position - 1 : position + 1;
    return position;
}

qsizetype Document::lineStart(qsizetype position) const
{
    // A long line is stored as several rows with cuts between them, so the walk goes back until
    // the row above ends in a real break or there is none.
    qsizetype row = m_store.rowAt(position);
    while (row > 0 && m_store.isCutAfter(row - 1))
        --row;
    return m_store.rowStart(row);
}

qsizetype Document::lineEnd(qsizetype position) const
{
    qsizetype row = m_store.rowAt(position);
    while (m_store.isCutAfter(row))
        ++row;
    return m_store.rowStart(row) + m_store.rowLength(row);
}

qsizetype Document::inRow(qsizetype row, qsizetype offset) const
{
    qsizetype position = m_store.rowStart(row) + qMin(offset, m_store.rowLength(row));
    // The end of a row before a cut is the same position as the start of the next row. With a row
    // at 2000 of length 2000, offset 2000 gives 3999, or 3998 when a surrogate pair ends the row,
    // so that the pair is not split.
    if (offset >= m_store.rowLength(row) && offset > 0 && m_store.isCutAfter(row)) {
        --position;
        if (QChar(m_store.at(position)).isLowSurrogate()
            && QChar(m_store.at(position - 1)).isHighSurrogate())
            --position;
    }
    return position;
}

qsizetype Document::characterBoundary(qsizetype position, bool forward) const
{
    const qsizetype row = m_store.rowAt(position);
    const qsizetype start = m_store.rowStart(row);
    const qsizetype end = start + m_store.rowLength(row);
    // The finder below sees the text of one row only, so the row's edges are handled first.
    // Crossing a CR LF moves by two units in one step; crossing a cut moves by none, as a cut has
    // no units.
    if (forward && position >= end)
        return row + 1 < m_store.rowCount() ? m_store.rowStart(row + 1) : position;
    if (!forward && position <= start) {
        if (row == 0)
            return position;
        return m_store.rowStart(row - 1) + m_store.rowLength(row - 1);
    }
    const QString text = m_store.rowText(row);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - start);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return next < 0 ? position : start + next;
}

qsizetype Document::wordBoundary(qsizetype position, bool forward) const
{
    qsizetype row = m_store.rowAt(position);
    qsizetype start = m_store.rowStart(row);
    qsizetype length = m_store.rowLength(row);
    if (forward && position >= start + length)
        return characterBoundary(position, true);
    // Going back from the start of a row crosses the break and goes on to the last word of the row
    // above. Going forward from the end of a row stops at the start of the next.
    if (!forward && position <= start) {
        position = characterBoundary(position, false);
        if (position == start)
            return position;
        row = m_store.rowAt(position);
        start = m_store.rowStart(row);
        length = m_store.rowLength(row);
    }
    const QString text = m_store.rowText(row);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    // Spaces between words are passed over, as a word processor moves.
    for (;;) {
        const qsizetype at = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (at < 0)
            return forward ? start + length : start;
        // The row's own edges count as word starts, so the search ends there. In "ab cd", forward
        // from 0 skips the boundary at 2, which is before a space, and returns 3; backward from 3
        // skips 2 and returns 0.
        const bool atWordStart
            = forward ? (at >= length || !text[at].isSpace()) : (at == 0 || !text[at].isSpace());
        if (atWordStart && at != position - start)
            return start + at;
    }
}

std::pair<qsizetype, qsizetype> Document::wordAt(qsizetype position) const
{
    const qsizetype row = m_store.rowAt(position);
    const qsizetype start = m_store.rowStart(row);
    const QString text = m_store.rowText(row);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    // At the start of a word the position itself is the left end; otherwise the boundary before it
    // is. In "ab cd", position 1 gives 0 to 2. At position 5 no boundary follows, so the -1
    // becomes the row's length and the result is 3 to 5.
    const qsizetype from
        = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? position - start
        : finder.toPreviousBoundary();
    // The search to the left may have moved the finder, so it is set back before looking right.
    finder.setPosition(position - start);
    const qsizetype to = finder.toNextBoundary();
    return {start + qMax(qsizetype(0), from), start + (to < 0 ? text.size() : to)};
}

// ---- the selection ----

void Document::setSelStart(qsizetype start)
{
    const qsizetype at = snapped(start, Snap::Backward);
    setSelection(at, at);
    Q_EMIT caretPlaced();
}

void Document::setSelLength(qsizetype length)
{
    const qsizetype start = selStart();
    setSelection(start, snapped(start + qMax(qsizetype(0), length), Snap::Forward));
    Q_EMIT caretPlaced();
}

void Document::setSelection(qsizetype anchor, qsizetype caret)
{
    if (anchor == m_anchor && caret == m_caret)
        return;
    // Only what was or is selected, or holds the caret, looks different.
    const qsizetype from = std::min({anchor, caret, m_anchor, m_caret});
    const qsizetype to = std::max({anchor, caret, m_anchor, m_caret});
    m_anchor = anchor;
    m_caret = caret;
    m_history.breakJoining();
    if (!m_loading)
        m_gapToCaret.start(0, this);
    Q_EMIT selectionChanged(from, to);
}

void Document::selectAll()
{
    waitForLoad(); // all of the text, not what has come so far
    setSelection(0, m_store.length());
}

// ---- changing ----

void Document::replaceInStore(qsizetype position, qsizetype count, QStringView text,
    qsizetype cutLength, QStringView removed, Change::Source source)
{
    // A CR before the change or an LF after it may join a break of the change into one CR LF, so
    // the rows around it count as touched.
    Change change;
    change.position = position;
    change.firstRow = m_store.rowAt(qMax(qsizetype(0), position - 1));
    change.lastRow = m_store.rowAt(qMin(m_store.length(), position + count + 1));
    const qsizetype rowsBefore = m_store.rowCount();
    takeSnapshots();
    m_store.replace(position, count, text, cutLength);
    change.rowDelta = m_store.rowCount() - rowsBefore;
    change.removed = removed;
    change.inserted = text;
    change.source = source;
    // An edit leaves the caret after it (undo steps place it themselves, a load leaves it be),
    // before the views hear of it.
    if (source == Change::Source::Code || source == Change::Source::User)
        m_anchor = m_caret = position + text.size();
    Q_EMIT replaced(change);
}

void Document::overwriteInStore(const std::vector<qsizetype> &positions, QStringView text)
{
    const qsizetype first = positions.front();
    const qsizetype end = positions.back() + text.size();
    Change change;
    change.position = first;
    change.firstRow = m_store.rowAt(qMax(qsizetype(0), first - 1));
    change.lastRow = m_store.rowAt(qMin(m_store.length(), end + 1));
    const qsizetype rowsBefore = m_store.rowCount();
    takeSnapshots();
    // As each replacement of the places would cut the text: only a place next to a cut or in a
    // long row can change the rows at all.
    m_store.overwriteEach(positions, text, text.size() > 1 ? LongLineLimit : 0);
    change.rowDelta = m_store.rowCount() - rowsBefore;
    change.overwritten = end - first;
    change.source = Change::Source::History;
    Q_EMIT replaced(change);
}

bool Document::replace(
    qsizetype position, qsizetype count, QStringView text, Edit edit, EditHistory::Kind kind)
{
    if (count == 0 && text.isEmpty())
        return false;
    const EditHistory::Selection before {m_anchor, m_caret};
    const QString removed = m_store.mid(position, count);
    const QString inserted = text.toString();
    std::vector<TextMark> marks = marksIn(position, count);
    m_store.makeRoom(inserted.size() - count); // the last allocation that may fail
    // Text an edit puts in was read from no file, so it brings no marks.
    m_history.record({position, removed, inserted, std::move(marks), {}}, before, kind);
    replaceInStore(position, count, inserted,
        edit == Edit::Code || text.size() > 1 ? LongLineLimit : 0, removed,
        edit == Edit::Code ? Change::Source::Code : Change::Source::User);
    textChanged(edit);
    return true;
}

bool Document::replaceSelection(QStringView text, Edit edit, EditHistory::Kind kind)
{
    return replace(selStart(), selLength(), text, edit, kind);
}

void Document::textChanged(Edit edit)
{
    Q_EMIT changed();
    if (edit == Edit::User)
        Q_EMIT userEdited();
}

void Document::setText(const QString &text)
{
    if (m_loading)
        endLoading();
    const bool differs = m_store.length() != text.size() || m_store.view() != text;
    m_history.clear();
    takeSnapshots();
    m_store.clear();
    m_store.append(text, LongLineLimit);
    m_anchor = m_caret = 0;
    Q_EMIT reset();
    if (differs)
        Q_EMIT changed();
}

void Document::appendText(QStringView piece)
{
    waitForLoad();
    if (piece.isEmpty())
        return;
    m_history.clear();
    replaceInStore(m_store.length(), 0, piece, LongLineLimit, {}, Change::Source::Load);
    Q_EMIT changed();
}

char16_t *Document::loadRoom(qsizetype units, qsizetype kept)
{
    Q_ASSERT(m_loading);
    return m_store.appendRoom(units, kept);
}

void Document::lendLoadRoom(std::function<void()> waitUntilReturned)
{
    Q_ASSERT(m_loading);
    m_loadRoomReturned = std::move(waitUntilReturned);
}

char16_t *Document::appendRoom(qsizetype units)
{
    waitForLoad();
    return m_store.appendRoom(units);
}

// appendText() with the units already in the store, without waiting for a load (the load's own
// pieces come this way).
void Document::appendWritten(qsizetype units)
{
    if (units <= 0)
        return;
    m_history.clear();
    const qsizetype position = m_store.length();
    Change change;
    change.position = position;
    change.firstRow = m_store.rowAt(qMax(qsizetype(0), position - 1));
    change.lastRow = m_store.rowAt(position);
    const qsizetype rowsBefore = m_store.rowCount();
    takeSnapshots();
    m_store.appendWritten(units, LongLineLimit);
    change.rowDelta = m_store.rowCount() - rowsBefore;
    change.inserted = m_store.spans().front.last(units);
    change.source = Change::Source::Load;
    Q_EMIT replaced(change);
    Q_EMIT changed();
}

void Document::setSelText(const QString &text)
{
    waitForLoad();
    if (selLength() != 0 || !text.isEmpty())
        replaceSelection(text, Edit::Code, EditHistory::Kind::Other);
    Q_EMIT caretPlaced();
}

namespace {

// unit(ch) for each unit of text that is no break, atBreak() for each break (CR LF is one).
template<class Unit, class AtBreak>
void eachUnitOrBreak(QStringView text, Unit unit, AtBreak atBreak)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\r' || ch == u'\n' || ch == QChar::LineSeparator
            || ch == QChar::ParagraphSeparator) {
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            atBreak();
        } else {
            unit(ch);
        }
    }
}

} // namespace

qsizetype Document::unitsWithDocumentBreaks(QStringView text) const
{
    const qsizetype breakLength = lineBreakText(m_documentBreak).size();
    qsizetype units = 0;
    eachUnitOrBreak(
        text, [&](QChar) { ++units; }, [&] { units += breakLength; });
    return units;
}

QString Document::withDocumentBreaks(QStringView text) const
{
    const QStringView documentBreak = lineBreakText(m_documentBreak);
    QString result;
    // The exact size: growing a string of hundreds of megabytes would hold two of it at once.
    result.reserve(unitsWithDocumentBreaks(text));
    eachUnitOrBreak(
        text, [&](QChar ch) { result += ch; }, [&] { result += documentBreak; });
    return result;
}

void Document::setDocumentBreak(LineBreak kind)
{
    // None would leave Enter with nothing to insert, so the earlier break stays.
    if (kind != LineBreak::None)
        m_documentBreak = kind;
}

void Document::setReadOnly(bool readOnly)
{
    // A load holds the document read-only until it ends; what is asked meanwhile applies then.
    if (m_loading) {
        m_readOnlyBeforeLoading = readOnly;
        return;
    }
    applyReadOnly(readOnly);
}

void Document::applyReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    Q_EMIT readOnlyChanged(readOnly);
}

// ---- memory ----

bool Document::editFits(qint64 grownBy, qint64 copiedBytes)
{
    if (!m_memoryLeft)
        return true;
    qint64 snapshots = 0; // an edit makes each snapshot still alive take its text
    for (const std::weak_ptr<TextSnapshot> &weak : m_snapshots) {
        if (const std::shared_ptr<TextSnapshot> snapshot = weak.lock();
            snapshot && snapshot->m_document)
            snapshots += snapshot->m_length;
    }
    constexpr qint64 unit = sizeof(char16_t);
    // A grown buffer comes while the old one is still there; the rows a text of the length makes
    // take an index entry each, and a text of short lines has one for every few units.
    const qint64 needed = m_store.growthBytes(qsizetype(grownBy)) + copiedBytes + snapshots * unit
        + qMax<qint64>(grownBy, 0) * 2;
    // Typing and small edits do not read the process's figures at every key.
    constexpr qint64 small = 4 * 1024 * 1024;
    // What the views and the edit's own bookkeeping take besides.
    constexpr qint64 margin = 32 * 1024 * 1024;
    if (needed < small || needed + margin <= m_memoryLeft())
        return true;
    emit memoryRefused();
    return false;
}

bool Document::withinMemory(qint64 grownBy, qint64 copiedBytes, const std::function<bool()> &edit)
{
    if (!editFits(grownBy, copiedBytes))
        return false;
    try {
        return edit();
    } catch (const std::bad_alloc &) {
        // The copies and the store's room come before the history or the text changes (see
        // replace()), so a failure there leaves both as they were.
        emit memoryRefused();
        return false;
    }
}

// ---- the user's edits ----

bool Document::pasteFromUser(const QString &text)
{
    waitForLoad();
    if (m_readOnly || (text.isEmpty() && selLength() == 0))
        return false;
    constexpr qint64 unit = sizeof(char16_t);
    const qint64 units = unitsWithDocumentBreaks(text);
    // The text with the document's breaks, the history's copy of it and of what it replaces.
    return withinMemory(units - selLength(), (2 * units + selLength()) * unit, [&] {
        return replaceSelection(withDocumentBreaks(text), Edit::User, EditHistory::Kind::Other);
    });
}

bool Document::typeText(QStringView text)
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return withinMemory(text.size() - selLength(), (text.size() + selLength()) * 2,
        [&] { return replaceSelection(text, Edit::User, EditHistory::Kind::Typing); });
}

bool Document::insertBreak()
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return withinMemory(2, selLength() * 2, [&] {
        return replaceSelection(
            lineBreakText(m_documentBreak), Edit::User, EditHistory::Kind::Other);
    });
}

bool Document::removeSelection(EditHistory::Kind kind)
{
    waitForLoad();
    if (m_readOnly || selLength() == 0)
        return false;
    return withinMemory(0, selLength() * 2, [&] { return replaceSelection({}, Edit::User, kind); });
}

bool Document::removeByKey(bool forward, bool word)
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return withinMemory(0, selLength() * 2, [&] { return removeByKeyNow(forward, word); });
}

bool Document::removeByKeyNow(bool forward, bool word)
{
    if (selLength() > 0)
        return replaceSelection({}, Edit::User, EditHistory::Kind::Other); // a step of its own
    qsizetype other;
    if (word) {
        other = wordBoundary(m_caret, forward);
    } else if (!forward) {
        // Backspace takes one character back, a whole break, or the character before a cut.
        const qsizetype row = m_store.rowAt(m_caret);
        if (m_caret == m_store.rowStart(row) && row > 0) {
            other = m_store.rowStart(row - 1) + m_store.rowLength(row - 1);
            if (!m_store.isCutAfter(row - 1))
                return replace(other, m_caret - other, {}, Edit::User, EditHistory::Kind::Deleting);
        } else {
            other = m_caret;
        }
        if (other == 0)
            return false;
        qsizetype from = other - 1;
        if (from > 0 && QChar(m_store.at(from)).isLowSurrogate()
            && QChar(m_store.at(from - 1)).isHighSurrogate())
            --from;
        return replace(from, other - from, {}, Edit::User, EditHistory::Kind::Deleting);
    } else {
        other = characterBoundary(m_caret, true);
        // After a cut, the character beyond it.
        const qsizetype row = m_store.rowAt(m_caret);
        if (m_store.isCutAfter(row) && m_caret == m_store.rowStart(row) + m_store.rowLength(row))
            other = characterBoundary(other, true);
    }
    const qsizetype from = qMin(m_caret, other);
    const qsizetype to = qMax(m_caret, other);
    if (to <= from)
        return false;
    return replace(from, to - from, {}, Edit::User, EditHistory::Kind::Deleting);
}

bool Document::dropText(const QString &dropped, qsizetype at, bool moveSelection)
{
    waitForLoad();
    if (m_readOnly)
        return false;
    const qint64 units = unitsWithDocumentBreaks(dropped);
    const qint64 moved = moveSelection ? selLength() : 0;
    return withinMemory(units - moved, (2 * units + moved) * qint64(sizeof(char16_t)),
        [&] { return dropTextNow(dropped, at, moveSelection); });
}

bool Document::dropTextNow(const QString &dropped, qsizetype at, bool moveSelection)
{
    const QString text = withDocumentBreaks(dropped);
    if (!moveSelection) {
        setSelection(at, at);
        return replaceSelection(text, Edit::User, EditHistory::Kind::Other);
    }
    // A selection dragged within the text moves as one undo step.
    const qsizetype start = selStart();
    const qsizetype length = selLength();
    if (at >= start && at <= start + length)
        return false;
    m_history.begin();
    replace(start, length, {}, Edit::User);
    replace(at > start ? at - length : at, 0, text, Edit::User);
    m_history.end();
    return true;
}

bool Document::commitInput(
    const QString &text, qsizetype replacementStart, qsizetype replacementLength)
{
    waitForLoad();
    if (m_readOnly)
        return false;
    const qint64 units = unitsWithDocumentBreaks(text);
    const qint64 replaced = qMax<qint64>(replacementLength, selLength());
    // Measured before the selection moves: a refused commit leaves it where it was.
    if (!editFits(units - replaced, (2 * units + replaced) * qint64(sizeof(char16_t))))
        return false;
    return withinMemory(0, 0, [&] {
        // The text first: the selection moves only once the commit can be made.
        const QString converted = withDocumentBreaks(text);
        if (replacementLength > 0) {
            const qsizetype from
                = qBound(qsizetype(0), m_caret + replacementStart, m_store.length());
            const qsizetype to = qBound(from, from + replacementLength, m_store.length());
            setSelection(snapped(from, Snap::Backward), snapped(to, Snap::Forward));
        }
        return replaceSelection(converted, Edit::User, EditHistory::Kind::Typing);
    });
}

bool Document::replaceByUser(qsizetype position, qsizetype count, QString text)
{
    waitForLoad();
    if (m_readOnly || (count == 0 && text.isEmpty()))
        return false;
    // The history shares the text with the caller's string: only what goes is copied.
    return withinMemory(text.size() - count, count * qint64(sizeof(char16_t)), [&] {
        const EditHistory::Selection before {m_anchor, m_caret};
        const QString removed = m_store.mid(position, count);
        std::vector<TextMark> marks = marksIn(position, count);
        m_store.makeRoom(text.size() - count);
        m_history.record(
            {position, removed, text, std::move(marks), {}}, before, EditHistory::Kind::Other);
        replaceInStore(position, count, text, text.size() > 1 ? LongLineLimit : 0, removed,
            Change::Source::User);
        textChanged(Edit::User);
        return true;
    });
}

bool Document::replaceEach(
    const std::vector<qsizetype> &positions, const QString &key, const QString &text)
{
    waitForLoad();
    if (m_readOnly || positions.empty() || (key.isEmpty() && text.isEmpty()))
        return false;
    const qint64 places = qint64(positions.size());
    // Every place shares the key and the text; the history keeps a record of each (its
    // position, the two shared strings and its marks).
    constexpr qint64 perPlace = 128;
    return withinMemory(places * (text.size() - key.size()), places * perPlace,
        [&] { return replaceEachNow(positions, key, text); });
}

bool Document::replaceEachNow(
    const std::vector<qsizetype> &positions, const QString &key, const QString &text)
{
    const qsizetype count = key.size();
    const EditHistory::Selection before {m_anchor, m_caret};
    const auto holdsBreak
        = [](const QString &units) { return units.contains(u'\r') || units.contains(u'\n'); };
    if (text.size() == count && !holdsBreak(key) && !holdsBreak(text)) {
        for ([[maybe_unused]] const qsizetype position : positions)
            Q_ASSERT(m_store.mid(position, count) == key);
        std::vector<TextMark> marks;
        for (const qsizetype position : positions) {
            const std::vector<TextMark> here = m_store.marksIn(position, count);
            marks.insert(marks.end(), here.begin(), here.end());
        }
        m_history.recordOverwrite({positions, key, text, std::move(marks)}, before);
        overwriteInStore(positions, text);
        m_anchor = m_caret = positions.back() + count;
        Q_EMIT stepApplied();
        textChanged(Edit::User);
        return true;
    }
    const qsizetype cutLength = text.size() > 1 ? LongLineLimit : 0;
    // All the room the places take, before the first of them changes anything.
    m_store.makeRoom(qsizetype(positions.size()) * (text.size() - count));
    // Each in its place, so that the history keeps the few units replaced and not the text
    // between them. Every step shares the one key and the one text. The store's gap moves on from
    // one to the next, so they are taken from the end of the text nearer to it: backward, every
    // earlier position is still where it was found.
    m_history.begin();
    const bool backward = m_store.spans().front.size()
        > positions.front() + (positions.back() - positions.front()) / 2;
    const qsizetype delta = text.size() - count;
    const auto replaceAt = [&](qsizetype position) {
        Q_ASSERT(m_store.mid(position, count) == key);
        m_history.record(
            {position, key, text, marksIn(position, count), {}}, before, EditHistory::Kind::Other);
        replaceInStore(position, count, text, cutLength, key, Change::Source::History);
    };
    if (backward) {
        for (auto at = positions.rbegin(); at != positions.rend(); ++at)
            replaceAt(*at);
    } else {
        for (std::size_t i = 0; i < positions.size(); ++i)
            replaceAt(positions[i] + qsizetype(i) * delta);
    }
    const qsizetype end = positions.back() + qsizetype(positions.size() - 1) * delta + text.size();
    m_history.end();
    m_anchor = m_caret = end;
    Q_EMIT stepApplied();
    textChanged(Edit::User);
    return true;
}

bool Document::replaceRanges(const std::vector<Replacement> &replacements)
{
    waitForLoad();
    if (m_readOnly || replacements.empty())
        return false;
    qint64 grownBy = 0;
    qint64 removedUnits = 0;
    for (const Replacement &replacement : replacements) {
        grownBy += replacement.text.size() - replacement.count;
        removedUnits += replacement.count;
    }
    // The history keeps the units that go; the texts that come it shares with the caller.
    return withinMemory(grownBy, removedUnits * qint64(sizeof(char16_t)),
        [&] { return replaceRangesNow(replacements); });
}

bool Document::replaceRangesNow(const std::vector<Replacement> &replacements)
{
    const EditHistory::Selection before {m_anchor, m_caret};
    // From the last to the first, so that each earlier place is still where it was found; the
    // history keeps the few units of each place, not the text between them.
    m_history.begin();
    for (auto at = replacements.rbegin(); at != replacements.rend(); ++at) {
        Q_ASSERT(at == replacements.rbegin() || at->position + at->count <= (at - 1)->position);
        const QString removed = m_store.mid(at->position, at->count);
        m_history.record({at->position, removed, at->text, marksIn(at->position, at->count), {}},
            before, EditHistory::Kind::Other);
        replaceInStore(at->position, at->count, at->text, at->text.size() > 1 ? LongLineLimit : 0,
            removed, Change::Source::History);
    }
    m_history.end();
    qsizetype shift = 0;
    for (const Replacement &replacement : replacements)
        shift += replacement.text.size() - replacement.count;
    const Replacement &last = replacements.back();
    m_anchor = m_caret = last.position + last.text.size() + shift - (last.text.size() - last.count);
    emit stepApplied();
    textChanged(Edit::User);
    return true;
}

bool Document::replaceAllKeepingMarks(const QString &text, std::vector<TextMark> marks,
    const std::optional<EditHistory::FormatChange> &format)
{
    waitForLoad();
    // The history keeps the text that goes; the one that comes it shares with the caller.
    return withinMemory(
        text.size() - m_store.length(), m_store.length() * qint64(sizeof(char16_t)), [&] {
            replaceAllKeepingMarksNow(text, std::move(marks), format);
            return true;
        });
}

void Document::replaceAllKeepingMarksNow(const QString &text, std::vector<TextMark> marks,
    const std::optional<EditHistory::FormatChange> &format)
{
    const EditHistory::Selection before {m_anchor, m_caret};
    const qsizetype count = m_store.length();
    const QString removed = m_store.mid(0, count);
    std::vector<TextMark> removedMarks = marksIn(0, count);
    m_store.makeRoom(text.size() - count);
    m_history.record(
        {0, removed, text, std::move(removedMarks), marks}, before, EditHistory::Kind::Other);
    if (format)
        m_history.setLastStepFormat(*format);
    replaceInStore(0, count, text, LongLineLimit, removed, Change::Source::Code);
    m_store.setMarks(std::move(marks));
    textChanged(Edit::Code);
}

void Document::replaceKeepingMarks(
    qsizetype position, qsizetype count, const QString &text, std::vector<TextMark> marks)
{
    waitForLoad();
    const EditHistory::Selection before {m_anchor, m_caret};
    const QString removed = m_store.mid(position, count);
    m_history.record({position, removed, text, marksIn(position, count), marks}, before,
        EditHistory::Kind::Other);
    replaceInStore(position, count, text, LongLineLimit, removed, Change::Source::Code);
    m_store.addMarks(position, marks);
    textChanged(Edit::Code);
}

void Document::overwriteRunsKeepingMarks(const std::vector<Run> &runs)
{
    waitForLoad();
    if (runs.empty())
        return;
    const EditHistory::Selection before {m_anchor, m_caret};
    // One step of the runs; units of the same length move nothing, so each stays where it was
    // found, for undo and redo in either order.
    m_history.begin();
    for (const Run &run : runs) {
        const qsizetype length = run.text.size();
        const QString removed = m_store.mid(run.position, length);
        m_history.record(
            {run.position, removed, run.text, marksIn(run.position, length), run.marks}, before,
            EditHistory::Kind::Other);
        replaceInStore(
            run.position, length, run.text, LongLineLimit, removed, Change::Source::History);
        m_store.addMarks(run.position, run.marks);
    }
    m_history.end();
    m_anchor = m_caret = runs.back().position + runs.back().text.size();
    emit stepApplied();
    textChanged(Edit::Code);
}

// The marks of the units an edit replaces, by their index in the replaced text.
std::vector<TextMark> Document::marksIn(qsizetype position, qsizetype count) const
{
    std::vector<TextMark> marks = m_store.marksIn(position, count);
    for (TextMark &mark : marks)
        mark.position -= position;
    return marks;
}

// ---- undo ----

void Document::applyStep(const EditHistory::Step &step, bool forward)
{
    // The history records what the store did; the replacements go back without being recorded.
    auto apply = [&](const EditHistory::Replacement &r) {
        const QString &gone = forward ? r.removed : r.inserted;
        const QString &comes = forward ? r.inserted : r.removed;
        replaceInStore(r.position, gone.size(), comes, comes.size() > 1 ? LongLineLimit : 0, gone,
            Change::Source::History);
        m_store.addMarks(r.position, forward ? r.insertedMarks : r.removedMarks);
        m_anchor = m_caret = r.position + comes.size();
    };
    if (const EditHistory::Overwrite &overwrite = step.overwrite; !overwrite.positions.empty()) {
        const QString &comes = forward ? overwrite.inserted : overwrite.removed;
        overwriteInStore(overwrite.positions, comes);
        if (!forward)
            m_store.addMarks(0, overwrite.removedMarks);
        m_anchor = m_caret = overwrite.positions.back() + comes.size();
    }
    if (forward) {
        for (const auto &r : step.replacements)
            apply(r);
    } else {
        for (auto r = step.replacements.rbegin(); r != step.replacements.rend(); ++r)
            apply(*r);
        m_anchor = step.before.anchor;
        m_caret = step.before.caret;
    }
    if (step.format) {
        const EditHistory::FormatChange &format = *step.format;
        const std::optional<LineBreak> finalBreak
            = forward ? format.finalAfter : format.finalBefore;
        if (finalBreak != m_file.finalBreak)
            m_file.finalBreakMarks.clear();
        m_file.finalBreak = finalBreak;
        setDocumentBreak(forward ? format.documentAfter : format.documentBefore);
    }
    Q_EMIT stepApplied();
    textChanged(Edit::User);
}

bool Document::undo()
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return applyStepWithinMemory(false);
}

bool Document::redo()
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return applyStepWithinMemory(true);
}

// The step's texts are the history's own, so only the store may have to grow: it does so first,
// and a step that cannot have its room goes back into the history untouched.
bool Document::applyStepWithinMemory(bool forward)
{
    const EditHistory::Step *step = forward ? m_history.redo() : m_history.undo();
    if (!step)
        return false;
    qint64 grownBy = 0; // what the replacements that grow the text add, in any order
    for (const EditHistory::Replacement &r : step->replacements) {
        const qint64 delta
            = forward ? r.inserted.size() - r.removed.size() : r.removed.size() - r.inserted.size();
        grownBy += qMax<qint64>(delta, 0);
    }
    const auto putBack = [&] { forward ? m_history.undo() : m_history.redo(); };
    if (!editFits(grownBy, 0)) {
        putBack();
        return false;
    }
    try {
        m_store.makeRoom(qsizetype(grownBy));
    } catch (const std::bad_alloc &) {
        putBack();
        emit memoryRefused();
        return false;
    }
    applyStep(*step, forward);
    return true;
}

// ---- loading ----

void Document::beginLoading(std::function<void()> finishNow)
{
    if (!m_loading)
        m_readOnlyBeforeLoading = m_readOnly;
    m_loading = true;
    m_finishLoading = std::move(finishNow);
    applyReadOnly(true);
}

void Document::restartLoading()
{
    m_history.clear();
    takeSnapshots();
    m_store.clear();
    m_anchor = m_caret = 0;
    Q_EMIT reset();
    Q_EMIT changed();
}

void Document::endLoading()
{
    if (!m_loading)
        return;
    if (const std::function<void()> wait = std::exchange(m_loadRoomReturned, nullptr))
        wait();
    m_loading = false;
    m_finishLoading = nullptr;
    applyReadOnly(m_readOnlyBeforeLoading);
    m_gapToCaret.start(0, this);
    Q_EMIT loadingEnded();
}

// Reading or changing the whole text while a load runs: the rest comes in first. The document is
// taken for the rest of the load meanwhile, so nothing waits for it twice.
void Document::waitForLoad() const
{
    if (!m_loading || !m_finishLoading)
        return;
    // Taken out before the call, since finish() may reach code that waits again and would
    // otherwise recurse. The local copy also keeps the function alive while endLoading() clears
    // the member from inside it.
    const std::function<void()> finish = std::exchange(m_finishLoading, nullptr);
    finish();
}

void Document::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_gapToCaret.timerId()) {
        // Steps of 8 MB take about a millisecond each.
        if (m_loading || m_store.moveGapToward(m_caret, 4 * 1024 * 1024))
            m_gapToCaret.stop();
        return;
    }
    QObject::timerEvent(event);
}
