#pragma once

#include "host/TextRows.h"
#include "text/EditHistory.h"
#include "text/LineBreak.h"
#include "text/TextStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QUrl>

#include <functional>

class QMenu;
class QMimeData;

// The multi-line text box of the main window: an editor view of our own over a TextStore, so that
// the text it holds is the document exactly as it is written, and a 100 MB file or a 50 MB answer
// of a server goes in at about the speed of copying it.
//
// Positions (selStart, selLength) count UTF-16 units of text(), where a CR LF counts two. The caret
// never stands between the CR and the LF of a break. Text placed by code (setText, appendText,
// setSelText) keeps its breaks and is not a user edit; breaks typed with Enter, pasted or dropped
// become the document's break. The view does not wrap; a line that code places longer than
// LongLineLimit is shown in rows of that length (a cut writes nothing into the text).
class TextBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Rows of this length keep ordinary long paragraphs whole on screen, and the view lays out
    // only the pieces of a row that an edit touched (see TextRows), so their length costs nothing
    // per key press.
    static constexpr qsizetype LongLineLimit = 2000;

    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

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
    // The units of the text that are breaks (a CR LF counts two).
    qsizetype breakUnits() const;
    qsizetype rowCount() const { return m_store.rowCount(); }
    qsizetype rowLength(qsizetype row) const { return m_store.rowLength(row); }

    qsizetype selStart() const { return qMin(m_anchor, m_caret); }
    // Moves the caret and collapses the selection. A position between the CR and the LF of a break
    // goes before the break.
    void setSelStart(qsizetype start);
    qsizetype selLength() const { return qAbs(m_caret - m_anchor); }
    // Selects length units from selStart(); an end between CR and LF takes the whole break.
    void setSelLength(qsizetype length);
    QString selText() const;
    // Replaces the selection as one undo step, keeping the breaks of text; the caret ends after it.
    void setSelText(const QString &text);

    // 0 left, 1 right, 2 centre; other values are ignored.
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    // The break Enter, pastes and drops put in. Breaks already in the text keep their kinds.
    LineBreak documentBreak() const { return m_documentBreak; }
    void setDocumentBreak(LineBreak kind);

    // A paste the user asked for: replaces the selection with text in the document's break, as an
    // undo step and a user edit.
    void pasteFromUser(const QString &text);

    // A load that fills the box in pieces between events. Until endLoading() the box is read-only,
    // and whatever needs the whole text first waits for it: text(), length(), appendText(),
    // setSelText(), pasteFromUser(), selectAll(), copy() and a key or input-method commit that
    // edits call finishNow (with a busy cursor), which must put the rest in with appendLoaded() and
    // call endLoading(). setText() drops a load instead: the text placed replaces it.
    void beginLoading(std::function<void()> finishNow);
    // Appends a piece of the load as appendText() does, without waiting for the rest. units is
    // the size the whole text will about have, so the box makes room for it once.
    void appendLoaded(QStringView piece);
    void reserve(qsizetype units) { m_store.reserve(units); }
    void endLoading();
    // What the loaded file's bytes said about single units beyond their text (see TextMark); they
    // move with the edits, and any text placed with setText() drops them.
    void setMarks(std::vector<TextMark> marks) { m_store.setMarks(std::move(marks)); }
    std::vector<TextMark> marks() const;
    bool isLoading() const { return m_loading; }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }

    // Where the caret is drawn, in the viewport's coordinates.
    QRect cursorRect() const;
    // The menu of the right mouse button: undo, redo, cut, copy, paste, delete, select all.
    QMenu *createStandardContextMenu(const QPoint &position = {});

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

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
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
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
    enum class Edit { Code, User };
    enum class Snap { Backward, Forward };

    // ---- the text (TextBox.cpp) ----
    qsizetype snapped(qsizetype position, Snap snap) const;
    // The line around position, across the cuts of a long line, without its break.
    qsizetype lineStart(qsizetype position) const;
    qsizetype lineEnd(qsizetype position) const;
    // The place at offset in row, kept on that row: the end of a row that a cut follows is also
    // the start of the next one, where the caret would show, so it goes before the last character.
    qsizetype inRow(qsizetype row, qsizetype offset) const;
    // The rows a change touched, to repaint.
    struct Touched
    {
        qsizetype first;
        qsizetype last;
    };
    Touched replaceInStore(
        qsizetype position, qsizetype count, QStringView text, qsizetype cutLength);
    // Every change of the text goes through here: the store, the rows on screen, the history.
    void replace(qsizetype position, qsizetype count, QStringView text, Edit edit,
        EditHistory::Kind kind = EditHistory::Kind::Other);
    void replaceSelection(QStringView text, Edit edit, EditHistory::Kind kind);
    // The user's text in the document's break.
    QString withDocumentBreaks(QStringView text) const;
    void applyStep(const EditHistory::Step &step, bool forward);
    void setSelection(qsizetype anchor, qsizetype caret);
    void waitForLoad() const;
    void textChanged(Edit edit);

    // ---- the view (TextBoxView.cpp) ----
    int rowHeight() const { return m_rows.rowHeight(); }
    int visibleRows() const;
    int firstVisibleRow() const;
    qreal rowX(qsizetype row) const; // where the row starts, by the alignment and the scroll
    QPointF positionPoint(qsizetype position) const; // top left of the caret at position
    qsizetype positionAt(const QPointF &point) const;
    void updateScrollBars();
    // Repaints the rows first to last where they are in view.
    void updateRows(qsizetype first, qsizetype last);
    void ensureCaretVisible();
    void restartBlinking();
    void rowsChanged();

    // ---- the user's input (TextBoxInput.cpp) ----
    bool moveByKey(QKeyEvent *event);
    bool editByKey(QKeyEvent *event);
    qsizetype wordBoundary(qsizetype position, bool forward) const;
    qsizetype characterBoundary(qsizetype position, bool forward) const;
    qsizetype rowMove(qsizetype position, qsizetype rows);
    void removeByKey(bool forward, bool word);
    void insertMimeData(const QMimeData *data, qsizetype at, bool moveSelection);
    QMimeData *mimeDataOfSelection() const;
    void selectWordAt(qsizetype position);
    void updateSelectionClipboard() const;

    TextStore m_store;
    TextRows m_rows;
    EditHistory m_history;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    // Up and Down keep to the column the caret had when they started.
    qreal m_wantedX = -1;

    LineBreak m_documentBreak = LineBreak::CrLf;
    int m_alignment = 0;
    bool m_readOnly = false;

    // The composition of an input method, shown at the caret and not yet in the text.
    QString m_preedit;

    QBasicTimer m_blink;
    QBasicTimer m_scrollBarsLater;
    // Takes the text's gap to the caret between events, so the first key press there is quick.
    QBasicTimer m_gapToCaret;
    bool m_scrollBarsDue = false;
    bool m_caretShown = true;

    // Mouse selection and dragging.
    bool m_selecting = false;
    bool m_mayDrag = false;
    QPoint m_pressPoint;
    QElapsedTimer m_sinceDoubleClick;
    QBasicTimer m_autoScroll;
    QPoint m_lastMousePoint;
    qsizetype m_dropCaret = -1;

    bool m_loading = false;
    mutable std::function<void()> m_finishLoading;
    bool m_readOnlyBeforeLoading = false;
};
