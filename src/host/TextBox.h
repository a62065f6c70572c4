#pragma once

#include "text/LineBreak.h"

#include <QList>
#include <QPlainTextEdit>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

// A multi-line text box over QPlainTextEdit that holds the document exactly as it is written.
//
// The widget turns every line break into a block boundary, so the box keeps the kind of the break
// that precedes each block in that block's format (absent = the document's break). Positions
// (selStart, selLength) count UTF-16 units of text(), where a CR LF counts two.
//
// Text placed by code (setText, appendText, setSelText) keeps its breaks and is not a user edit.
// Breaks typed with Enter, pasted or dropped become the document's break.
class TextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Code-placed lines longer than this are shown cut into blocks joined by LineBreak::None, so
    // the widget never has to lay out one enormous line (a 50 MB one-line HTTP body, say). Qt lays
    // out a whole block (a line of the widget) again at every edit in it, and draws every glyph of
    // each line in view when the view scrolls along with the caret, at a few microseconds a
    // character for Japanese text: at this length a key press in a long line takes a few
    // milliseconds.
    static constexpr qsizetype LongLineLimit = 2000;

    explicit TextBox(QWidget *parent = nullptr);

    // The whole document with its own breaks: one copy of the document per call.
    QString text() const;
    // Replaces the whole document; the caret goes to the start and the undo history is cleared.
    void setText(const QString &text);
    // Appends to the end as if text() + piece were set, without copying the document: a CR that
    // ends one piece and an LF that starts the next are one CR LF. Clears the undo history.
    void appendText(QStringView piece);
    // The length of text(), without building it.
    qsizetype length() const;

    qsizetype selStart() const;
    // Moves the caret and collapses the selection. A position between the CR and the LF of a break
    // goes before the break.
    void setSelStart(qsizetype start);
    qsizetype selLength() const;
    // Selects length units from selStart(); an end between CR and LF takes the whole break.
    void setSelLength(qsizetype length);
    QString selText() const;
    // Replaces the selection as one undo step, keeping the breaks of text; the caret ends after it.
    void setSelText(const QString &text);

    // 0 left, 1 right, 2 centre; other values are ignored.
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    // The break Enter, pastes and drops put in. Breaks already in the text keep their kinds; when
    // it changes on a text of several lines, every line is visited and the undo history cleared,
    // so a load sets it before the text.
    LineBreak documentBreak() const { return m_documentBreak; }
    void setDocumentBreak(LineBreak kind);

    // A paste the user asked for: replaces the selection with text in the document's break, as an
    // undo step and a user edit.
    void pasteFromUser(const QString &text);

    // A load that fills the box in pieces between events. Until endLoading() the box is read-only,
    // and whatever needs the whole text first waits for it: text(), length(), appendText(),
    // setSelText(), pasteFromUser() and a key or input-method commit that edits call finishNow
    // (with a busy cursor), which must put the rest in with appendLoaded() and call endLoading().
    // setText() drops a load instead: the text placed replaces it.
    void beginLoading(std::function<void()> finishNow);
    // Appends a piece of the load as appendText() does, without waiting for the rest.
    void appendLoaded(QStringView piece);
    void endLoading();
    bool isLoading() const { return m_loading; }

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
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // A block whose format holds the kind of the break before it.
    struct OwnBreak
    {
        int blockStart;
        LineBreak kind;
    };
    // A block format to set right after a user's edit: kind, or none for the document's break.
    struct FormatFix
    {
        int blockStart;
        std::optional<LineBreak> kind;
    };
    enum class Snap { Backward, Forward };

    void document_contentsChange(int position, int removed, int added);
    void updateOwnBreaks(int position, int removed, int added, bool blockAtPositionToo);
    void rebuildOwnBreaks();
    void noteMergedBlock(int position);
    std::optional<LineBreak> ownBreakAt(int blockStart) const;
    LineBreak breakBefore(const QTextBlock &block) const;
    qsizetype extraUpTo(int widgetPosition) const;
    qsizetype textPosition(int widgetPosition) const;
    int widgetPosition(qsizetype textPosition, Snap snap) const;
    QString textBetween(int from, int to) const;

    // Inserts text line by line; every break becomes forcedBreak, or keeps its kind when that is
    // None. Long lines are cut at LongLineLimit.
    void insertText(QTextCursor &cursor, QStringView text, LineBreak forcedBreak);
    void insertLine(QTextCursor &cursor, QStringView line);
    bool insertQuickly(QTextCursor &cursor, QStringView text);
    void insertBreak(QTextCursor &cursor, LineBreak kind);
    void removeSelection(QTextCursor &cursor);
    void replaceSelectionByUser(QStringView text);
    void moveSelectionByDrop(QDropEvent *event);
    template<typename Handler>
    void handleUserInput(Handler &&handle);
    void applyFormatFixes(const std::vector<FormatFix> &fixes);
    void stepOverCutBoundary(const QKeyEvent *event);
    void waitForLoad() const;
    bool removeBreakByKey(const QKeyEvent *event);

    LineBreak m_documentBreak = LineBreak::CrLf;
    int m_alignment = 0;

    // The blocks (never the first) whose preceding break has a kind of its own, by position. It is
    // updated with every change, so it still knows the break before a block when an edit has
    // merged blocks and the widget kept the format of the wrong one.
    std::vector<OwnBreak> m_ownBreaks;
    mutable std::vector<qsizetype> m_extraBefore; // what the first i own breaks add to a position
    mutable bool m_extraValid = false;
    // False while no block format can hold a kind, so that uniform documents skip every scan.
    bool m_mayHaveOwnBreaks = false;
    // Set while the whole text or every format is rewritten; the list is rebuilt afterwards.
    bool m_bulkEdit = false;

    // While the box changes the document itself: no user edit (quiet), formats set right (own).
    int m_quietDepth = 0;
    int m_ownEditDepth = 0;
    // Counts the changes code made, so a fix-up after a user's edit can tell that code intervened.
    quint64 m_codeEdits = 0;
    // While a user's key, input method, mouse or menu is being handled.
    bool m_collectingEdits = false;
    std::vector<FormatFix> m_formatFixes;

    // While a load is filling the box: how to complete it, and whether the box was read-only
    // before.
    bool m_loading = false;
    mutable std::function<void()> m_finishLoading;
    bool m_readOnlyBeforeLoading = false;

    // Blocks in view whose layouts keep their glyphs between paints (see paintEvent), by number.
    std::vector<int> m_glyphsKept;
};
