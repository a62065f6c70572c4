#include "ui/TextBox.h"

#include "text/Encoding.h"
#include "ui/ClipboardText.h"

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

#include <algorithm>
#include <memory>
#include <new>

// The user's input: keys, the input method, the mouse, the clipboard, drags and the context menu.

namespace {

QList<QUrl> droppedFiles(const QMimeData *data)
{
    QList<QUrl> files;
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

qsizetype TextBox::rowMove(qsizetype position, qsizetype rows)
{
    const ScreenRow from = screenRowOf(position);
    const qsizetype row = from.row;
    if (m_wantedX < 0)
        m_wantedX = m_rows.cursorToX(row, position - store().rowStart(row)) + lineX(from);
    const ScreenRow target = screenRowAfter(from, rows);
    if (target == from)
        return rows < 0 ? store().rowStart(row) : store().rowStart(row) + store().rowLength(row);
    return m_document->inRow(
        target.row, m_rows.xToCursor(target.row, m_wantedX - lineX(target), target.line));
}

// The movement keys, with and without Shift. Returns whether the key was one.
bool TextBox::moveByKey(QKeyEvent *event)
{
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        std::function<qsizetype(qsizetype)> to;
        bool keepsColumn;
    };
    // Home and End go to the ends of the line, whatever rows a long line is cut in; wrapped, to
    // the ends of the screen row (before the last character of one that goes on).
    const Document &document = *m_document;
    const auto lineStartOf = [this, &document](qsizetype p) {
        if (!wraps())
            return document.lineStart(p);
        const ScreenRow at = screenRowOf(p);
        return store().rowStart(at.row) + m_rows.lineStart(at.row, at.line);
    };
    const auto lineEndOf = [this, &document](qsizetype p) {
        if (!wraps())
            return document.lineEnd(p);
        const ScreenRow at = screenRowOf(p);
        return document.inRow(at.row, m_rows.xToCursor(at.row, 1e6, at.line));
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
            [&document](qsizetype p) { return document.characterBoundary(p, true); }, false},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
            [&document](qsizetype p) { return document.characterBoundary(p, false); }, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
            [&document](qsizetype p) { return document.wordBoundary(p, true); }, false},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
            [&document](qsizetype p) { return document.wordBoundary(p, false); }, false},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine,
            [this](qsizetype p) { return rowMove(p, 1); }, true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
            [this](qsizetype p) { return rowMove(p, -1); }, true},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage,
            [this](qsizetype p) {
                scrollTo(screenRowAfter(topRow(), visibleRows()));
                return rowMove(p, visibleRows());
            },
            true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
            [this](qsizetype p) {
                scrollTo(screenRowAfter(topRow(), -visibleRows()));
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
            [this](qsizetype) { return store().length(); }, false},
    };
    for (const Move &move : moves) {
        const bool selecting = event->matches(move.select);
        if (!selecting && !event->matches(move.move))
            continue;
        qsizetype from = caret();
        if (!selecting && selLength() > 0 && !move.keepsColumn
            && (move.move == QKeySequence::MoveToNextChar
                || move.move == QKeySequence::MoveToPreviousChar)) {
            // An arrow on a selection goes to its edge, as text boxes do.
            const qsizetype edge
                = move.move == QKeySequence::MoveToNextChar ? selStart() + selLength() : selStart();
            setSelection(edge, edge);
        } else {
            const qreal wanted = m_wantedX;
            const qsizetype to = move.to(from);
            setSelection(selecting ? anchor() : to, to);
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

// A document the user made read-only says no to an editing key with a beep, as a locked field does.
// A load's own hold is no refusal: the key waits for the rest of the text and then edits.
bool TextBox::refuseReadOnly() const
{
    if (!m_document->isReadOnly() || m_document->isLoading())
        return false;
    QApplication::beep();
    return true;
}

// The keys that change the text, and the document's command each one is. Returns whether the key
// was one.
bool TextBox::editByKey(QKeyEvent *event)
{
    struct Command
    {
        QKeySequence::StandardKey key;
        std::function<void(TextBox &)> run;
    };
    static const Command commands[] = {
        {QKeySequence::Undo, [](TextBox &box) { box.undo(); }},
        {QKeySequence::Redo, [](TextBox &box) { box.redo(); }},
        {QKeySequence::Cut, [](TextBox &box) { box.cut(); }},
        {QKeySequence::Paste, [](TextBox &box) { box.paste(); }},
        {QKeySequence::InsertParagraphSeparator,
            [](TextBox &box) { box.m_document->insertBreak(); }},
        {QKeySequence::InsertLineSeparator, [](TextBox &box) { box.m_document->insertBreak(); }},
        {QKeySequence::DeleteStartOfWord,
            [](TextBox &box) { box.m_document->removeByKey(false, true); }},
        {QKeySequence::DeleteEndOfWord,
            [](TextBox &box) { box.m_document->removeByKey(true, true); }},
        {QKeySequence::Delete, [](TextBox &box) { box.m_document->removeByKey(true, false); }},
    };
    const auto command = std::find_if(std::begin(commands), std::end(commands),
        [event](const Command &c) { return event->matches(c.key); });
    if (command != std::end(commands)) {
        if (!refuseReadOnly())
            command->run(*this);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (!refuseReadOnly())
            m_document->removeByKey(false, false);
    } else {
        QString typed = event->text();
        const bool printable = !typed.isEmpty()
            && (typed == u"\t"
                || std::all_of(typed.begin(), typed.end(), [](QChar ch) { return ch.isPrint(); }))
            && modifiersLeaveText(event->modifiers());
        if (!printable)
            return false;
        if (!refuseReadOnly())
            m_document->typeText(typed);
    }
    ensureCaretVisible();
    return true;
}

bool TextBox::event(QEvent *event)
{
    // The box's own editing keys are its own, before any shortcut of the window's menu that has
    // them too. Tab types a tab: the box keeps it from moving the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll)
            || key->matches(QKeySequence::Delete)) {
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
    Q_EMIT keyDown(event);
    // A key that types or edits waits for a running load; moving and scrolling do not.
    if (isLoading()
        && (!event->text().isEmpty() || event->matches(QKeySequence::Delete)
            || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)))
        m_document->waitForLoad();
    event->accept();
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && hasHighlights()) {
        setHighlightSearch({});
        return;
    }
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
    if (editByKey(event)) // a read-only document beeps at an editing key
        return;
    event->ignore();
}

// ---- the input method ----

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (commits)
        m_document->waitForLoad();
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (commits) {
        m_document->commitInput(
            event->commitString(), event->replacementStart(), event->replacementLength());
    }
    m_preedit = event->preeditString();
    QList<QTextLayout::FormatRange> formats;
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
    if (!m_preedit.isEmpty() && selLength() > 0)
        m_document->removeSelection(EditHistory::Kind::Deleting);
    const qsizetype row = store().rowAt(caret());
    m_rows.setPreedit(row, caret() - store().rowStart(row), m_preedit, formats, cursor);
    ensureCaretVisible();
    viewport()->update();
    event->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype row = store().rowAt(caret());
    const qsizetype start = store().rowStart(row);
    switch (query) {
    case Qt::ImEnabled:
        return !isReadOnly();
    case Qt::ImCursorRectangle:
        return QRectF(cursorRect()).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caret() - start);
    case Qt::ImAnchorPosition:
        return int(qBound(start, anchor(), start + store().rowLength(row)) - start);
    case Qt::ImSurroundingText:
        return store().rowText(row);
    case Qt::ImCurrentSelection:
        return selText();
    case Qt::ImAbsolutePosition:
        return caret();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- the clipboard ----

QMimeData *TextBox::mimeDataOfSelection() const
{
    auto *data = new QMimeData;
    data->setText(withoutLoneSurrogates(selText()));
    return data;
}

std::function<QString()> TextBox::selectionForClipboard() const
{
    return [snapshot = m_document->selectionSnapshot()] {
        return withoutLoneSurrogates(snapshot->text());
    };
}

void TextBox::copy() const
{
    m_document->waitForLoad();
    if (selLength() > 0)
        QGuiApplication::clipboard()->setMimeData(textOnDemand(selectionForClipboard()));
}

void TextBox::cut()
{
    m_document->waitForLoad();
    if (isReadOnly() || selLength() == 0)
        return;
    copy();
    m_document->removeSelection();
    ensureCaretVisible();
}

void TextBox::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    try {
        pasteFromUser(data->text());
    } catch (const std::bad_alloc &) {
        m_document->refuseForMemory(); // the clipboard's text itself did not fit
    }
}

void TextBox::selectAll()
{
    m_document->selectAll();
    updateSelectionClipboard();
}

// X11 keeps the last selection of any program for a middle-click paste.
void TextBox::updateSelectionClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && selLength() > 0)
        clipboard->setMimeData(new SelectionOfBox(this), QClipboard::Selection);
}

// ---- the mouse ----

void TextBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!isReadOnly() && clipboard->supportsSelection()) {
            try {
                const QString text = clipboard->text(QClipboard::Selection);
                const qsizetype at = positionAt(event->position());
                setSelection(at, at);
                if (!text.isEmpty())
                    pasteFromUser(text);
            } catch (const std::bad_alloc &) {
                m_document->refuseForMemory();
            }
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_wordFrom = m_wordTo = -1;
    const qsizetype at = positionAt(event->position());
    if (event->position().x() < m_gutterWidth) {
        // A click on a line's number takes the whole line with its break, as line-numbered
        // editors do; dragging on takes whole lines; with Shift the selection there is kept and
        // stretched over the line clicked.
        const auto [from, to] = wholeLineAt(at);
        const bool stretch = event->modifiers() & Qt::ShiftModifier;
        m_wordFrom = stretch ? selStart() : from;
        m_wordTo = stretch ? selStart() + selLength() : to;
        m_byLines = true;
        m_mayDrag = false;
        m_selecting = true;
        if (at < m_wordFrom)
            setSelection(m_wordTo, from);
        else
            setSelection(m_wordFrom, qMax(to, m_wordTo));
        return;
    }
    m_byLines = false;
    // A third click soon after a double click selects the line.
    if (m_sinceDoubleClick.isValid()
        && m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (event->position().toPoint() - m_pressPoint).manhattanLength()
            < QApplication::startDragDistance()) {
        m_sinceDoubleClick.invalidate();
        setSelection(m_document->lineStart(at), m_document->lineEnd(at));
        updateSelectionClipboard();
        m_mayDrag = m_selecting = false;
        return;
    }
    m_pressPoint = event->position().toPoint();
    m_mayDrag = selLength() > 0 && at > selStart() && at < selStart() + selLength()
        && !(event->modifiers() & Qt::ShiftModifier);
    if (m_mayDrag)
        return;
    m_selecting = true;
    setSelection(event->modifiers() & Qt::ShiftModifier ? anchor() : at, at);
    m_wantedX = -1;
}

// The line around position with its break: [first, second).
std::pair<qsizetype, qsizetype> TextBox::wholeLineAt(qsizetype position) const
{
    const qsizetype end = m_document->lineEnd(position);
    return {m_document->lineStart(position),
        end < length() ? m_document->characterBoundary(end, true) : end};
}

void TextBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (event->position().x() < m_gutterWidth) {
        mousePressEvent(event); // a quick second click on a number is one more click on it
        return;
    }
    m_byLines = false;
    const auto [from, to] = m_document->wordAt(positionAt(event->position()));
    setSelection(from, to);
    m_wordFrom = from;
    m_wordTo = to;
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
        m_mayDrag = false;
        auto *drag = new QDrag(this);
        drag->setMimeData(mimeDataOfSelection());
        const Qt::DropAction action = drag->exec(
            isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move to another program takes the text out of ours.
        if (action == Qt::MoveAction && drag->target() != viewport() && !isReadOnly())
            m_document->removeSelection();
        return;
    }
    if (!m_selecting)
        return;
    m_lastMousePoint = point;
    if (viewport()->rect().contains(point))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
    if (point.y() < 0)
        scrollTo(screenRowAfter(topRow(), -1));
    else if (point.y() > viewport()->height())
        scrollTo(screenRowAfter(topRow(), 1));
    const qsizetype at = positionAt(event->position());
    if (m_wordFrom >= 0) {
        // By words (or lines): the one first selected stays selected, and the one under the
        // mouse is taken whole, on whichever side of it the mouse is.
        const auto [from, to] = m_byLines ? wholeLineAt(at) : m_document->wordAt(at);
        if (at < m_wordFrom)
            setSelection(m_wordTo, from);
        else
            setSelection(m_wordFrom, qMax(to, m_wordTo));
    } else {
        setSelection(anchor(), at);
    }
    ensureCaretVisible();
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_autoScroll.stop();
    if (m_mayDrag && event->button() == Qt::LeftButton) {
        const qsizetype at = positionAt(event->position());
        setSelection(at, at);
    }
    m_mayDrag = false;
    if (m_selecting)
        updateSelectionClipboard();
    m_selecting = false;
    m_wordFrom = m_wordTo = -1;
}

// ---- the context menu ----

QMenu *TextBox::createStandardContextMenu(const QPoint &)
{
    auto *menu = new QMenu(this);
    const auto add = [&](const char *caption, const char *name, QKeySequence::StandardKey key,
                         bool enabled, auto &&handler) {
        QString text = QCoreApplication::translate("QWidgetTextControl", caption);
        const QKeySequence shortcut(key);
        if (!shortcut.isEmpty())
            text += u'\t' + shortcut.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(text, this, handler);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
    };
    const bool selection = selLength() > 0;
    add("&Undo", "edit-undo", QKeySequence::Undo, !isReadOnly() && isUndoAvailable(),
        [this] { undo(); });
    add("&Redo", "edit-redo", QKeySequence::Redo, !isReadOnly() && isRedoAvailable(),
        [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", "edit-cut", QKeySequence::Cut, !isReadOnly() && selection, [this] { cut(); });
    add("&Copy", "edit-copy", QKeySequence::Copy, selection, [this] { copy(); });
    add("&Paste", "edit-paste", QKeySequence::Paste,
        !isReadOnly() && QGuiApplication::clipboard()->mimeData()
            && QGuiApplication::clipboard()->mimeData()->hasText(),
        [this] { paste(); });
    add("Delete", "edit-delete", QKeySequence::UnknownKey, !isReadOnly() && selection,
        [this] { m_document->removeSelection(); });
    menu->addSeparator();
    add("Select All", "select-all", QKeySequence::SelectAll, isLoading() || store().length() > 0,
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
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else if (!isReadOnly() && event->mimeData()->hasText())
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
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    m_dropCaret = positionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TextBox::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void TextBox::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    viewport()->update();
    const QList<QUrl> files = droppedFiles(event->mimeData());
    if (!files.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT filesDropped(files);
        return;
    }
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    m_document->waitForLoad();
    const qsizetype at = positionAt(event->position());
    const bool moving = event->dropAction() == Qt::MoveAction
        && (event->source() == this || event->source() == viewport());
    if (moving) {
        event->setDropAction(Qt::CopyAction); // the move is ours: the drag must not delete again
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    try {
        m_document->dropText(event->mimeData()->text(), at, moving);
    } catch (const std::bad_alloc &) {
        m_document->refuseForMemory(); // the dropped text itself did not fit
    }
    ensureCaretVisible();
}
