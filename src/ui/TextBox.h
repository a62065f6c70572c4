#pragma once

#include "editor/Document.h"
#include "text/LineBreak.h"
#include "ui/TextRows.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRawFont>
#include <QRect>
#include <QStaticText>
#include <QUrl>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QMenu;
class QPainter;
class QMimeData;

// The multi-line text box of the main window: the view and the input of a Document. The document
// holds the text, the selection and the history; the box lays out and paints its rows, scrolls,
// draws the caret and an input method's composition, and turns keys, the mouse, drags and the
// clipboard into the document's commands.
//
// The text box's own text, selection and edit functions below are those of its document (see
// Document), kept here for the windows that use the box as a text box. A line that code places
// longer than LongLineLimit is shown in rows of that length (a cut writes nothing into the text).
// The view wraps at its right edge when asked to (setWrap); see TextRows and the screen rows below.
class TextBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Rows of this length keep ordinary long paragraphs whole on screen, and the view lays out
    // only the pieces of a row that an edit touched (see TextRows), so their length costs nothing
    // per key press.
    static constexpr qsizetype LongLineLimit = Document::LongLineLimit;

    // The box shows and edits document, which its owner keeps alive for as long as the box.
    explicit TextBox(Document &document, QWidget *parent = nullptr);
    ~TextBox() override;

    Document *document() const { return m_document; }

    // The whole document with its own breaks: one copy of the document per call.
    QString text() const;
    // The whole document without a copy, valid until the next change: what the tools search.
    QStringView textView() const;
    // The same where it lies, in the two runs around the store's gap: nothing moves or is copied.
    TextSpans textSpans() const;
    // Replaces the whole document; the caret goes to the start and the undo history is cleared.
    void setText(const QString &text);
    // Appends to the end as if text() + piece were set, without copying the document: a CR that
    // ends one piece and an LF that starts the next are one CR LF. Clears the undo history.
    void appendText(QStringView piece);
    qsizetype length() const;
    // The line breaks of the text (not the cuts of long lines), and the rows on screen.
    qsizetype breakCount() const;
    qsizetype rowCount() const { return store().rowCount(); }
    qsizetype rowLength(qsizetype row) const { return store().rowLength(row); }

    qsizetype selStart() const { return m_document->selStart(); }
    // Moves the caret and collapses the selection. A position between the CR and the LF of a break
    // goes before the break.
    void setSelStart(qsizetype start);
    qsizetype selLength() const { return m_document->selLength(); }
    // Selects length units from selStart(); an end between CR and LF takes the whole break.
    void setSelLength(qsizetype length);
    QString selText() const;
    // The selection's text as the clipboard gives it to other programs (an escaped byte becomes
    // U+FFFD), made when asked for: it stays the text selected now whatever edits come later.
    // Waits for a load.
    std::function<QString()> selectionForClipboard() const;
    // Replaces the selection as one undo step, keeping the breaks of text; the caret ends after it.
    void setSelText(const QString &text);

    // 0 left, 1 right, 2 centre; other values are ignored.
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    // Rows wrap at the view's right edge, each screen row aligned on its own. Off by default.
    bool wraps() const { return m_rows.wraps(); }
    void setWrap(bool on);

    // The break Enter, pastes and drops put in. Breaks already in the text keep their kinds.
    LineBreak documentBreak() const { return m_document->documentBreak(); }
    void setDocumentBreak(LineBreak kind);

    // A paste the user asked for: replaces the selection with text in the document's break, as an
    // undo step and a user edit.
    void pasteFromUser(const QString &text);

    bool isLoading() const { return m_document->isLoading(); }

    bool isReadOnly() const { return m_document->isReadOnly(); }
    void setReadOnly(bool readOnly);
    bool isUndoAvailable() const { return m_document->isUndoAvailable(); }
    bool isRedoAvailable() const { return m_document->isRedoAvailable(); }

    // Where the caret is drawn, in the viewport's coordinates.
    QRect cursorRect() const;
    // The menu of the right mouse button: undo, redo, cut, copy, paste, delete, select all.
    QMenu *createStandardContextMenu(const QPoint &position = {});

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // すべて強調: every match in the rows shown is marked, as search finds them in a slice of the
    // text (its units, and where it starts) and gives them as start and length. Only the rows on
    // the screen are searched, at each paint. An empty search clears the marks; so does Esc.
    using HighlightSearch = std::function<std::vector<std::pair<qsizetype, qsizetype>>(
        QStringView rows, qsizetype start)>;
    void setHighlightSearch(HighlightSearch search);
    bool hasHighlights() const { return bool(m_highlightSearch); }

    // 行番号: a gutter left of the text numbers the lines (a row that a cut continues, and the
    // further screen rows of a wrapped row, have none); the caret's line's number stands out. The
    // text, the caret, the mouse and the input method's rectangle all start right of it.
    bool showsLineNumbers() const { return m_lineNumbers; }
    void setLineNumbers(bool on);
    // The gutter's width in the viewport, 0 without line numbers: as wide as the last line's
    // number, and at least two digits.
    int gutterWidth() const { return m_gutterWidth; }
    // 現在行の強調: every screen row of the caret's row is tinted behind its text.
    bool highlightsCurrentLine() const { return m_currentLine; }
    void setCurrentLineHighlight(bool on);
    // 編集記号: full-width spaces (a square), tabs (»), each kind of break (CR LF ↵, LF ↓, CR ←)
    // and the end of the text ([EOF]) are drawn as marks over the text, never put in it.
    bool showsMarks() const { return m_marks; }
    void setShowMarks(bool on);
    // Tab stops every this many widths of a space of the view's font: 8 unless set.
    int tabWidth() const { return m_tabWidth; }
    void setTabWidth(int columns);
    // The mark drawn after a row's text: its break's, [EOF] after the last row, else empty.
    QString endMark(qsizetype row) const;

public Q_SLOTS:
    // The user's commands; each is a user edit when it changes the text.
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void selectAll();

Q_SIGNALS:
    // Every key press that reaches the box, before the box handles it.
    void keyDown(QKeyEvent *event);
    // The content changed, by the user or by code.
    void change();
    // The user changed the content: typing, input-method commits, cut, paste, delete, undo, redo,
    // drops. Not sent for text placed by code nor for keys that change nothing.
    void userEdit();
    // Local files were dropped on the box (in the order of the drop); they are not inserted as
    // text.
    void filesDropped(const QList<QUrl> &urls);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void tellInputMethodWhereTheCaretIs();
    const std::vector<std::pair<qsizetype, qsizetype>> &highlightsIn(qsizetype row);
    void forgetHighlights(qsizetype firstRow, qsizetype lastRow, qsizetype rowDelta);
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    std::pair<qsizetype, qsizetype> wholeLineAt(qsizetype position) const;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TextBoxAccessible;
    using Snap = Document::Snap;

    const TextStore &store() const { return m_document->store(); }
    qsizetype caret() const { return m_document->caret(); }
    qsizetype anchor() const { return m_document->anchor(); }
    void setSelection(qsizetype anchor, qsizetype caret)
    {
        m_document->setSelection(anchor, caret);
    }

    // ---- what the document tells its view (TextBox.cpp) ----
    void documentReplaced(const Document::Change &change);
    void documentReset();
    void stepApplied();
    void selectionChanged(qsizetype from, qsizetype to);
    void readOnlyChanged(bool readOnly);

    // ---- the view (TextBoxView.cpp) ----
    // A row on screen: a row of the store and, wrapped, which of its screen rows (else 0).
    //
    // The vertical scroll bar counts the store's rows, whatever they wrap into: its value is the
    // row at the top, and m_topLine the screen row of it shown first. So the scroll bar is an
    // estimate when wrapped (a row of ten screen rows takes one step of it), and no row outside
    // the view is ever laid out for it; keys, the mouse and the caret move by screen rows.
    struct ScreenRow
    {
        qsizetype row = 0;
        qsizetype line = 0;
        bool operator==(const ScreenRow &) const = default;
    };
    int rowHeight() const { return m_rows.rowHeight(); }
    int visibleRows() const;
    ScreenRow topRow() const;
    ScreenRow screenRowOf(qsizetype position) const;
    // The screen row count rows below from (above when negative), as far as the document goes.
    ScreenRow screenRowAfter(ScreenRow from, qsizetype count) const;
    // Screen rows from the top of the view down to at: exact for rows near the view; for rows
    // further away a figure that is as far outside the view.
    qsizetype screenRowsFromTop(ScreenRow at) const;
    void scrollTo(ScreenRow top);
    qreal lineX(ScreenRow at) const; // where it starts, by the alignment and the scroll
    void updateWrapWidth();
    QPointF positionPoint(qsizetype position) const; // top left of the caret at position
    qsizetype positionAt(const QPointF &point) const;
    void updateScrollBars();
    // Repaints the rows first to last where they are in view.
    void updateRows(qsizetype first, qsizetype last);
    void ensureCaretVisible();
    void restartBlinking();
    void rowsChanged();
    // Where the text starts in the viewport, right of the gutter, and the width it has.
    int textLeft() const;
    int textRoom() const;

    // ---- line numbers and marks (TextBoxMarks.cpp) ----
    void updateGutterWidth();
    void applyTabWidth();
    // The number shown in the gutter for the row, 0 for a row a cut continues.
    qsizetype lineNumberOf(qsizetype row) const;
    // The room the end mark of a screen row takes after its text, 0 without marks.
    qreal endMarkWidth(ScreenRow at) const;
    struct GutterRow
    {
        qreal y = 0;
        qsizetype number = 0;
        bool current = false;
    };
    void paintCurrentLine(QPainter &painter, qreal y) const;
    void paintMarks(
        QPainter &painter, const TextRows::Piece &piece, QPointF at, qsizetype pieceStart) const;
    void paintEndMark(QPainter &painter, qsizetype row, QPointF at) const;
    void paintGutter(QPainter &painter, const QRect &exposed, const std::vector<GutterRow> &rows);
    // The marks and digits laid out once for the font: shaping them at every paint would cost a
    // key press more than the rest of these drawings together.
    struct MarkTexts
    {
        QFont font;
        // The digits' glyphs, a number drawn as one run of them.
        QRawFont digitFont[2]; // regular, bold
        quint32 digits[2][10] = {};
        qreal digitAscent[2] = {};
        QStaticText tab;
        QStaticText ends[4]; // CR LF, LF, CR, the end
        qreal endWidths[4] = {};
        qreal digitWidth = 0;
        qreal charWidth = 0;
    };
    const MarkTexts &markTexts() const;
    mutable MarkTexts m_markTexts;

    // ---- the user's input (TextBoxInput.cpp) ----
    bool moveByKey(QKeyEvent *event);
    bool editByKey(QKeyEvent *event);
    bool refuseReadOnly() const;
    qsizetype rowMove(qsizetype position, qsizetype rows);
    QMimeData *mimeDataOfSelection() const;
    void updateSelectionClipboard() const;

    Document *const m_document;
    TextRows m_rows;
    // Up and Down keep to the column the caret had when they started.
    qreal m_wantedX = -1;

    int m_alignment = 0;
    qsizetype m_topLine = 0;
    bool m_scrolling = false; // the box itself moves the scroll bar (scrollTo)
    int m_wheelDelta = 0; // of the wheel, not yet a whole screen row

    // The composition of an input method, shown at the caret and not yet in the text.
    QString m_preedit;

    QBasicTimer m_blink;
    QBasicTimer m_scrollBarsLater;
    bool m_scrollBarsDue = false;
    bool m_caretShown = true;

    // Mouse selection and dragging.
    bool m_selecting = false;
    bool m_mayDrag = false;
    QPoint m_pressPoint;
    QElapsedTimer m_sinceDoubleClick;
    // The word a double click selected, while the button that made it is held: dragging on
    // extends the selection by whole words. from is -1 otherwise.
    qsizetype m_wordFrom = -1;
    qsizetype m_wordTo = -1;
    // The same by whole lines, for a press on the line numbers.
    bool m_byLines = false;
    QBasicTimer m_autoScroll;
    QPoint m_lastMousePoint;
    qsizetype m_dropCaret = -1;
    HighlightSearch m_highlightSearch;
    // The marks of each row painted since, as offsets in the row (highlightsIn).
    std::unordered_map<qsizetype, std::vector<std::pair<qsizetype, qsizetype>>> m_highlightedRows;
    // Where the input method was last told the caret is (tellInputMethodWhereTheCaretIs).
    QRect m_toldCaretRect;
    QPoint m_toldCaretOnScreen;
    QPointer<QWidget> m_watchedWindow;
    bool m_lineNumbers = false;
    bool m_currentLine = false;
    bool m_marks = false;
    int m_tabWidth = 8;
    int m_gutterWidth = 0;
};
