/*
 * Draws the visible part of the document in rows of equal height and keeps scroll bars and caret
 * in step with it. The vertical bar counts rows and the horizontal one pixels; both values enter
 * each conversion between text offsets and viewport points, which painting, the mouse and the
 * input method share. Painting fetches the layouts of the rows it needs and afterwards lets go of
 * those far from the view. Changes of text or size set the bars' ranges anew, and timers drive the
 * blinking, postponed range updates and scrolling during a mouse selection.
 */
#include "host/TextBox.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLine>

#include <cmath>

// The view: rows painted from their layouts, the scroll bars, the caret.

namespace {

// Space between the frame and the text, as a text document keeps it.
constexpr int Margin = 4;

} // namespace

int TextBox::visibleRows() const
{
    // Counts whole rows: a height of 210 with rows of 20 gives 206 / 20 = 10. At least 1, so that
    // a page move always moves.
    return qMax(1, (viewport()->height() - Margin) / rowHeight());
}

int TextBox::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

qreal TextBox::rowX(qsizetype row) const
{
    qreal x = Margin - horizontalScrollBar()->value();
    // Left-aligned text needs no row width, which spares the layout of the row.
    if (m_alignment == 0)
        return x;
    const qreal room
        = viewport()->width() - 2 * Margin - const_cast<TextRows &>(m_rows).row(row).width;
    // With 300 pixels free, alignment 1 shifts the row by 300 to the right edge and 2 by 150 to
    // the middle. A row wider than the view starts at the left margin in either case, so its
    // beginning can be reached.
    if (room > 0)
        x += m_alignment == 1 ? room : room / 2;
    return x;
}

QPointF TextBox::positionPoint(qsizetype position) const
{
    const qsizetype row = store().rowAt(position);
    auto &rows = const_cast<TextRows &>(m_rows);
    const qreal x = rowX(row) + rows.cursorToX(row, position - store().rowStart(row));
    // A position above the view gets a negative y: row 3 with row 5 on top and rows of 20 lies at
    // 4 - 40 = -36.
    const qreal y = Margin + (row - firstVisibleRow()) * qreal(rowHeight());
    return {x, y};
}

qsizetype TextBox::positionAt(const QPointF &point) const
{
    // Rounding down matters above the text: y = -10 with rows of 20 gives -14 / 20 = -0.7, hence
    // one row above the first visible one. Points beyond the text are moved to its first or last
    // row.
    const qsizetype row = qBound(qsizetype(0),
        qsizetype(firstVisibleRow() + std::floor((point.y() - Margin) / rowHeight())),
        store().rowCount() - 1);
    auto &rows = const_cast<TextRows &>(m_rows);
    return m_document->inRow(row, rows.xToCursor(row, point.x() - rowX(row)));
}

QRect TextBox::cursorRect() const
{
    const QPointF at = positionPoint(caret());
    return QRect(int(at.x()), int(at.y()), 1, rowHeight());
}

void TextBox::updateScrollBars()
{
    // A postponed update is settled by this one, so the timer has nothing left to do.
    m_scrollBarsDue = false;
    QScrollBar *vertical = verticalScrollBar();
    // The largest value puts the last row at the bottom of the view: 100 rows with 30 visible give
    // 70.
    vertical->setRange(0, int(qMax(qsizetype(0), store().rowCount() - visibleRows())));
    vertical->setPageStep(visibleRows());
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    const int room = viewport()->width() - 2 * Margin;
    // The width grows in steps: a scroll bar whose range changes repaints, and typing at the end
    // of the widest line would repaint it at every key.
    constexpr int Step = 128;
    // A width of 300 becomes (2 + 1) * 128 = 384, and the range stays the same until the row
    // reaches 384.
    const int widest = (int(std::ceil(m_rows.widestRow())) / Step + 1) * Step;
    horizontal->setRange(0, qMax(0, widest - room));
    horizontal->setPageStep(qMax(1, room));
    horizontal->setSingleStep(qMax(1, fontMetrics().averageCharWidth() * 2));
}

void TextBox::updateRows(qsizetype first, qsizetype last)
{
    const qsizetype top = qMax(first, qsizetype(firstVisibleRow()));
    // One row more than fits whole, as the bottom row may be partly visible.
    const qsizetype bottom = qMin(last, qsizetype(firstVisibleRow()) + visibleRows());
    if (top > bottom)
        return;
    const int y = Margin + int(top - firstVisibleRow()) * rowHeight();
    // The first row also takes the margin above it, where nothing else is drawn.
    const int from = top == firstVisibleRow() ? 0 : y;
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
    const qsizetype row = store().rowAt(caret());
    QScrollBar *vertical = verticalScrollBar();
    if (row < vertical->value())
        vertical->setValue(int(row));
    else if (row >= vertical->value() + visibleRows())
        vertical->setValue(int(row - visibleRows() + 1));
    const qreal x = m_rows.cursorToX(row, caret() - store().rowStart(row));
    updateScrollBars(); // the caret's row may be the widest now
    QScrollBar *horizontal = horizontalScrollBar();
    const int room = viewport()->width() - 2 * Margin;
    const qreal left = rowX(row) + horizontal->value() - Margin; // the row's start, unscrolled
    const qreal caretX = left + x;
    // Jumps a quarter of the width further than needed, so typing does not scroll at each key.
    // With room for 400 and the caret at 900, the bar goes to 600 and the caret stands at 300 in
    // the view.
    if (caretX < horizontal->value())
        horizontal->setValue(int(caretX) - room / 4);
    else if (caretX > horizontal->value() + room - 2)
        horizontal->setValue(int(caretX) - room + room / 4);
}

void TextBox::restartBlinking()
{
    // The caret is shown at once, so it does not vanish while the user types or moves.
    m_caretShown = true;
    // The flash time covers one full cycle of on and off, hence the half. At zero the caret stays
    // on without blinking.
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
        // The update may have been made in the meantime, for example by ensureCaretVisible; then
        // the flag is off and nothing is done.
        if (std::exchange(m_scrollBarsDue, false))
            updateScrollBars();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // Repeats the last mouse position as a move with the left button held, because
        // mouseMoveEvent ignores moves without it.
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
}

void TextBox::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    // The caret disappears with this repaint, since paintEvent draws it only while the box has the
    // focus.
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TextBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TextBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_rows.setFont(font());
        m_rows.setTabStopDistance(80);
        rowsChanged();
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

void TextBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const qsizetype first = firstVisibleRow();
    // Includes the partly visible row at the bottom, but never goes past the last row of the text.
    const qsizetype last = qMin(store().rowCount() - 1, first + visibleRows());
    const qsizetype selectionStart = selStart();
    const qsizetype selectionEnd = selectionStart + selLength();
    const QRect exposed = event->rect();
    const bool caretVisible = hasFocus() && m_caretShown && !isReadOnly();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));

    for (qsizetype row = first; row <= last; ++row) {
        const qreal y = Margin + (row - first) * qreal(rowHeight());
        // A blink exposes only a narrow strip, so rows outside the exposed area are passed over
        // before their layout is asked for.
        if (y > exposed.bottom() || y + rowHeight() < exposed.top())
            continue;
        const TextRows::Row &laid = m_rows.row(row);
        const qreal x = rowX(row);
        const qsizetype rowStart = store().rowStart(row);
        const qsizetype rowEnd = rowStart + store().rowLength(row);
        for (const TextRows::Piece &piece : laid.pieces) {
            const qreal left = x + piece.x;
            if (left > exposed.right() || left + piece.width < exposed.left())
                continue;
            QList<QTextLayout::FormatRange> selections;
            // The selection is cut to the piece and counted from its start. For a row at 100 and a
            // piece at offset 50 of length 50, a selection from 120 to 170 gives start 0 and
            // length 20.
            const qsizetype from = qMax(selectionStart, rowStart + piece.offset);
            const qsizetype to = qMin(selectionEnd, rowStart + piece.offset + piece.length);
            if (to > from)
                selections.append({int(from - rowStart - piece.offset), int(to - from), selected});
            piece.layout->draw(&painter, QPointF(left, y), selections);
        }
        // A selected break shows as a little selected room at the end of its row.
        if (selectionStart <= rowEnd && selectionEnd > rowEnd
            && store().breakAfter(row) != LineBreak::None) {
            painter.fillRect(
                QRectF(x + laid.width, y, fontMetrics().averageCharWidth(), rowHeight()),
                colours.brush(QPalette::Highlight));
        }
    }
    const auto drawCaretAt = [&](qsizetype position) {
        const qsizetype row = store().rowAt(position);
        if (row < first || row > last)
            return;
        const QPointF at = positionPoint(position);
        painter.fillRect(QRectF(at.x(), at.y(), 1, rowHeight()), colours.brush(QPalette::Text));
    };
    if (caretVisible)
        drawCaretAt(caret());
    // Drawn without regard to the focus, which during a drag may be in another window.
    if (m_dropCaret >= 0)
        drawCaretAt(m_dropCaret);
    // Rows that scrolled out of view give back their layouts.
    m_rows.keepOnly(first - visibleRows(), last + visibleRows());
}
