#include "editor/Document.h"

#include "text/LineBreaks.h"

#include <QTextBoundaryFinder>
#include <QTimerEvent>

#include <algorithm>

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
    const qsizetype from
        = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? position - start
        : finder.toPreviousBoundary();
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
    m_history.record({position, removed, inserted, marksIn(position, count)}, before, kind);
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

QString Document::withDocumentBreaks(QStringView text) const
{
    const QStringView documentBreak = lineBreakText(m_documentBreak);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\r' || ch == u'\n' || ch == QChar::LineSeparator
            || ch == QChar::ParagraphSeparator) {
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            result += documentBreak;
        } else {
            result += ch;
        }
    }
    return result;
}

void Document::setDocumentBreak(LineBreak kind)
{
    if (kind != LineBreak::None)
        m_documentBreak = kind;
}

void Document::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    Q_EMIT readOnlyChanged(readOnly);
}

// ---- the user's edits ----

bool Document::pasteFromUser(const QString &text)
{
    waitForLoad();
    if (m_readOnly || (text.isEmpty() && selLength() == 0))
        return false;
    return replaceSelection(withDocumentBreaks(text), Edit::User, EditHistory::Kind::Other);
}

bool Document::typeText(QStringView text)
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return replaceSelection(text, Edit::User, EditHistory::Kind::Typing);
}

bool Document::insertBreak()
{
    waitForLoad();
    if (m_readOnly)
        return false;
    return replaceSelection(lineBreakText(m_documentBreak), Edit::User, EditHistory::Kind::Other);
}

bool Document::removeSelection(EditHistory::Kind kind)
{
    waitForLoad();
    if (m_readOnly || selLength() == 0)
        return false;
    return replaceSelection({}, Edit::User, kind);
}

bool Document::removeByKey(bool forward, bool word)
{
    waitForLoad();
    if (m_readOnly)
        return false;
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
    if (replacementLength > 0) {
        const qsizetype from = qBound(qsizetype(0), m_caret + replacementStart, m_store.length());
        const qsizetype to = qBound(from, from + replacementLength, m_store.length());
        setSelection(snapped(from, Snap::Backward), snapped(to, Snap::Forward));
    }
    return replaceSelection(withDocumentBreaks(text), Edit::User, EditHistory::Kind::Typing);
}

bool Document::replaceByUser(qsizetype position, qsizetype count, QString text)
{
    waitForLoad();
    if (m_readOnly || (count == 0 && text.isEmpty()))
        return false;
    const EditHistory::Selection before {m_anchor, m_caret};
    const QString removed = m_store.mid(position, count);
    // The history shares the text with the caller's string: no copy of it is made.
    m_history.record(
        {position, removed, text, marksIn(position, count)}, before, EditHistory::Kind::Other);
    replaceInStore(
        position, count, text, text.size() > 1 ? LongLineLimit : 0, removed, Change::Source::User);
    textChanged(Edit::User);
    return true;
}

bool Document::replaceEach(
    const std::vector<qsizetype> &positions, const QString &key, const QString &text)
{
    waitForLoad();
    if (m_readOnly || positions.empty() || (key.isEmpty() && text.isEmpty()))
        return false;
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
            {position, key, text, marksIn(position, count)}, before, EditHistory::Kind::Other);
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

void Document::replaceAllKeepingMarks(const QString &text, std::vector<TextMark> marks,
    const std::optional<EditHistory::FormatChange> &format)
{
    waitForLoad();
    const EditHistory::Selection before {m_anchor, m_caret};
    const qsizetype count = m_store.length();
    const QString removed = m_store.mid(0, count);
    m_history.record(
        {0, removed, text, marksIn(0, count), marks}, before, EditHistory::Kind::Other);
    if (format)
        m_history.setLastStepFormat(*format);
    replaceInStore(0, count, text, LongLineLimit, removed, Change::Source::Code);
    m_store.setMarks(std::move(marks));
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
    const EditHistory::Step *step = m_history.undo();
    if (step)
        applyStep(*step, false);
    return step;
}

bool Document::redo()
{
    waitForLoad();
    if (m_readOnly)
        return false;
    const EditHistory::Step *step = m_history.redo();
    if (step)
        applyStep(*step, true);
    return step;
}

// ---- loading ----

void Document::beginLoading(std::function<void()> finishNow)
{
    if (!m_loading)
        m_readOnlyBeforeLoading = m_readOnly;
    m_loading = true;
    m_finishLoading = std::move(finishNow);
    setReadOnly(true);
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
    setReadOnly(m_readOnlyBeforeLoading);
    m_gapToCaret.start(0, this);
    Q_EMIT loadingEnded();
}

// Reading or changing the whole text while a load runs: the rest comes in first. The document is
// taken for the rest of the load meanwhile, so nothing waits for it twice.
void Document::waitForLoad() const
{
    if (!m_loading || !m_finishLoading)
        return;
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
