/*
 * Turns keys, input-method events, mouse actions, drops and menu choices into caret moves and
 * edits. A key is tried as a movement, then as select all or copy, and only then, if the box is
 * not read-only, as an edit. Edits end in replace() or replaceSelection() with Edit::User, which
 * records them for undo and emits the signals. Mouse gestures share m_mayDrag and m_selecting: a
 * press sets at most one of them, moves act on it and the release clears both. Actions that need
 * the whole text wait for a running load before they test m_readOnly.
 */
#include "host/TextBox.h"

#include "text/Encoding.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <memory>

// The user's input: keys, the input method, the mouse, the clipboard, drags and the context menu.

namespace {

QList<QUrl> droppedFiles(const QMimeData *data)
{
    QList<QUrl> files;
    // Null data gives an empty list. Callers take a list that is not empty as a file drop, so web
    // addresses alone are still handled as text.
    if (data && data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                files.append(url);
        }
    }
    return files;
}

// The X11 selection of a box: its text is read when another program asks for it, not at every
// step of a selection that Shift and the arrows grow through a large document.
class SelectionOfBox : public QMimeData
{
public:
    explicit SelectionOfBox(const TextBox *box)
        : m_box(box)
    { }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        // The clipboard owns this object and may keep it longer than the box lives; the QPointer
        // is then null and no data is given. Otherwise the answer is the selection at the time of
        // asking, not when the object was made.
        if (!m_box || !hasFormat(type))
            return {};
        return withoutLoneSurrogates(m_box->selText());
    }

private:
    QPointer<const TextBox> m_box;
};

// Whether a key's text is typed with these modifiers held. Alt with a letter is a menu's access
// key or nothing, never the letter. AltGr is no Alt on X11 (a modifier of its own), so what it
// makes is typed; Windows reports it as Ctrl+Alt.
bool modifiersLeaveText(Qt::KeyboardModifiers modifiers)
{
    // Shift and the keypad flag are left out of the test, so capitals and keypad digits count as
    // typed.
    const Qt::KeyboardModifiers held
        = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
#ifdef Q_OS_WIN
    if (held == (Qt::ControlModifier | Qt::AltModifier))
        return true;
#endif
    return held == Qt::NoModifier;
}

} // namespace

// ---- moving ----

qsizetype TextBox::characterBoundary(qsizetype position, bool forward) const
{
    // Within a row by grapheme; across a break or a cut to the next row.
    const qsizetype row = m_store.rowAt(position);
    const qsizetype start = m_store.rowStart(row);
    const qsizetype end = start + m_store.rowLength(row);
    // A break is crossed as a whole: in "ab\r\nc", forward from 2 gives 4, and backward from 4
    // gives 2. At the end of the last row the position stays.
    if (forward && position >= end)
        return row + 1 < m_store.rowCount() ? m_store.rowStart(row + 1) : position;
    if (!forward && position <= start) {
        if (row == 0)
            return position;
        return m_store.rowStart(row - 1) + m_store.rowLength(row - 1);
    }
    const QString text = m_store.rowText(row);
    // The finder counts from the start of the row, hence the conversions by start. An "e" followed
    // by a combining accent is one step of two units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - start);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder answers -1 when there is no further boundary; the position is then returned
    // unchanged.
    return next < 0 ? position : start + next;
}

qsizetype TextBox::wordBoundary(qsizetype position, bool forward) const
{
    qsizetype row = m_store.rowAt(position);
    qsizetype start = m_store.rowStart(row);
    qsizetype length = m_store.rowLength(row);
    // Forward from the end of a row only crosses to the next row; the search does not go on to a
    // word there.
    if (forward && position >= start + length)
        return characterBoundary(position, true);
    if (!forward && position <= start) {
        position = characterBoundary(position, false);
        if (position == start)
            return position;
        // Backward, the search does go on in the row above. In "one two\r\nx", position 9 first
        // becomes 7, the end of row 0, and the loop then finds the word at 4.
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
        // In "one two", forward from 0 meets the boundary at 3, passes it because a space follows,
        // and stops at 4. The test for the row's end comes first, so text[at] is not read past the
        // end.
        const bool atWordStart
            = forward ? (at >= length || !text[at].isSpace()) : (at == 0 || !text[at].isSpace());
        if (atWordStart && at != position - start)
            return start + at;
    }
}

qsizetype TextBox::rowMove(qsizetype position, qsizetype rows)
{
    const qsizetype row = m_store.rowAt(position);
    // The wanted place is an x on screen, not a count of characters. Adding rowX() here and
    // subtracting the target's below keeps it right when alignment starts the rows at different
    // places.
    if (m_wantedX < 0)
        m_wantedX = m_rows.cursorToX(row, position - m_store.rowStart(row)) + rowX(row);
    const qsizetype target = qBound(qsizetype(0), row + rows, m_store.rowCount() - 1);
    // No row is left in that direction: Up on the first row goes to its start, Down on the last
    // row to its end.
    if (target == row)
        return rows < 0 ? m_store.rowStart(row) : m_store.rowStart(row) + m_store.rowLength(row);
    return inRow(target, m_rows.xToCursor(target, m_wantedX - rowX(target)));
}

// The movement keys, with and without Shift. Returns whether the key was one.
bool TextBox::moveByKey(QKeyEvent *event)
{
    // One movement with its plain and its selecting key. to() computes the target from the caret,
    // and keepsColumn marks vertical moves, which hold m_wantedX from one key press to the next.
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        std::function<qsizetype(qsizetype)> to;
        bool keepsColumn;
    };
    // Home and End go to the ends of the line, whatever rows a long line is shown in.
    const auto lineStartOf = [this](qsizetype p) { return lineStart(p); };
    const auto lineEndOf = [this](qsizetype p) { return lineEnd(p); };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
            [this](qsizetype p) { return characterBoundary(p, true); }, false},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
            [this](qsizetype p) { return characterBoundary(p, false); }, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
            [this](qsizetype p) { return wordBoundary(p, true); }, false},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
            [this](qsizetype p) { return wordBoundary(p, false); }, false},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine,
            [this](qsizetype p) { return rowMove(p, 1); }, true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
            [this](qsizetype p) { return rowMove(p, -1); }, true},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage,
            [this](qsizetype p) {
                // The view and the caret move by the same number of rows, so the caret keeps its
                // height on screen except near the ends of the text.
                verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleRows());
                return rowMove(p, visibleRows());
            },
            true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
            [this](qsizetype p) {
                // Scrolls before the caret moves, as for the next page, with both counts negative.
                verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleRows());
                return rowMove(p, -visibleRows());
            },
            true},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, lineStartOf, false},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, lineEndOf, false},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, lineStartOf, false},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, lineEndOf, false},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
            [](qsizetype) { return qsizetype(0); }, false},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
            [this](qsizetype) { return m_store.length(); }, false},
    };
    for (const Move &move : moves) {
        const bool selecting = event->matches(move.select);
        if (!selecting && !event->matches(move.move))
            continue;
        qsizetype from = m_caret;
        // With 3 to 8 selected, Right puts the caret at 8 and Left at 3, without a further step.
        if (!selecting && selLength() > 0 && !move.keepsColumn
            && (move.move == QKeySequence::MoveToNextChar
                || move.move == QKeySequence::MoveToPreviousChar)) {
            // An arrow on a selection goes to its edge, as text boxes do.
            const qsizetype edge
                = move.move == QKeySequence::MoveToNextChar ? selStart() + selLength() : selStart();
            setSelection(edge, edge);
        } else {
            // A column already held outlives the move; if none was held, the one that rowMove()
            // has just taken is kept. So a caret that passes through a short row returns to its
            // old x in the next long one.
            const qreal wanted = m_wantedX;
            const qsizetype to = move.to(from);
            // A selecting key leaves the anchor and moves only the caret; a plain key moves both
            // and so drops the selection.
            setSelection(selecting ? m_anchor : to, to);
            if (move.keepsColumn)
                m_wantedX = wanted < 0 ? m_wantedX : wanted;
        }
        if (!move.keepsColumn)
            m_wantedX = -1;
        ensureCaretVisible();
        updateSelectionClipboard();
        return true;
    }
    return false;
}

// ---- editing by key ----

void TextBox::removeByKey(bool forward, bool word)
{
    if (selLength() > 0) {
        replaceSelection({}, Edit::User, EditHistory::Kind::Other); // an undo step of its own
        return;
    }
    qsizetype other;
    if (word) {
        // The range between the caret and this boundary is removed at the end of the function,
        // whichever of the two comes first.
        other = wordBoundary(m_caret, forward);
    } else if (!forward) {
        // Backspace takes one character back, a whole break, or the character before a cut.
        const qsizetype row = m_store.rowAt(m_caret);
        // At the start of a row, the end of the row above is where its break begins. In "ab\r\nc"
        // with the caret at 4, other is 2 and both units of the break go. After a cut there is
        // nothing between the rows, so the code goes on to remove a character.
        if (m_caret == m_store.rowStart(row) && row > 0) {
            other = m_store.rowStart(row - 1) + m_store.rowLength(row - 1);
            if (!m_store.isCutAfter(row - 1)) {
                replace(other, m_caret - other, {}, Edit::User, EditHistory::Kind::Deleting);
                return;
            }
        } else {
            other = m_caret;
        }
        if (other == 0)
            return;
        // Backspace takes one code point, not a whole grapheme: after "e" and a combining accent
        // only the accent goes, while Delete in front of them takes both.
        qsizetype from = other - 1;
        // The halves of a surrogate pair go together, or an unpaired unit would stay in the text.
        if (from > 0 && QChar(m_store.at(from)).isLowSurrogate()
            && QChar(m_store.at(from - 1)).isHighSurrogate())
            --from;
        replace(from, other - from, {}, Edit::User, EditHistory::Kind::Deleting);
        return;
    } else {
        other = characterBoundary(m_caret, true);
        // After a cut, the character beyond it.
        const qsizetype row = m_store.rowAt(m_caret);
        if (m_store.isCutAfter(row) && m_caret == m_store.rowStart(row) + m_store.rowLength(row))
            other = characterBoundary(other, true);
    }
    const qsizetype from = qMin(m_caret, other);
    const qsizetype to = qMax(m_caret, other);
    // At the end of the text there is no further boundary and the range is empty, so no edit is
    // made.
    if (to > from)
        replace(from, to - from, {}, Edit::User, EditHistory::Kind::Deleting);
}

// The keys that change the text. Returns whether the key was one.
bool TextBox::editByKey(QKeyEvent *event)
{
    // The caller has already checked that the box is not read-only. Commands are matched before
    // event->text() is looked at, because keys held with Ctrl can carry text too.
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)
        || event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(lineBreakText(m_documentBreak), Edit::User, EditHistory::Kind::Other);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        removeByKey(false, true);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        removeByKey(true, true);
    } else if (event->matches(QKeySequence::Delete)) {
        removeByKey(true, false);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        removeByKey(false, false);
    } else {
        QString typed = event->text();
        // Tab is named on its own because isPrint() is false for control characters. Other control
        // characters, such as that of Escape, are refused here and the key goes on to the parent.
        const bool printable = !typed.isEmpty()
            && (typed == u"\t"
                || std::all_of(typed.begin(), typed.end(), [](QChar ch) { return ch.isPrint(); }))
            && modifiersLeaveText(event->modifiers());
        if (!printable)
            return false;
        replaceSelection(typed, Edit::User, EditHistory::Kind::Typing);
    }
    ensureCaretVisible();
    return true;
}

bool TextBox::event(QEvent *event)
{
    // Tab types a tab: the box keeps it from moving the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt send the key to this box as a key press instead of
            // triggering a window action with the same shortcut.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    // Slots run while text and caret are still as they were before the key. The box goes on to
    // handle the key whatever they do with the event.
    emit keyDown(event);
    // A key that types or edits waits for a running load; moving and scrolling do not.
    if (m_loading
        && (!event->text().isEmpty() || event->matches(QKeySequence::Delete)
            || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)))
        waitForLoad();
    // The event counts as handled unless the end of the function is reached, where ignore() passes
    // it on to the parent.
    event->accept();
    if (moveByKey(event))
        return;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    // m_readOnly is read after the wait above, which may have ended a load and given the box back
    // its earlier state. Moving, selecting and copying come before this test, so they also work in
    // a read-only box.
    if (!m_readOnly && editByKey(event))
        return;
    event->ignore();
}

// ---- the input method ----

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    // A mere change of the composition does not touch the text and so does not wait for a load.
    // While one runs the box is read-only, and the event is ignored below.
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (commits)
        waitForLoad();
    if (m_readOnly) {
        event->ignore();
        return;
    }
    if (commits) {
        if (event->replacementLength() > 0) {
            // The start counts from the caret: with the caret at 10, start -3 and length 3 replace
            // 7 to 10. Both ends are held within the text, then moved outwards so that no CR LF is
            // split.
            const qsizetype from
                = qBound(qsizetype(0), m_caret + event->replacementStart(), m_store.length());
            const qsizetype to = qBound(from, from + event->replacementLength(), m_store.length());
            setSelection(snapped(from, Snap::Backward), snapped(to, Snap::Forward));
        }
        // Also right for an empty commit with a replacement length: the selected range is simply
        // removed.
        replaceSelection(
            withDocumentBreaks(event->commitString()), Edit::User, EditHistory::Kind::Typing);
    }
    m_preedit = event->preeditString();
    QList<QTextLayout::FormatRange> formats;
    // Without a cursor attribute, the caret stands at the end of the composition.
    int cursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format
                = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                formats.append({attribute.start, attribute.length, format});
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            cursor = attribute.start;
        }
    }
    // A composition takes the place of the selection, as typing would. After a commit the
    // selection is already empty and nothing happens here.
    if (!m_preedit.isEmpty() && selLength() > 0)
        replaceSelection({}, Edit::User, EditHistory::Kind::Deleting);
    // Looked up only now, since the edits above may have moved the caret to another row. An empty
    // composition is passed on too, which takes the previous one off the screen.
    const qsizetype row = m_store.rowAt(m_caret);
    m_rows.setPreedit(row, m_caret - m_store.rowStart(row), m_preedit, formats, cursor);
    ensureCaretVisible();
    viewport()->update();
    event->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // To the input method, the surrounding text is the caret's row alone. Cursor and anchor
    // positions are therefore given as offsets in that row, while the absolute position counts
    // from the start of the text.
    const qsizetype row = m_store.rowAt(m_caret);
    const qsizetype start = m_store.rowStart(row);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        // cursorRect() is in the viewport's coordinates; the input method expects those of the
        // widget, which differ by the frame.
        return QRectF(cursorRect()).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_caret - start);
    case Qt::ImAnchorPosition:
        // An anchor outside the row is moved to its nearer end: for a row from 100 to 150, an
        // anchor at 40 gives 0.
        return int(qBound(start, m_anchor, start + m_store.rowLength(row)) - start);
    case Qt::ImSurroundingText:
        return m_store.rowText(row);
    case Qt::ImCurrentSelection:
        return selText();
    case Qt::ImAbsolutePosition:
        return m_caret;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- the clipboard ----

QMimeData *TextBox::mimeDataOfSelection() const
{
    // The caller hands the object to the clipboard or to a drag, which then owns it.
    auto *data = new QMimeData;
    data->setText(withoutLoneSurrogates(selText()));
    return data;
}

void TextBox::copy() const
{
    waitForLoad();
    // Without a selection, the clipboard keeps what it holds.
    if (selLength() > 0)
        QGuiApplication::clipboard()->setMimeData(mimeDataOfSelection());
}

void TextBox::cut()
{
    waitForLoad();
    if (m_readOnly || selLength() == 0)
        return;
    // Must come before the removal, which leaves nothing selected to copy.
    copy();
    replaceSelection({}, Edit::User, EditHistory::Kind::Other);
    ensureCaretVisible();
}

void TextBox::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText())
        pasteFromUser(data->text());
}

void TextBox::selectAll()
{
    waitForLoad(); // all of the text, not what has come so far
    // The caret goes to the end of the text, but the view does not scroll there.
    setSelection(0, m_store.length());
    updateSelectionClipboard();
}

// X11 keeps the last selection of any program for a middle-click paste.
void TextBox::updateSelectionClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the one another program may have offered. On platforms without
    // such a selection this does nothing.
    if (clipboard->supportsSelection() && selLength() > 0)
        clipboard->setMimeData(new SelectionOfBox(this), QClipboard::Selection);
}

// ---- the mouse ----

void TextBox::selectWordAt(qsizetype position)
{
    const qsizetype row = m_store.rowAt(position);
    const qsizetype start = m_store.rowStart(row);
    const QString text = m_store.rowText(row);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    // A click just before a word's first letter already stands at its start; stepping back would
    // take what precedes it. In "one two", position 4 stays 4, while position 5 steps back to 4.
    qsizetype from
        = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? position - start
        : finder.toPreviousBoundary();
    // The search backwards moved the finder, so it is put back before looking for the end.
    finder.setPosition(position - start);
    qsizetype to = finder.toNextBoundary();
    setSelection(start + qMax(qsizetype(0), from), start + (to < 0 ? text.size() : to));
}

void TextBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_readOnly && clipboard->supportsSelection()) {
            // Read before the caret is placed: when the selection is this box's own, its text is
            // fetched from the box on request, and setSelection() below would leave it empty.
            const QString text = clipboard->text(QClipboard::Selection);
            const qsizetype at = positionAt(event->position());
            setSelection(at, at);
            if (!text.isEmpty())
                pasteFromUser(text);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = positionAt(event->position());
    // A third click soon after a double click selects the line.
    if (m_sinceDoubleClick.isValid()
        && m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (event->position().toPoint() - m_pressPoint).manhattanLength()
            < QApplication::startDragDistance()) {
        // Stopping the clock makes a fourth click an ordinary press.
        m_sinceDoubleClick.invalidate();
        // The line is taken across the cuts of a long line and without its break.
        setSelection(lineStart(at), lineEnd(at));
        updateSelectionClipboard();
        m_mayDrag = m_selecting = false;
        return;
    }
    m_pressPoint = event->position().toPoint();
    // A press strictly inside the selection may begin a drag, so the selection is left as it is
    // until a move or the release decides. With 3 to 8 selected, positions 4 to 7 count as inside.
    m_mayDrag = selLength() > 0 && at > selStart() && at < selStart() + selLength()
        && !(event->modifiers() & Qt::ShiftModifier);
    if (m_mayDrag)
        return;
    m_selecting = true;
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_wantedX = -1;
}

void TextBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selectWordAt(positionAt(event->position()));
    // Starts the time in which mousePressEvent() takes another click near m_pressPoint for the
    // third.
    m_sinceDoubleClick.start();
    m_pressPoint = event->position().toPoint();
    m_selecting = true;
    updateSelectionClipboard();
}

void TextBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (m_mayDrag) {
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before exec(), which runs until the drop is over and handles events meanwhile.
        m_mayDrag = false;
        auto *drag = new QDrag(this);
        drag->setMimeData(mimeDataOfSelection());
        const Qt::DropAction action = drag->exec(
            m_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move to another program takes the text out of ours.
        if (action == Qt::MoveAction && drag->target() != viewport() && !m_readOnly)
            replaceSelection({}, Edit::User, EditHistory::Kind::Other);
        return;
    }
    if (!m_selecting)
        return;
    m_lastMousePoint = point;
    // A mouse held still outside the viewport sends no moves, so a timer keeps the scrolling
    // alive. It is not restarted while active, or frequent moves would keep putting off its next
    // tick.
    if (viewport()->rect().contains(point))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    const qsizetype at = positionAt(event->position());
    setSelection(m_anchor, at);
    ensureCaretVisible();
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_autoScroll.stop();
    // The press inside the selection did not become a drag, so it was a click, and the caret goes
    // there now.
    if (m_mayDrag && event->button() == Qt::LeftButton) {
        const qsizetype at = positionAt(event->position());
        setSelection(at, at);
    }
    m_mayDrag = false;
    // The X11 selection is offered once, when the gesture ends, not at every move.
    if (m_selecting)
        updateSelectionClipboard();
    m_selecting = false;
}

// ---- the context menu ----

QMenu *TextBox::createStandardContextMenu(const QPoint &)
{
    // The box is the parent, but a caller that is done with the menu should delete it, as
    // contextMenuEvent() does; otherwise it lives as long as the box.
    auto *menu = new QMenu(this);
    const auto add = [&](const char *caption, const char *name, QKeySequence::StandardKey key,
                         bool enabled, auto &&handler) {
        // This is the context of Qt's own text controls, so the captions appear in the user's
        // language where Qt's translations are loaded.
        QString text = QCoreApplication::translate("QWidgetTextControl", caption);
        const QKeySequence shortcut(key);
        // Qt shows the text after a tab in the shortcut column. The action itself gets no
        // shortcut, so it cannot compete with the keys the box handles. UnknownKey gives an empty
        // sequence and no such text.
        if (!shortcut.isEmpty())
            text += u'\t' + shortcut.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(text, this, handler);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
    };
    const bool selection = selLength() > 0;
    add("&Undo", "edit-undo", QKeySequence::Undo, !m_readOnly && isUndoAvailable(),
        [this] { undo(); });
    add("&Redo", "edit-redo", QKeySequence::Redo, !m_readOnly && isRedoAvailable(),
        [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", "edit-cut", QKeySequence::Cut, !m_readOnly && selection, [this] { cut(); });
    add("&Copy", "edit-copy", QKeySequence::Copy, selection, [this] { copy(); });
    add("&Paste", "edit-paste", QKeySequence::Paste,
        !m_readOnly && QGuiApplication::clipboard()->mimeData()
            && QGuiApplication::clipboard()->mimeData()->hasText(),
        [this] { paste(); });
    add("Delete", "edit-delete", QKeySequence::UnknownKey, !m_readOnly && selection,
        [this] { replaceSelection({}, Edit::User, EditHistory::Kind::Other); });
    menu->addSeparator();
    // Enabled during a load even while nothing has come yet, because selectAll() waits for the
    // rest.
    add("Select All", "select-all", QKeySequence::SelectAll, m_loading || m_store.length() > 0,
        [this] { selectAll(); });
    return menu;
}

void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->exec(event->globalPos());
}

// ---- dragging and dropping ----

void TextBox::dragEnterEvent(QDragEnterEvent *event)
{
    // Files are taken even by a read-only box, since they are only reported through
    // filesDropped().
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else if (!m_readOnly && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (m_readOnly || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Where the text would go in, for the view to draw; -1 means no drop is pending.
    m_dropCaret = positionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TextBox::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void TextBox::insertMimeData(const QMimeData *data, qsizetype at, bool moveSelection)
{
    const QString text = withDocumentBreaks(data->text());
    if (!moveSelection) {
        setSelection(at, at);
        replaceSelection(text, Edit::User, EditHistory::Kind::Other);
        return;
    }
    // A selection dragged within the box moves as one undo step.
    const qsizetype start = selStart();
    const qsizetype length = selLength();
    // Dropping the selection on itself or on either of its edges would change nothing, so no undo
    // step is made.
    if (at >= start && at <= start + length)
        return;
    // Both replacements between begin() and end() form one step; change() and userEdit() are still
    // sent for each of them.
    m_history.begin();
    replace(start, length, {}, Edit::User);
    // The place was measured before the removal. In "abcdef" with "bc" dragged to 5, the removal
    // leaves "adef" and the insertion goes to 5 - 2 = 3, giving "adebcf". A place before the
    // selection does not shift.
    replace(at > start ? at - length : at, 0, text, Edit::User);
    m_history.end();
}

void TextBox::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    viewport()->update();
    const QList<QUrl> files = droppedFiles(event->mimeData());
    if (!files.isEmpty()) {
        event->acceptProposedAction();
        emit filesDropped(files);
        return;
    }
    if (m_readOnly || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    waitForLoad();
    const qsizetype at = positionAt(event->position());
    // Only text from this box is moved here. Text that another program moves in is inserted like a
    // copy, and the source removes its own.
    const bool moving = event->dropAction() == Qt::MoveAction
        && (event->source() == this || event->source() == viewport());
    if (moving) {
        event->setDropAction(Qt::CopyAction); // the move is ours: the drag must not delete again
        // acceptProposedAction() would set the action back to the proposed move, and
        // mouseMoveEvent() is told of a copy by the line above.
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    insertMimeData(event->mimeData(), at, moving);
    ensureCaretVisible();
}
