#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <map>
#include <memory>
#include <vector>

class TextStore;

// The laid-out rows of a text view: the rows on screen, each in pieces of at most a few hundred
// characters that are laid out on their own.
//
// Qt shapes text at a few microseconds a character for Japanese, so a row of thousands of
// characters laid out whole at every key press would take milliseconds. An edit inside one piece
// lays out that piece again and moves the pieces after it; the glyphs of every piece are kept, so a
// repaint shapes nothing. Rows that leave the screen are let go (keepOnly), so the memory is that
// of one screen whatever the document's size.
//
// With a wrap width the pieces of a row are its screen rows instead: each is laid out on its own,
// broken where Qt would wrap it (after a blank in Latin text, between any two characters in
// Japanese, never inside one character), and each starts at x 0. Only the rows asked for are
// broken, so turning wrap on or resizing costs the rows in view, whatever the document's size.
class TextRows
{
public:
    struct Piece
    {
        qsizetype offset = 0; // in the row
        qsizetype length = 0;
        qreal x = 0;
        qreal width = 0;
        // The layout's line 0 shows the piece; wrapped, its text may run on past the piece.
        std::unique_ptr<QTextLayout> layout;
        bool preedit = false; // the composition shows in this piece
    };
    struct Row
    {
        std::vector<Piece> pieces; // never empty
        qreal width = 0; // unwrapped, the row's; wrapped, its widest screen row's
    };

    explicit TextRows(const TextStore &store);

    void setFont(const QFont &font);
    void setTabStopDistance(qreal distance);
    int rowHeight() const { return m_rowHeight; }
    qreal ascent() const { return m_ascent; }
    // The widest row laid out since the last clear(): the view's width for its scroll bar.
    qreal widestRow() const { return m_widest; }

    // Rows wrap at width (0: they do not). Every row is laid out again when asked for.
    void setWrapWidth(qreal width);
    bool wraps() const { return m_wrapWidth > 0; }
    // The screen rows of a row: its pieces when wrapped, else one.
    qsizetype lineCount(qsizetype row)
    {
        return wraps() ? qsizetype(this->row(row).pieces.size()) : 1;
    }
    // The screen row of offset in row; an offset where two meet is the second's.
    qsizetype lineOf(qsizetype row, qsizetype offset);
    // Where a screen row starts and ends in its row.
    qsizetype lineStart(qsizetype row, qsizetype line);
    qsizetype lineEnd(qsizetype row, qsizetype line);
    qreal lineWidth(qsizetype row, qsizetype line);

    const Row &row(qsizetype row);
    qreal cursorToX(qsizetype row, qsizetype offset);
    // Unwrapped, x is from the row's start; wrapped, from the start of screen row line, and the
    // offset stays inside it (before its last character when another row follows).
    qsizetype xToCursor(qsizetype row, qreal x, qsizetype line = 0);

    // The store replaced units in rows [firstRow, lastRow] (numbers from before the change), which
    // now number lastRow - firstRow + 1 + rowDelta rows. When one row changed inside itself,
    // offset, removed and inserted say where, so only its piece there is laid out again.
    void textReplaced(qsizetype firstRow, qsizetype lastRow, qsizetype rowDelta, qsizetype offset,
        qsizetype removed, qsizetype inserted);
    void clear(); // the whole text changed
    void keepOnly(qsizetype firstRow, qsizetype lastRow);

    // An input method's composition shown at offset in row; an empty text takes it away.
    void setPreedit(qsizetype row, qsizetype offset, const QString &text,
        const QList<QTextLayout::FormatRange> &formats, int cursor);

private:
    void layOut(qsizetype rowNumber, Row &row) const;
    void layOutPiece(qsizetype rowNumber, const QString &rowText, Piece &piece) const;
    void layOutWrapped(qsizetype rowNumber, const QString &rowText, Row &row) const;
    QTextOption textOption(QTextOption::WrapMode mode) const;
    void placePieces(Row &row);
    const Piece &pieceAt(const Row &row, qsizetype offset) const;
    bool preeditIn(qsizetype rowNumber, const Piece &piece) const;

    const TextStore &m_store;
    QFont m_font;
    qreal m_tabStop = 80;
    int m_rowHeight = 16;
    qreal m_ascent = 12;
    qreal m_widest = 0;
    qreal m_wrapWidth = 0;
    std::map<qsizetype, Row> m_rows;

    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    qsizetype m_preeditRow = -1;
    qsizetype m_preeditOffset = 0;
    int m_preeditCursor = 0;
};
