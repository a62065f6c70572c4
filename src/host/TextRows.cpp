/*
 * Lays out rows of text on demand and keeps them by row number, each cut into pieces with their
 * own QTextLayout. row() fills a missing entry through layOut, which cuts and shapes, and
 * placePieces, which sets the x positions; caret and hit tests go through row(), so they find a
 * laid-out row. Edits and compositions reshape one piece, reshape one row or drop the row until it
 * is next asked for. A change of font or tab distance drops everything.
 */
#include "host/TextRows.h"

#include "text/TextStore.h"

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
    // One unit replaces one unit, so offsets in the layout still match offsets in the store.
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
    // Steps back over at most 16 positions: if a low surrogate stands at 128, the piece ends at
    // 127 and the pair starts the next one. When all 16 are unsuitable the cut stays at the
    // requested place, so a piece always has some length.
    for (qsizetype end = at; end > at - 16 && end > 0; --end) {
        if (!text[end].isLowSurrogate() && !text[end].isMark())
            return end;
    }
    return at;
}

} // namespace

// Keeps a reference, so the store must outlive this object.
TextRows::TextRows(const TextStore &store)
    : m_store(store)
{ }

void TextRows::setFont(const QFont &font)
{
    m_font = font;
    // Latin and Japanese together make the line as tall as the fonts used for both, and this one
    // height and baseline then serve every row.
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
    // The layout receives only the piece's text, so positions inside it count from piece.offset,
    // not from the row's start.
    piece.layout
        = std::make_unique<QTextLayout>(displayed(rowText.mid(piece.offset, piece.length)), m_font);
    QTextLayout &layout = *piece.layout;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStop);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    if (preeditIn(rowNumber, piece)) {
        const int at = int(m_preeditOffset - piece.offset);
        layout.setPreeditArea(at, m_preedit);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        // The ranges arrive counted from the start of the composition, while the layout counts
        // from the start of the piece: for a composition at row offset 130 in a piece starting at
        // 128, each range moves by 2.
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        // Puts the baseline at m_ascent whatever fonts the piece needed: with m_ascent 12 and a
        // line ascent of 15 the line starts at y = -3. Neighbouring pieces therefore share one
        // baseline.
        line.setPosition(QPointF(0, m_ascent - line.ascent()));
    }
    layout.endLayout();
    piece.width = line.isValid() ? line.horizontalAdvance() : 0;
}

// Must follow any change of a piece's width, since each x is the sum of the widths before it.
// m_widest only grows here; dropping or shortening a row does not lower it.
void TextRows::placePieces(Row &row)
{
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
    const bool whole = needsWholeRow(text);
    qsizetype offset = 0;
    // Runs at least once, so an empty row still gets one empty piece, which pieceAt and xToCursor
    // rely on.
    do {
        qsizetype length = text.size() - offset;
        // A row of 192 units stays whole, one of 193 becomes 128 + 65, and one of 320 becomes 128
        // + 192.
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

// The reference points into the map: laying out other rows leaves it valid, but dropping this row
// ends it.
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
    // The offset at the end of the row lies in no piece's half-open range, so it belongs to the
    // last piece.
    return row.pieces.back();
}

qreal TextRows::cursorToX(qsizetype rowNumber, qsizetype offset)
{
    const Piece &piece = pieceAt(row(rowNumber), offset);
    int inPiece = int(offset - piece.offset);
    // The layout also contains the composition, which the store does not. With a 4-unit
    // composition at 2 in the piece and its caret at 3, the offset there maps to 2 + 3 = 5, and
    // the next offset to 3 + 4 = 7.
    if (preeditIn(rowNumber, piece) && offset - piece.offset >= m_preeditOffset - piece.offset)
        inPiece += offset == m_preeditOffset ? m_preeditCursor : int(m_preedit.size());
    return piece.x + piece.layout->lineAt(0).cursorToX(inPiece);
}

qsizetype TextRows::xToCursor(qsizetype rowNumber, qreal x)
{
    const Row &laid = row(rowNumber);
    for (const Piece &piece : laid.pieces) {
        // The last piece also takes any x beyond the end of the row.
        if (x < piece.x + piece.width || &piece == &laid.pieces.back()) {
            qsizetype inPiece = piece.layout->lineAt(0).xToCursor(
                x - piece.x, QTextLine::CursorBetweenCharacters);
            // Takes the composition out again: with 4 units at 2, layout position 4 lies inside it
            // and gives 2, while position 7 gives 3.
            if (preeditIn(rowNumber, piece) && inPiece > m_preeditOffset - piece.offset)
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
    if (edited != m_rows.end()) {
        Row &row = edited->second;
        for (auto piece = row.pieces.begin(); piece != row.pieces.end(); ++piece) {
            // An insertion at the edge of two pieces extends the earlier one: with pieces of 128
            // and 172 units, 5 units inserted at 128 make the first 133 long and move the second
            // to offset 133.
            if (offset > piece->offset + piece->length)
                continue;
            const qsizetype length = piece->length + inserted - removed;
            if (offset + removed > piece->offset + piece->length || length <= 0
                || length > 2 * PieceLength)
                break; // spans pieces, or the piece wants cutting again: the whole row
            const QString text = m_store.rowText(firstRow);
            // A row in several pieces held no such characters when it was cut, so checking the
            // inserted units is enough.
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
    // These are row numbers from before the change, so the erase must come before the renumbering.
    m_rows.erase(m_rows.lower_bound(firstRow), m_rows.upper_bound(lastRow));
    if (rowDelta == 0)
        return;
    // Moves the map nodes, so the layouts survive the renumbering. A second map keeps old and new
    // numbers apart: with a delta of 1, row 5 becomes 6 while the old 6 may still be waiting.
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
    // Both the row that showed the earlier composition and the one that gets the new are dropped,
    // and row() lays them out again with the current state.
    if (m_preeditRow >= 0)
        m_rows.erase(m_preeditRow);
    m_preedit = text;
    m_preeditFormats = formats;
    m_preeditRow = text.isEmpty() ? -1 : rowNumber;
    m_preeditOffset = offset;
    m_preeditCursor = cursor;
    m_rows.erase(rowNumber);
}
