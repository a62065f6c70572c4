#include "ui/TextRows.h"

#include "text/TextStore.h"

#include <QFontMetricsF>
#include <QTextLine>

#include <algorithm>

#include <cmath>

namespace {

// Pieces are cut at about this length; a row up to half as long again stays one piece, so ordinary
// lines are shaped whole.
constexpr qsizetype PieceLength = 128;

// Qt ends a line of a layout at the Unicode line and paragraph separators, which our text keeps as
// characters of a line.
QString displayed(QString text)
{
    for (QChar &ch : text) {
        if (ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            ch = QChar::ReplacementCharacter;
    }
    return text;
}

// Tab stops and right-to-left text need the whole row: a piece would measure its tabs from its own
// start, and order a right-to-left run that crosses its edge as two runs.
bool needsWholeRow(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        const char16_t unit = ch.unicode();
        return unit == u'\t' || (unit >= 0x0590 && unit <= 0x08FF)
            || (unit >= 0xFB1D && unit <= 0xFDFF) || (unit >= 0xFE70 && unit <= 0xFEFF)
            || unit == 0x200F || unit == 0x202B || unit == 0x202E || unit == 0x2067;
    });
}

// Where a piece may end near at: not inside a surrogate pair, nor before a combining mark.
qsizetype pieceEnd(const QString &text, qsizetype at)
{
    for (qsizetype end = at; end > at - 16 && end > 0; --end) {
        if (!text[end].isLowSurrogate() && !text[end].isMark())
            return end;
    }
    return at;
}

} // namespace

TextRows::TextRows(const TextStore &store)
    : m_store(store)
{ }

void TextRows::setFont(const QFont &font)
{
    m_font = font;
    QTextLayout sample(QStringLiteral("Ag\u6F22\u3042"), m_font);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    sample.endLayout();
    m_rowHeight = int(std::ceil(line.height()));
    m_ascent = line.ascent();
    clear();
}

void TextRows::setTabStopDistance(qreal distance)
{
    m_tabStop = distance;
    clear();
}

void TextRows::setWrapWidth(qreal width)
{
    width = qMax(qreal(0), width);
    if (width == m_wrapWidth)
        return;
    m_wrapWidth = width;
    clear();
}

QTextOption TextRows::textOption(QTextOption::WrapMode mode) const
{
    QTextOption option;
    option.setWrapMode(mode);
    option.setTabStopDistance(m_tabStop);
    return option;
}

void TextRows::clear()
{
    m_rows.clear();
    m_widest = 0;
}

bool TextRows::preeditIn(qsizetype rowNumber, const Piece &piece) const
{
    // At the edge of two pieces the composition belongs to the second, as the caret does; at the
    // end of the row to the last piece.
    const qsizetype end = piece.offset + piece.length;
    return !m_preedit.isEmpty() && rowNumber == m_preeditRow && m_preeditOffset >= piece.offset
        && (m_preeditOffset < end || end == m_store.rowLength(rowNumber));
}

void TextRows::layOutPiece(qsizetype rowNumber, const QString &rowText, Piece &piece) const
{
    piece.layout
        = std::make_unique<QTextLayout>(displayed(rowText.mid(piece.offset, piece.length)), m_font);
    QTextLayout &layout = *piece.layout;
    layout.setTextOption(textOption(QTextOption::NoWrap));
    layout.setCacheEnabled(true);
    piece.preedit = preeditIn(rowNumber, piece);
    if (piece.preedit) {
        const int at = int(m_preeditOffset - piece.offset);
        layout.setPreeditArea(at, m_preedit);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, m_ascent - line.ascent()));
    }
    layout.endLayout();
    piece.width = line.isValid() ? line.horizontalAdvance() : 0;
}

void TextRows::placePieces(Row &row)
{
    if (wraps()) {
        row.width = 0;
        for (const Piece &piece : row.pieces)
            row.width = qMax(row.width, piece.width);
        return;
    }
    qreal x = 0;
    for (Piece &piece : row.pieces) {
        piece.x = x;
        x += piece.width;
    }
    row.width = x;
    m_widest = qMax(m_widest, x);
}

void TextRows::layOut(qsizetype rowNumber, Row &row) const
{
    const QString text = m_store.rowText(rowNumber);
    row.pieces.clear();
    if (wraps()) {
        layOutWrapped(rowNumber, text, row);
        return;
    }
    const bool whole = needsWholeRow(text);
    qsizetype offset = 0;
    do {
        qsizetype length = text.size() - offset;
        if (!whole && length > PieceLength + PieceLength / 2)
            length = pieceEnd(text, offset + PieceLength) - offset;
        Piece piece;
        piece.offset = offset;
        piece.length = length;
        layOutPiece(rowNumber, text, piece);
        row.pieces.push_back(std::move(piece));
        offset += length;
    } while (offset < text.size());
}

// Each screen row is laid out from a piece of the text a little longer than a row is likely to
// hold, and ends where Qt wraps that piece; a piece the row fills is doubled and tried again, as
// the row may go on past it. The first guess comes from the font, later ones from the rows before.
void TextRows::layOutWrapped(qsizetype rowNumber, const QString &text, Row &row) const
{
    const QTextOption option = textOption(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool preeditHere = !m_preedit.isEmpty() && rowNumber == m_preeditRow;
    bool preeditPlaced = false;
    const qreal average = qMax(qreal(1), QFontMetricsF(m_font).averageCharWidth());
    qsizetype guess = qMax(qsizetype(16), qsizetype(m_wrapWidth / average) * 5 / 4 + 8);
    qsizetype offset = 0;
    do {
        qsizetype chunk = qMin(guess, text.size() - offset);
        for (;;) {
            if (offset + chunk < text.size()) {
                const qsizetype end = pieceEnd(text, offset + chunk);
                if (end > offset)
                    chunk = end - offset;
            }
            Piece piece;
            piece.offset = offset;
            piece.layout
                = std::make_unique<QTextLayout>(displayed(text.mid(offset, chunk)), m_font);
            QTextLayout &layout = *piece.layout;
            layout.setTextOption(option);
            layout.setCacheEnabled(true);
            qsizetype at = -1;
            if (preeditHere && !preeditPlaced && m_preeditOffset >= offset
                && (m_preeditOffset < offset + chunk || offset + chunk == text.size())) {
                at = m_preeditOffset - offset;
                layout.setPreeditArea(int(at), m_preedit);
                QList<QTextLayout::FormatRange> formats = m_preeditFormats;
                for (QTextLayout::FormatRange &range : formats)
                    range.start += int(at);
                layout.setFormats(formats);
            }
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(m_wrapWidth);
            qsizetype length = line.textLength();
            if (at >= 0 && length > at && length < at + m_preedit.size()) {
                // A composition is never cut: the row ends before it, or, when it starts the
                // row, holds it whole.
                line.setNumColumns(int(at > 0 ? at : m_preedit.size()));
                length = line.textLength();
            }
            line.setPosition(QPointF(0, m_ascent - line.ascent()));
            layout.endLayout();
            piece.preedit = at >= 0 && length > at;
            const qsizetype units = piece.preedit ? length - m_preedit.size() : length;
            if (offset + chunk < text.size() && units >= chunk) {
                chunk = qMin(2 * chunk, text.size() - offset);
                continue;
            }
            piece.length = qMax(qsizetype(0), units);
            if (piece.length == 0 && offset < text.size() && !piece.preedit)
                piece.length = chunk; // narrower than one character: no row stays empty
            piece.width = line.horizontalAdvance();
            preeditPlaced = preeditPlaced || piece.preedit;
            guess = piece.length * 5 / 4 + 8;
            offset += piece.length;
            row.pieces.push_back(std::move(piece));
            break;
        }
    } while (offset < text.size());
}

qsizetype TextRows::lineOf(qsizetype rowNumber, qsizetype offset)
{
    const Row &laid = row(rowNumber);
    return &pieceAt(laid, offset) - laid.pieces.data();
}

qsizetype TextRows::lineStart(qsizetype rowNumber, qsizetype line)
{
    return row(rowNumber).pieces[line].offset;
}

qsizetype TextRows::lineEnd(qsizetype rowNumber, qsizetype line)
{
    const Piece &piece = row(rowNumber).pieces[line];
    return piece.offset + piece.length;
}

qreal TextRows::lineWidth(qsizetype rowNumber, qsizetype line)
{
    return wraps() ? row(rowNumber).pieces[line].width : row(rowNumber).width;
}

const TextRows::Row &TextRows::row(qsizetype rowNumber)
{
    auto found = m_rows.find(rowNumber);
    if (found == m_rows.end()) {
        found = m_rows.emplace(rowNumber, Row()).first;
        layOut(rowNumber, found->second);
        placePieces(found->second);
    }
    return found->second;
}

const TextRows::Piece &TextRows::pieceAt(const Row &row, qsizetype offset) const
{
    for (const Piece &piece : row.pieces) {
        if (offset < piece.offset + piece.length)
            return piece;
    }
    return row.pieces.back();
}

qreal TextRows::cursorToX(qsizetype rowNumber, qsizetype offset)
{
    const Piece &piece = pieceAt(row(rowNumber), offset);
    int inPiece = int(offset - piece.offset);
    if (piece.preedit && offset >= m_preeditOffset)
        inPiece += offset == m_preeditOffset ? m_preeditCursor : int(m_preedit.size());
    return piece.x + piece.layout->lineAt(0).cursorToX(inPiece);
}

qsizetype TextRows::xToCursor(qsizetype rowNumber, qreal x, qsizetype line)
{
    const Row &laid = row(rowNumber);
    if (wraps()) {
        const Piece &piece
            = laid.pieces[qBound(qsizetype(0), line, qsizetype(laid.pieces.size()) - 1)];
        qsizetype inPiece
            = piece.layout->lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
        if (piece.preedit && inPiece > m_preeditOffset - piece.offset)
            inPiece = qMax(m_preeditOffset - piece.offset, inPiece - m_preedit.size());
        inPiece = qMin(inPiece, piece.length);
        // The end of a screen row that goes on is the next one's start, shown there: stay before
        // its last character.
        if (inPiece == piece.length && &piece != &laid.pieces.back() && piece.length > 0) {
            inPiece = piece.preedit ? piece.length - 1
                                    : piece.layout->previousCursorPosition(int(piece.length));
        }
        return piece.offset + inPiece;
    }
    for (const Piece &piece : laid.pieces) {
        if (x < piece.x + piece.width || &piece == &laid.pieces.back()) {
            qsizetype inPiece = piece.layout->lineAt(0).xToCursor(
                x - piece.x, QTextLine::CursorBetweenCharacters);
            if (piece.preedit && inPiece > m_preeditOffset - piece.offset)
                inPiece = qMax(m_preeditOffset - piece.offset, inPiece - m_preedit.size());
            return piece.offset + qMin(inPiece, piece.length);
        }
    }
    return 0;
}

void TextRows::textReplaced(qsizetype firstRow, qsizetype lastRow, qsizetype rowDelta,
    qsizetype offset, qsizetype removed, qsizetype inserted)
{
    auto edited = m_rows.end();
    if (firstRow == lastRow && rowDelta == 0)
        edited = m_rows.find(firstRow);
    if (edited != m_rows.end() && wraps()) {
        // The screen rows of one row flow into each other: the row is broken again, which costs
        // that row alone.
        layOut(firstRow, edited->second);
        placePieces(edited->second);
        return;
    }
    if (edited != m_rows.end()) {
        Row &row = edited->second;
        for (auto piece = row.pieces.begin(); piece != row.pieces.end(); ++piece) {
            if (offset > piece->offset + piece->length)
                continue;
            const qsizetype length = piece->length + inserted - removed;
            if (offset + removed > piece->offset + piece->length || length <= 0
                || length > 2 * PieceLength)
                break; // spans pieces, or the piece wants cutting again: the whole row
            const QString text = m_store.rowText(firstRow);
            if (row.pieces.size() > 1 && needsWholeRow(QStringView(text).sliced(offset, inserted)))
                break;
            piece->length = length;
            layOutPiece(firstRow, text, *piece);
            for (auto later = piece + 1; later != row.pieces.end(); ++later)
                later->offset += inserted - removed;
            placePieces(row);
            return;
        }
        layOut(firstRow, row);
        placePieces(row);
        return;
    }
    m_rows.erase(m_rows.lower_bound(firstRow), m_rows.upper_bound(lastRow));
    if (rowDelta == 0)
        return;
    std::map<qsizetype, Row> moved;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        auto node = m_rows.extract(it++);
        if (node.key() > lastRow)
            node.key() += rowDelta;
        moved.insert(std::move(node));
    }
    m_rows = std::move(moved);
}

void TextRows::keepOnly(qsizetype firstRow, qsizetype lastRow)
{
    m_rows.erase(m_rows.begin(), m_rows.lower_bound(firstRow));
    m_rows.erase(m_rows.upper_bound(lastRow), m_rows.end());
}

void TextRows::setPreedit(qsizetype rowNumber, qsizetype offset, const QString &text,
    const QList<QTextLayout::FormatRange> &formats, int cursor)
{
    if (m_preeditRow >= 0)
        m_rows.erase(m_preeditRow);
    m_preedit = text;
    m_preeditFormats = formats;
    m_preeditRow = text.isEmpty() ? -1 : rowNumber;
    m_preeditOffset = offset;
    m_preeditCursor = cursor;
    m_rows.erase(rowNumber);
}
