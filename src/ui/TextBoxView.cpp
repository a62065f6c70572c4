#include "ui/TextBox.h"

#include <QApplication>
#include <QInputMethod>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLine>
#include <QWheelEvent>

#include <cmath>
#include <limits>

// The view: rows painted from their layouts, the scroll bars, the caret.

namespace {

// Space between the frame and the text, as a text document keeps it.
constexpr int Margin = 4;

} // namespace

int TextBox::visibleRows() const
{
    return qMax(1, (viewport()->height() - Margin) / rowHeight());
}

TextBox::ScreenRow TextBox::topRow() const
{
    const qsizetype row = qBound(qsizetype(0), qsizetype(verticalScrollBar()->value()),
        qMax(qsizetype(0), store().rowCount() - 1));
    if (!wraps())
        return {row, 0};
    auto &rows = const_cast<TextRows &>(m_rows);
    return {row, qMin(m_topLine, rows.lineCount(row) - 1)};
}

TextBox::ScreenRow TextBox::screenRowOf(qsizetype position) const
{
    const qsizetype row = store().rowAt(position);
    if (!wraps())
        return {row, 0};
    return {row, const_cast<TextRows &>(m_rows).lineOf(row, position - store().rowStart(row))};
}

TextBox::ScreenRow TextBox::screenRowAfter(ScreenRow from, qsizetype count) const
{
    const qsizetype lastRow = store().rowCount() - 1;
    if (!wraps())
        return {qBound(qsizetype(0), from.row + count, lastRow), 0};
    auto &rows = const_cast<TextRows &>(m_rows);
    ScreenRow at = from;
    while (count > 0) {
        const qsizetype lines = rows.lineCount(at.row);
        if (at.line + count < lines) {
            at.line += count;
            break;
        }
        if (at.row >= lastRow) {
            at.line = lines - 1;
            break;
        }
        count -= lines - at.line;
        at = {at.row + 1, 0};
    }
    while (count < 0) {
        if (at.line + count >= 0) {
            at.line += count;
            break;
        }
        if (at.row == 0) {
            at.line = 0;
            break;
        }
        count += at.line + 1;
        at.row -= 1;
        at.line = rows.lineCount(at.row) - 1;
    }
    return at;
}

qsizetype TextBox::screenRowsFromTop(ScreenRow at) const
{
    const ScreenRow top = topRow();
    if (!wraps())
        return at.row - top.row;
    // Every row is at least one screen row: one further than a screen away is out of view.
    const qsizetype far = visibleRows() + 1;
    if (at.row > top.row + far || at.row < top.row - far)
        return at.row - top.row;
    auto &rows = const_cast<TextRows &>(m_rows);
    if (at.row == top.row)
        return at.line - top.line;
    if (at.row > top.row) {
        qsizetype count = rows.lineCount(top.row) - top.line;
        for (qsizetype row = top.row + 1; row < at.row; ++row)
            count += rows.lineCount(row);
        return count + at.line;
    }
    qsizetype count = -top.line;
    for (qsizetype row = top.row - 1; row > at.row; --row)
        count -= rows.lineCount(row);
    return count - (rows.lineCount(at.row) - at.line);
}

void TextBox::scrollTo(ScreenRow top)
{
    m_topLine = top.line;
    m_scrolling = true;
    verticalScrollBar()->setValue(int(top.row));
    m_scrolling = false;
    viewport()->update();
}

int TextBox::textLeft() const
{
    return Margin + m_gutterWidth;
}

int TextBox::textRoom() const
{
    return viewport()->width() - 2 * Margin - m_gutterWidth;
}

qreal TextBox::lineX(ScreenRow at) const
{
    qreal x = textLeft() - horizontalScrollBar()->value();
    if (m_alignment == 0)
        return x;
    // A mark after the text is aligned with it, so that it stays in view at the right edge.
    const qreal room
        = textRoom() - const_cast<TextRows &>(m_rows).lineWidth(at.row, at.line) - endMarkWidth(at);
    if (room > 0)
        x += m_alignment == 1 ? room : room / 2;
    return x;
}

QPointF TextBox::positionPoint(qsizetype position) const
{
    const ScreenRow at = screenRowOf(position);
    auto &rows = const_cast<TextRows &>(m_rows);
    const qreal x = lineX(at) + rows.cursorToX(at.row, position - store().rowStart(at.row));
    const qreal y = Margin + screenRowsFromTop(at) * qreal(rowHeight());
    return {x, y};
}

qsizetype TextBox::positionAt(const QPointF &point) const
{
    const ScreenRow at
        = screenRowAfter(topRow(), qsizetype(std::floor((point.y() - Margin) / rowHeight())));
    auto &rows = const_cast<TextRows &>(m_rows);
    return m_document->inRow(at.row, rows.xToCursor(at.row, point.x() - lineX(at), at.line));
}

QRect TextBox::cursorRect() const
{
    const QPointF at = positionPoint(caret());
    return QRect(int(at.x()), int(at.y()), 1, rowHeight());
}

void TextBox::updateScrollBars()
{
    m_scrollBarsDue = false;
    QScrollBar *vertical = verticalScrollBar();
    // Wrapped, the last row may need the whole view: any row may be the top one.
    const qsizetype lastTop = wraps() ? store().rowCount() - 1 : store().rowCount() - visibleRows();
    vertical->setRange(0, int(qMax(qsizetype(0), lastTop)));
    vertical->setPageStep(visibleRows());
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    if (wraps()) {
        horizontal->setRange(0, 0);
        return;
    }
    const int room = textRoom();
    // The width grows in steps: a scroll bar whose range changes repaints, and typing at the end
    // of the widest line would repaint it at every key.
    constexpr int Step = 128;
    const int widest = (int(std::ceil(m_rows.widestRow())) / Step + 1) * Step;
    horizontal->setRange(0, qMax(0, widest - room));
    horizontal->setPageStep(qMax(1, room));
    horizontal->setSingleStep(qMax(1, fontMetrics().averageCharWidth() * 2));
}

void TextBox::updateRows(qsizetype first, qsizetype last)
{
    if (wraps()) {
        // Rows above may have wrapped into more or fewer: the view repaints from laid-out rows.
        viewport()->update();
        return;
    }
    const qsizetype firstVisible = topRow().row;
    const qsizetype top = qMax(first, firstVisible);
    const qsizetype bottom = qMin(last, firstVisible + visibleRows());
    if (top > bottom)
        return;
    const int y = Margin + int(top - firstVisible) * rowHeight();
    // The first row also takes the margin above it, where nothing else is drawn.
    const int from = top == firstVisible ? 0 : y;
    viewport()->update(
        QRect(0, from, viewport()->width(), y + int(bottom - top + 1) * rowHeight() - from));
}

// After a change of the text: the scroll bars follow, and the view shows it.
void TextBox::rowsChanged()
{
    updateScrollBars();
    restartBlinking();
    viewport()->update();
}

void TextBox::ensureCaretVisible()
{
    updateScrollBars(); // their ranges may still wait for the last pieces of a load
    const ScreenRow at = screenRowOf(caret());
    const qsizetype fromTop = screenRowsFromTop(at);
    if (fromTop < 0)
        scrollTo(at);
    else if (fromTop >= visibleRows())
        scrollTo(screenRowAfter(at, -(visibleRows() - 1)));
    if (wraps())
        return;
    const qsizetype row = at.row;
    const qreal x = m_rows.cursorToX(row, caret() - store().rowStart(row));
    updateScrollBars(); // the caret's row may be the widest now
    QScrollBar *horizontal = horizontalScrollBar();
    const int room = textRoom();
    const qreal left = lineX(at) + horizontal->value() - textLeft(); // the row's start, unscrolled
    const qreal caretX = left + x;
    if (caretX < horizontal->value())
        horizontal->setValue(int(caretX) - room / 4);
    else if (caretX > horizontal->value() + room - 2)
        horizontal->setValue(int(caretX) - room + room / 4);
}

void TextBox::restartBlinking()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void TextBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == m_scrollBarsLater.timerId()) {
        m_scrollBarsLater.stop();
        if (std::exchange(m_scrollBarsDue, false))
            updateScrollBars();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        QMouseEvent move(QEvent::MouseMove, m_lastMousePoint,
            viewport()->mapToGlobal(m_lastMousePoint), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        mouseMoveEvent(&move);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextBox::focusInEvent(QFocusEvent *event)
{
    restartBlinking();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
    // The window the box is in moves without a paint of the box: its moves are watched too.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    tellInputMethodWhereTheCaretIs();
}

bool TextBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Move)
        tellInputMethodWhereTheCaretIs();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// The input method keeps the caret's rectangle it was last told, and opens its candidate list
// there: it is told again whenever the caret's place on the screen changes. Every such change
// (the caret moved, the text scrolled or laid out again, zoom, wrap) paints the view, and the
// window's moves are watched, so both come here; a place that did not change says nothing.
void TextBox::tellInputMethodWhereTheCaretIs()
{
    if (!hasFocus())
        return;
    const QRect rectangle = cursorRect().translated(viewport()->pos());
    const QPoint onScreen = mapToGlobal(rectangle.topLeft());
    if (rectangle == m_toldCaretRect && onScreen == m_toldCaretOnScreen)
        return;
    m_toldCaretRect = rectangle;
    m_toldCaretOnScreen = onScreen;
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void TextBox::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextBox::scrollContentsBy(int, int)
{
    // The user moved the scroll bar: its row shows from its first screen row.
    if (!m_scrolling)
        m_topLine = 0;
    viewport()->update();
}

void TextBox::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (!wraps() || delta == 0 || (event->modifiers() & ~Qt::ShiftModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Wrapped, the wheel moves screen rows, as many as it moves rows unwrapped; a fine wheel's
    // small steps add up.
    const int perNotch = qMax(1, QApplication::wheelScrollLines());
    m_wheelDelta += delta;
    const int rows = m_wheelDelta * perNotch / 120;
    m_wheelDelta -= rows * 120 / perNotch;
    if (rows != 0)
        scrollTo(screenRowAfter(topRow(), -rows));
    event->accept();
}

void TextBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateWrapWidth();
    updateScrollBars();
}

// The top of the view keeps its text when the rows wrap anew: only that row is laid out to find
// it again.
void TextBox::updateWrapWidth()
{
    if (!wraps())
        return;
    const ScreenRow top = topRow();
    const qsizetype offset = m_rows.lineStart(top.row, top.line);
    m_rows.setWrapWidth(qMax(1, textRoom() - 1));
    m_topLine = m_rows.lineOf(top.row, offset);
    viewport()->update();
}

void TextBox::setWrap(bool on)
{
    if (on == wraps())
        return;
    const ScreenRow top = topRow();
    // A caret in view stays in view, though the rows above it may now take more room.
    const qsizetype caretFromTop = screenRowsFromTop(screenRowOf(caret()));
    const bool caretShown = caretFromTop >= 0 && caretFromTop < visibleRows();
    m_topLine = 0;
    m_wantedX = -1;
    m_rows.setWrapWidth(on ? qMax(1, textRoom() - 1) : 0);
    if (on) {
        m_scrolling = true;
        horizontalScrollBar()->setValue(0);
        m_scrolling = false;
    }
    updateScrollBars();
    scrollTo({top.row, 0});
    if (caretShown)
        ensureCaretVisible();
    restartBlinking();
}

void TextBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_rows.setFont(font());
        applyTabWidth();
        m_topLine = 0;
        updateGutterWidth();
        rowsChanged();
    } else if (event->type() == QEvent::ActivationChange) {
        viewport()->update(); // the selection's colours follow the active window
    }
    QAbstractScrollArea::changeEvent(event);
}

void TextBox::setAlignment(int alignment)
{
    if (alignment < 0 || alignment > 2)
        return;
    m_alignment = alignment;
    viewport()->update();
}

// True while this view's window or a dialog it owns (find, replace) is the active window: the find
// dialog keeps the keyboard, and the match it selected must still read as selected.
static const std::vector<std::pair<qsizetype, qsizetype>> noHighlights;

static bool ownsActiveWindow(const QWidget *view)
{
    for (const QWidget *active = QApplication::activeWindow(); active;
         active = active->parentWidget()) {
        if (active == view->window())
            return true;
    }
    return false;
}

void TextBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const ScreenRow top = topRow();
    const qsizetype first = top.row;
    qsizetype last = first;
    const qsizetype selectionStart = selStart();
    const qsizetype selectionEnd = selectionStart + selLength();
    const QRect exposed = event->rect();
    const bool caretVisible = hasFocus() && m_caretShown && !isReadOnly();
    const QPalette::ColorGroup selectionGroup
        = ownsActiveWindow(this) ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(colours.brush(selectionGroup, QPalette::Highlight));
    selected.setForeground(colours.brush(selectionGroup, QPalette::HighlightedText));
    // The matches of すべて強調, searched in each row that is painted, in its units alone, and kept
    // until an edit touches the row.
    const std::vector<std::pair<qsizetype, qsizetype>> *highlights = nullptr;
    const QColor highlighted(255, 226, 102);
    // The caret's row is tinted, and its number stands out.
    const qsizetype caretRow = m_currentLine || m_lineNumbers ? store().rowAt(caret()) : -1;
    std::vector<GutterRow> numbered;

    ScreenRow at = top;
    for (int onScreen = 0; onScreen <= visibleRows(); ++onScreen) {
        if (onScreen > 0) {
            const ScreenRow next = screenRowAfter(at, 1);
            if (next == at)
                break;
            at = next;
        }
        last = at.row;
        const qsizetype row = at.row;
        const qreal y = Margin + onScreen * qreal(rowHeight());
        if (y > exposed.bottom() || y + rowHeight() < exposed.top())
            continue;
        const TextRows::Row &laid = m_rows.row(row);
        if (m_lineNumbers)
            numbered.push_back({y, at.line == 0 ? lineNumberOf(row) : 0, row == caretRow});
        if (m_currentLine && row == caretRow)
            paintCurrentLine(painter, y);
        highlights = nullptr;
        const qreal x = lineX(at);
        const qsizetype rowStart = store().rowStart(row);
        const qsizetype rowEnd = rowStart + store().rowLength(row);
        const bool wrapped = wraps();
        const auto drawPiece = [&](const TextRows::Piece &piece) {
            const qreal left = x + piece.x;
            if (left > exposed.right() || left + piece.width < exposed.left())
                return;
            if (m_highlightSearch && !highlights)
                highlights = &highlightsIn(row);
            const qsizetype pieceStart = rowStart + piece.offset;
            const qsizetype pieceEnd = pieceStart + piece.length;
            // Marks under the text, filled by hand: a format range each would cost the layout a
            // clip path per match at every paint.
            for (const auto &[start, length] : highlights ? *highlights : noHighlights) {
                const qsizetype from = qMax(start + rowStart, pieceStart);
                const qsizetype to = qMin(start + rowStart + length, pieceEnd);
                if (to <= from)
                    continue;
                const QTextLine line = piece.layout->lineAt(0);
                const qreal a = line.cursorToX(int(from - pieceStart));
                const qreal b = line.cursorToX(int(to - pieceStart));
                painter.fillRect(
                    QRectF(left + qMin(a, b), y, qAbs(b - a), rowHeight()), highlighted);
            }
            QList<QTextLayout::FormatRange> selections;
            const qsizetype from = qMax(selectionStart, pieceStart);
            const qsizetype to = qMin(selectionEnd, pieceEnd);
            if (to > from)
                selections.append({int(from - pieceStart), int(to - from), selected});
            piece.layout->draw(&painter, QPointF(left, y), selections);
            if (m_marks)
                paintMarks(painter, piece, QPointF(left, y), pieceStart);
        };
        if (wrapped) {
            drawPiece(laid.pieces[at.line]);
        } else {
            for (const TextRows::Piece &piece : laid.pieces)
                drawPiece(piece);
        }
        // A selected break shows as a little selected room at the end of its row.
        const bool endOfRow = !wrapped || at.line == qsizetype(laid.pieces.size()) - 1;
        if (endOfRow && selectionStart <= rowEnd && selectionEnd > rowEnd
            && store().breakAfter(row) != LineBreak::None) {
            const qreal width = wrapped ? laid.pieces.back().width : laid.width;
            painter.fillRect(QRectF(x + width, y, fontMetrics().averageCharWidth(), rowHeight()),
                colours.brush(selectionGroup, QPalette::Highlight));
        }
        if (m_marks && endOfRow)
            paintEndMark(
                painter, row, QPointF(x + (wrapped ? laid.pieces.back().width : laid.width), y));
    }
    const auto drawCaretAt = [&](qsizetype position) {
        const qsizetype fromTop = screenRowsFromTop(screenRowOf(position));
        if (fromTop < 0 || fromTop > visibleRows())
            return;
        const QPointF at = positionPoint(position);
        painter.fillRect(QRectF(at.x(), at.y(), 1, rowHeight()), colours.brush(QPalette::Text));
    };
    if (caretVisible)
        drawCaretAt(caret());
    if (m_dropCaret >= 0)
        drawCaretAt(m_dropCaret);
    // Over whatever text scrolled left under it.
    if (m_lineNumbers)
        paintGutter(painter, exposed, numbered);
    // Rows that scrolled out of view give back their layouts.
    m_rows.keepOnly(first - visibleRows(), last + visibleRows());
    tellInputMethodWhereTheCaretIs();
}

void TextBox::setHighlightSearch(HighlightSearch search)
{
    m_highlightSearch = std::move(search);
    m_highlightedRows.clear();
    viewport()->update();
}

const std::vector<std::pair<qsizetype, qsizetype>> &TextBox::highlightsIn(qsizetype row)
{
    auto found = m_highlightedRows.find(row);
    if (found == m_highlightedRows.end()) {
        const qsizetype start = store().rowStart(row);
        std::vector<std::pair<qsizetype, qsizetype>> matches
            = m_highlightSearch(store().mid(start, store().rowLength(row)), 0);
        found = m_highlightedRows.emplace(row, std::move(matches)).first;
    }
    return found->second;
}

void TextBox::forgetHighlights(qsizetype firstRow, qsizetype lastRow, qsizetype rowDelta)
{
    if (m_highlightedRows.empty())
        return;
    // Rows that came or went renumber every row below them.
    if (rowDelta != 0)
        lastRow = std::numeric_limits<qsizetype>::max();
    std::erase_if(m_highlightedRows,
        [&](const auto &entry) { return entry.first >= firstRow && entry.first <= lastRow; });
}
