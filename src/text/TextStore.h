#pragma once

#include "text/GapVector.h"
#include "text/LineBreak.h"
#include "text/TextMark.h"
#include "text/TextSpans.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class WriteAhead;

// The text of a document exactly as it will be written, and the rows the editor shows it in.
//
// The text lives in a gap buffer, so a run of edits near one place (typing) costs about the edit
// itself, and appending at the end never copies what is already there. A row is one line of the
// view: the text between two breaks, or a piece of a long line that was cut so that the view
// never lays out millions of characters as one line. A cut is no character: it writes nothing,
// and positions (UTF-16 units of the text, a CR LF counting two) do not see it.
//
// Rows are found through an index of row starts that is kept up to date by every edit, at a cost
// of the rows the edit touches, not of the document.
class TextStore
{
public:
    TextStore();
    ~TextStore();
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    qsizetype length() const { return m_units.size(); }
    bool isEmpty() const { return m_units.isEmpty(); }
    char16_t at(qsizetype position) const;
    // A copy of count units from position (clamped to the text: as with QString::mid, the units
    // of the range that lie in the text, and a negative count means up to the end).
    QString mid(qsizetype position, qsizetype count) const;
    QString text() const { return mid(0, length()); }
    // The whole text without copying it: the gap is moved to the end first (which moves the text
    // after it once). Valid until the next change.
    QStringView view() const;
    // The whole text where it lies, as the runs before and after the gap: nothing moves, so a
    // reader of a large text (a save, a search) costs no copy. Valid until the next change.
    TextSpans spans() const
    {
        return {QStringView(m_units.data(), m_units.gapStart()),
            QStringView(m_units.data() + m_units.gapEnd(), m_units.capacity() - m_units.gapEnd())};
    }

    // Replaces count units at position by text. A break in text starts a row (a CR that comes to
    // stand before an LF makes one CR LF with it). Cuts inside the replaced units go, and so does a
    // cut that comes to stand next to a break or at either end of the text. When cutLength is
    // above 0, the inserted text is cut so that a row it makes longer than cutLength is cut every
    // cutLength units from the row's start, at positions inside the inserted text only and never
    // between the two halves of a surrogate pair.
    //
    // In detail: a cut at position stays before the inserted text and one at position + count
    // comes after it (with nothing inserted the two become one). A kept cut that comes to stand
    // between a high and a low surrogate goes too, so no row ever starts inside a pair. The
    // positions the inserted text may be cut at are [position, position + text.size()], both
    // edges included, so that appending a line in pieces cuts it exactly where appending it at
    // once does; a cut that would split a surrogate pair moves one unit earlier, even when that
    // is one unit before the inserted text. Each cut counts cutLength from the row start before it.
    void replace(qsizetype position, qsizetype count, QStringView text, qsizetype cutLength = 0);
    // Puts text over as many units at each of positions (ascending, at least text.size() apart),
    // with the result of replace(position, text.size(), text, cutLength) at each, where neither
    // text nor the units it replaces hold a CR or an LF. No break moves then, so the units are
    // written where they lie (the gap stays) and the row index stays as it is; only a place that
    // touches a cut, or a row that cutLength would cut, goes through replace(). The index is read
    // along the places in one pass: a replace-all costs its places, not a search for each.
    void overwriteEach(
        std::span<const qsizetype> positions, QStringView text, qsizetype cutLength = 0);
    void append(QStringView text, qsizetype cutLength = 0)
    {
        replace(length(), 0, text, cutLength);
    }
    // Room for units more units right after the text, for a writer that makes the text where it
    // will stay (a decoder), saving the copy from a text of its own: it writes there, and
    // appendWritten() takes in what it wrote. Nothing else may change the store in between. The
    // room starts with the `kept` units written there before and not yet taken in (a load's
    // piece that is decoded while the one before goes in); they stay, after them the units.
    char16_t *appendRoom(qsizetype units, qsizetype kept = 0);
    // Takes in the first units units of the room as append() takes the same text, in one pass.
    void appendWritten(qsizetype units, qsizetype cutLength = 0);
    // Moves the gap at most units toward position, so that an edit there later moves little of the
    // text; true once it is there. Idle time can take a large document's gap to the caret in
    // steps, before the user types.
    bool moveGapToward(qsizetype position, qsizetype units);
    void clear();
    // Room for a text of units without moving it again (a load knows its size beforehand).
    void reserve(qsizetype units);
    // The bytes a new buffer would take if the text grew by units now (0 when the room is there):
    // an edit asks before it starts whether they can be had.
    qint64 growthBytes(qsizetype units) const;
    // That buffer, made now: an edit that then grows the text by units allocates nothing for its
    // units once it has begun to change the rows (an allocation that fails comes before).
    void makeRoom(qsizetype units)
    {
        if (units > 0)
            ensureGap(units);
    }

    // There is always at least one row; a text of n breaks and k cuts has n + k + 1.
    qsizetype rowCount() const;
    qsizetype rowStart(qsizetype row) const;
    // The units of the row, without the break after it.
    qsizetype rowLength(qsizetype row) const;
    QString rowText(qsizetype row) const { return mid(rowStart(row), rowLength(row)); }
    // The break that ends the row: None after a cut and after the last row.
    LineBreak breakAfter(qsizetype row) const;
    bool isCutAfter(qsizetype row) const
    {
        return row + 1 < rowCount() && breakAfter(row) == LineBreak::None;
    }
    // The row that holds position in its text or in its break after it; length() is in the last
    // row. A position between the CR and the LF of a break is in the row before the break; a
    // position at a cut is in the row that starts there, so rowAt(rowStart(row)) == row for every
    // row.
    qsizetype rowAt(qsizetype position) const;
    // The 0-based line (cuts do not end lines) that holds position, as rowAt() places it, in time
    // logarithmic in the rows.
    qsizetype lineAt(qsizetype position) const;
    // The breaks of the text, not counting cuts.
    qsizetype breakCount() const { return rowCount() - 1 - m_cutCount; }
    // The units of the text that are breaks: every CR and every LF.
    qsizetype breakUnits() const { return m_breakUnits; }
    // The CRs and LFs of a run of units.
    struct BreakUnits
    {
        qsizetype units = 0; // CRs and LFs
        qsizetype crs = 0;
        BreakUnits &operator+=(const BreakUnits &more)
        {
            units += more.units;
            crs += more.crs;
            return *this;
        }
    };
    // How many breaks of each kind the text holds, from the counts kept up to date by every edit.
    struct BreakKinds
    {
        qsizetype crLf = 0;
        qsizetype lf = 0;
        qsizetype cr = 0;
    };
    BreakKinds breakKinds() const
    {
        const qsizetype crLf = m_breakUnits - breakCount();
        return {crLf, m_breakUnits - m_crUnits - crLf, m_crUnits - crLf};
    }

    // Marks (see TextMark) stay on their units: an edit before a mark moves it along, an edit
    // that replaces its unit drops it, and clear() drops them all. They are kept like the row
    // starts, so an edit costs the marks between it and the last edit, and a text without marks
    // pays nothing for them.
    // Replaces every mark; marks are in ascending order of position, each inside the text.
    void setMarks(std::vector<TextMark> marks);
    // Every mark, in ascending order of position.
    std::vector<TextMark> marks() const;
    // The marks of [position, position + count), in ascending order: what a replace of those
    // units drops, for an undo to put back.
    std::vector<TextMark> marksIn(qsizetype position, qsizetype count) const;
    // Puts marks back, each at offset + its position (ascending, inside the text); one there
    // already gives way.
    void addMarks(qsizetype offset, std::span<const TextMark> marks);
    qsizetype markCount() const;
    std::optional<quint16> markAt(qsizetype position) const;

    // Whether the store's own bookkeeping holds: the gap buffer's bounds, row boundaries ascending
    // and each after a break or at a place a cut may stand, the counts of cuts, breaks and break
    // units, the marks in order inside the text. Reads the whole text; debug builds check it after
    // each replace of a text up to a million units, and the tests after theirs.
    bool checkInvariants() const;

    // For a reader that holds textSpans-like views of the units on another thread: told once, on
    // this thread, before any unit moves or changes (an edit, a gap moved by a read, growth, the
    // store's end), so that it can let go first. Replaces the one told before.
    void setBeforeUnitsMove(std::function<void()> told) const
    {
        m_beforeUnitsMove = std::move(told);
    }

private:
    class Rows;
    class Marks;

    // The steps of replace().
    struct KeptCuts
    {
        bool atStart = false;
        bool atEnd = false;
    };
    QStringView outsideBuffer(QStringView text, QString &copy) const;
    KeptCuts removeBoundaries(qsizetype position, qsizetype count);
    void replaceUnits(qsizetype position, qsizetype count, QStringView text);
    BreakUnits addBoundaries(
        qsizetype position, QStringView text, qsizetype cutLength, KeptCuts kept);

    // Where the unit at position lies in the buffer.
    const char16_t *unitAt(qsizetype position) const { return &m_units.at(position); }
    void moveGap(qsizetype position) const;
    // Tells the reader on another thread, once, that the units are about to move or change.
    void beforeUnitsMove() const;
    void ensureGap(qsizetype units, qsizetype keptInGap = 0);
    void growTo(qsizetype capacity, qsizetype keptInGap = 0);
    // The units of the break that ends right before boundary, 0 for a cut.
    qsizetype breakLengthBefore(qsizetype boundary) const;
    bool isValidCut(qsizetype position) const;
    BreakUnits breakUnitsIn(qsizetype position, qsizetype count) const;

    // The units of the text. Reads move its gap too (view()), hence mutable.
    mutable GapVector<char16_t, GapGrowth::Fresh> m_units;
    mutable std::function<void()> m_beforeUnitsMove;
    // Faults in the pages of a large reserved text ahead of its end while it is written; goes
    // before the units do.
    mutable std::unique_ptr<WriteAhead> m_writeAhead;
    qsizetype m_cutCount = 0;
    qsizetype m_breakUnits = 0;
    qsizetype m_crUnits = 0;
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<Rows> m_cuts; // the boundaries of m_rows that are cuts
    std::unique_ptr<Marks> m_marks;
};
