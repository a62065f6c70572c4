#include "ui/TextBox.h"

#include <QFontMetricsF>
#include <QGlyphRun>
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

const char16_t *const endMarks[] = {u"\u21B5", u"\u2193", u"\u2190", u"[EOF]"};

} // namespace

const TextBox::MarkTexts &TextBox::markTexts() const
{
    if (m_markTexts.font == font() && m_markTexts.charWidth > 0)
        return m_markTexts;
    MarkTexts &texts = m_markTexts;
    texts.font = font();
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF metrics(font());
    const auto prepared = [](const QString &text, const QFont &font) {
        QStaticText shown(text);
        shown.setTextFormat(Qt::PlainText);
        shown.setPerformanceHint(QStaticText::AggressiveCaching);
        shown.prepare(QTransform(), font);
        return shown;
    };
    const QFont digitFonts[2] = {font(), bold};
    for (int weight = 0; weight < 2; ++weight) {
        texts.digitFont[weight] = QRawFont::fromFont(digitFonts[weight]);
        const QList<quint32> glyphs
            = texts.digitFont[weight].glyphIndexesForString(QStringLiteral("0123456789"));
        for (int digit = 0; digit < 10 && digit < glyphs.size(); ++digit)
            texts.digits[weight][digit] = glyphs[digit];
        texts.digitAscent[weight] = texts.digitFont[weight].ascent();
    }
    texts.tab = prepared(QStringLiteral("\u00BB"), font());
    for (int i = 0; i < 4; ++i) {
        const QString mark = QString::fromUtf16(endMarks[i]);
        texts.ends[i] = prepared(mark, font());
        texts.endWidths[i] = metrics.horizontalAdvance(mark);
    }
    // Digits stand in columns of the widest, bold or not.
    texts.digitWidth
        = qMax(metrics.horizontalAdvance(u'0'), QFontMetricsF(bold).horizontalAdvance(u'0'));
    texts.charWidth = qMax(qreal(1), metrics.averageCharWidth());
    return texts;
}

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
        const MarkTexts &texts = markTexts();
        width = int(std::ceil(digits * texts.digitWidth + 2 * texts.charWidth));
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

// Which of endMarks the row ends with, -1 for none.
static int endMarkOf(const TextStore &store, qsizetype row)
{
    switch (store.breakAfter(row)) {
    case LineBreak::CrLf:
        return 0;
    case LineBreak::Lf:
        return 1;
    case LineBreak::Cr:
        return 2;
    case LineBreak::None:
        break;
    }
    return row == store.rowCount() - 1 ? 3 : -1;
}

QString TextBox::endMark(qsizetype row) const
{
    const int mark = endMarkOf(store(), row);
    return mark < 0 ? QString() : QString::fromUtf16(endMarks[mark]);
}

qreal TextBox::endMarkWidth(ScreenRow at) const
{
    if (!m_marks)
        return 0;
    if (wraps() && at.line < const_cast<TextRows &>(m_rows).lineCount(at.row) - 1)
        return 0;
    const int mark = endMarkOf(store(), at.row);
    return mark < 0 ? 0 : markTexts().endWidths[mark] + 2;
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
            painter.drawStaticText(QPointF(qMin(from, to) + 1, at.y()), markTexts().tab);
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
    const int mark = endMarkOf(store(), row);
    if (mark < 0)
        return;
    painter.save();
    painter.setPen(mixed(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.45));
    painter.drawStaticText(QPointF(at.x() + 2, at.y()), markTexts().ends[mark]);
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
    const MarkTexts &texts = markTexts();
    const QColor grey = mixed(base, text, 0.45);
    // Right-aligned, its digits' glyphs placed in columns and drawn as one run.
    quint32 glyphs[20];
    QPointF places[20];
    for (const GutterRow &row : rows) {
        if (row.number <= 0)
            continue;
        const int weight = row.current ? 1 : 0;
        int count = 0;
        qreal x = m_gutterWidth - texts.charWidth;
        for (qsizetype number = row.number; number > 0 && count < 20; number /= 10) {
            x -= texts.digitWidth;
            glyphs[count] = texts.digits[weight][number % 10];
            places[count] = QPointF(x, 0);
            ++count;
        }
        QGlyphRun run;
        run.setRawFont(texts.digitFont[weight]);
        run.setRawData(glyphs, places, count);
        painter.setPen(row.current ? text : grey);
        painter.drawGlyphRun(QPointF(0, row.y + m_rows.ascent()), run);
    }
}
