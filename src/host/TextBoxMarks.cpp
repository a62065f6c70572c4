#include "host/TextBox.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>

#include <cmath>

// What the view draws beside and over the text on the user's asking: line numbers, the current
// line and the marks of the characters that show no ink. Each is drawn for the rows painted alone,
// from what the store answers in logarithmic time, so none of them costs more for a larger text.

namespace {

// The colour part of the way from one colour to another.
QColor mixed(const QColor &from, const QColor &to, qreal part)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * part),
        float(from.greenF() + (to.greenF() - from.greenF()) * part),
        float(from.blueF() + (to.blueF() - from.blueF()) * part));
}

constexpr char16_t FullWidthSpace = 0x3000;

} // namespace

void TextBox::setLineNumbers(bool on)
{
    if (on == m_lineNumbers)
        return;
    m_lineNumbers = on;
    updateGutterWidth();
}

void TextBox::setCurrentLineHighlight(bool on)
{
    m_currentLine = on;
    viewport()->update();
}

void TextBox::setShowMarks(bool on)
{
    m_marks = on;
    viewport()->update();
}

void TextBox::setTabWidth(int columns)
{
    if (columns < 1 || columns > 16 || columns == m_tabWidth)
        return;
    m_tabWidth = columns;
    applyTabWidth();
    updateWrapWidth();
    rowsChanged();
    ensureCaretVisible();
}

// Columns as the printed page counts them: widths of a space.
void TextBox::applyTabWidth()
{
    m_rows.setTabStopDistance(m_tabWidth * QFontMetricsF(font()).horizontalAdvance(u' '));
}

// The gutter widens when the lines come to need another digit; the rows wrap again in the room
// that is left, as they do when the window is resized.
void TextBox::updateGutterWidth()
{
    int width = 0;
    if (m_lineNumbers) {
        int digits = 2;
        for (qsizetype lines = (breakCount() + 1) / 100; lines > 0; lines /= 10)
            ++digits;
        const QFontMetricsF metrics(font());
        width = int(
            std::ceil(digits * metrics.horizontalAdvance(u'0') + 2 * metrics.averageCharWidth()));
    }
    if (width == m_gutterWidth)
        return;
    m_gutterWidth = width;
    updateWrapWidth();
    updateScrollBars();
    viewport()->update();
}

qsizetype TextBox::lineNumberOf(qsizetype row) const
{
    if (row > 0 && store().isCutAfter(row - 1))
        return 0;
    return store().lineAt(store().rowStart(row)) + 1;
}

QString TextBox::endMark(qsizetype row) const
{
    switch (store().breakAfter(row)) {
    case LineBreak::CrLf:
        return QStringLiteral("\u21B5");
    case LineBreak::Lf:
        return QStringLiteral("\u2193");
    case LineBreak::Cr:
        return QStringLiteral("\u2190");
    case LineBreak::None:
        break;
    }
    return row == store().rowCount() - 1 ? QStringLiteral("[EOF]") : QString();
}

qreal TextBox::endMarkWidth(ScreenRow at) const
{
    if (!m_marks)
        return 0;
    if (wraps() && at.line < const_cast<TextRows &>(m_rows).lineCount(at.row) - 1)
        return 0;
    const QString mark = endMark(at.row);
    return mark.isEmpty() ? 0 : QFontMetricsF(font()).horizontalAdvance(mark) + 2;
}

void TextBox::paintCurrentLine(QPainter &painter, qreal y) const
{
    const QPalette &colours = palette();
    painter.fillRect(QRectF(0, y, viewport()->width(), rowHeight()),
        mixed(colours.color(QPalette::Base), colours.color(QPalette::Highlight), 0.12));
}

// The marks of a piece's full-width spaces and tabs, in the cells the layout gave them. Only the
// units of the piece are read: a wrapped piece's layout holds more text than it shows.
void TextBox::paintMarks(
    QPainter &painter, const TextRows::Piece &piece, QPointF at, qsizetype pieceStart) const
{
    const QString text = piece.layout->text();
    const qsizetype length = qMin(piece.length, text.size());
    const QTextLine line = piece.layout->lineAt(0);
    // Units after a composition stand after it in the layout.
    const qsizetype preeditAt = piece.preedit ? caret() - pieceStart : length + 1;
    const auto xOf = [&](qsizetype unit) {
        return line.cursorToX(int(unit + (unit > preeditAt ? m_preedit.size() : 0)));
    };
    bool penSet = false;
    for (qsizetype unit = 0; unit < length; ++unit) {
        const char16_t ch = text[unit].unicode();
        if (ch != u'\t' && ch != FullWidthSpace)
            continue;
        if (!penSet) {
            painter.save();
            painter.setPen(
                mixed(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.45));
            penSet = true;
        }
        const qreal from = at.x() + xOf(unit);
        const qreal to = at.x() + xOf(unit + 1);
        if (ch == u'\t') {
            painter.drawText(
                QPointF(qMin(from, to) + 1, at.y() + m_rows.ascent()), QStringLiteral("\u00BB"));
        } else {
            // A square inside the cell, from the ascent down to the baseline.
            const qreal size = qMax(qreal(3), qMin(qAbs(to - from) - 4, m_rows.ascent() - 2));
            const qreal left = (from + to - size) / 2;
            painter.drawRect(QRectF(left, at.y() + m_rows.ascent() - size, size, size));
        }
    }
    if (penSet)
        painter.restore();
}

void TextBox::paintEndMark(QPainter &painter, qsizetype row, QPointF at) const
{
    const QString mark = endMark(row);
    if (mark.isEmpty())
        return;
    painter.save();
    painter.setPen(mixed(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.45));
    painter.drawText(QPointF(at.x() + 2, at.y() + m_rows.ascent()), mark);
    painter.restore();
}

void TextBox::paintGutter(
    QPainter &painter, const QRect &exposed, const std::vector<GutterRow> &rows)
{
    const QRect gutter(0, 0, m_gutterWidth, viewport()->height());
    if (!gutter.intersects(exposed))
        return;
    const QPalette &colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor base = colours.color(QPalette::Base);
    painter.fillRect(gutter.intersected(exposed), mixed(base, text, 0.06));
    painter.setPen(mixed(base, text, 0.2));
    painter.drawLine(QPointF(m_gutterWidth - 0.5, exposed.top()),
        QPointF(m_gutterWidth - 0.5, exposed.bottom() + 1));
    const qreal right = m_gutterWidth - QFontMetricsF(font()).averageCharWidth();
    QFont bold = font();
    bold.setBold(true);
    for (const GutterRow &row : rows) {
        if (row.number <= 0)
            continue;
        const QString number = QString::number(row.number);
        if (row.current) {
            painter.setFont(bold);
            painter.setPen(text);
        } else {
            painter.setFont(font());
            painter.setPen(mixed(base, text, 0.45));
        }
        const qreal width = QFontMetricsF(painter.font()).horizontalAdvance(number);
        painter.drawText(QPointF(right - width, row.y + m_rows.ascent()), number);
    }
    painter.setFont(font());
}
