#pragma once

#include "editor/DocumentFile.h"
#include "text/EditHistory.h"
#include "text/LineBreak.h"
#include "text/TextStore.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Document;

// A part of a document's text as it was when taken, made into a string only when read: until the
// document is about to change it reads the document's store, and then it takes its own copy. The
// clipboard holds one, so Select All and Copy of a large document costs nothing until the text is
// pasted somewhere or the document changes.
class TextSnapshot
{
public:
    QString text() const;
    qsizetype size() const { return m_length; }

private:
    friend class Document;
    const Document *m_document = nullptr; // null once the text is taken
    qsizetype m_position = 0;
    qsizetype m_length = 0;
    QString m_taken;
};

// A text document without a window: the text with its rows, the undo history, the caret and the
// anchor of the selection, the break that Enter inserts, the file it is saved to (its format and
// which file it is), and the state of a running load. Every
// edit command of the editor is here; a view (TextBox) shows the document, maps the user's keys,
// mouse and input method to these commands, and learns from the signals what to paint again.
//
// Positions count UTF-16 units of text(), where a CR LF counts two. The caret never stands between
// the CR and the LF of a break. Text placed by code (setText, appendText, setSelText) keeps its
// breaks and is not a user edit; breaks typed with Enter, pasted or dropped become the document's
// break.
class Document : public QObject
{
    Q_OBJECT

public:
    // Rows of this length keep ordinary long paragraphs whole on screen, and the view lays out
    // only the pieces of a row that an edit touched, so their length costs nothing per key press.
    static constexpr qsizetype LongLineLimit = 2000;

    enum class Edit { Code, User };
    enum class Snap { Backward, Forward };

    // What one replacement did, for the views: removed units at position became inserted ones;
    // rows [firstRow, lastRow] (numbers from before) were touched and now number
    // lastRow - firstRow + 1 + rowDelta. The texts are valid while the signal is delivered.
    //
    // A replace-all in place (replaceEach with a text of the key's length and no breaks, or its
    // undo and redo) is one change of hundreds of thousands of places: then overwritten is the
    // units from position to the end of the last place, any of which may differ, none came or
    // went, and removed and inserted are empty.
    struct Change
    {
        enum class Source { Code, User, Load, History };
        qsizetype position = 0;
        qsizetype firstRow = 0;
        qsizetype lastRow = 0;
        qsizetype rowDelta = 0;
        QStringView removed;
        QStringView inserted;
        Source source = Source::Code;
        qsizetype overwritten = 0;
        qsizetype removedUnits() const { return overwritten > 0 ? overwritten : removed.size(); }
        qsizetype insertedUnits() const { return overwritten > 0 ? overwritten : inserted.size(); }
    };

    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    // The store itself, for views and readers that look at rows. It does not wait for a load.
    const TextStore &store() const { return m_store; }

    // ---- reading; each waits for a running load ----
    // The whole document with its own breaks: one copy of the document per call.
    QString text() const;
    // The whole document without a copy, valid until the next change: what the tools search.
    QStringView textView() const;
    TextSpans textSpans() const; // the text where it lies, on both sides of the gap
    qsizetype length() const;
    // The line breaks of the text (not the cuts of long lines), and the units that are breaks.
    qsizetype breakCount() const;
    qsizetype breakUnits() const;
    std::vector<TextMark> marks() const;
    // What the loaded file's bytes said about single units beyond their text (see TextMark); they
    // move with the edits, and any text placed with setText() drops them.
    void setMarks(std::vector<TextMark> marks) { m_store.setMarks(std::move(marks)); }

    // ---- the selection ----
    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    qsizetype selStart() const { return qMin(m_anchor, m_caret); }
    qsizetype selLength() const { return qAbs(m_caret - m_anchor); }
    QString selText() const { return m_store.mid(selStart(), selLength()); }
    // The selection's text as it is now, read when wanted (see TextSnapshot). Waits for a load.
    std::shared_ptr<const TextSnapshot> selectionSnapshot() const;
    // Moves the caret and collapses the selection; a position between CR and LF goes before it.
    void setSelStart(qsizetype start);
    // Selects length units from selStart(); an end between CR and LF takes the whole break.
    void setSelLength(qsizetype length);
    // (These two and setSelText() are code placing the caret: views bring it into view.)
    // Both ends as they are (the caller snapped them).
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll();

    // ---- places in the text ----
    qsizetype snapped(qsizetype position, Snap snap) const;
    // The line around position, across the cuts of a long line, without its break.
    qsizetype lineStart(qsizetype position) const;
    qsizetype lineEnd(qsizetype position) const;
    // The place at offset in row, kept on that row: the end of a row that a cut follows is also
    // the start of the next one, where the caret would show, so it goes before the last character.
    qsizetype inRow(qsizetype row, qsizetype offset) const;
    // Within a row by grapheme; across a break or a cut to the next row.
    qsizetype characterBoundary(qsizetype position, bool forward) const;
    // The next word start (forward) or the word start before position, passing over spaces.
    qsizetype wordBoundary(qsizetype position, bool forward) const;
    // The word around position, as a double click selects it: [first, second).
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;

    // ---- the document's break ----
    // The break Enter, pastes and drops put in. Breaks already in the text keep their kinds.
    LineBreak documentBreak() const { return m_documentBreak; }
    void setDocumentBreak(LineBreak kind);
    // The user's text in the document's break.
    QString withDocumentBreaks(QStringView text) const;

    // ---- the document's file ----
    // The format a save writes and the file the text came from. Placing text does not change it:
    // whoever loads, saves or empties the document says what its file now is.
    const DocumentFile &file() const { return m_file; }
    DocumentFile &file() { return m_file; }

    bool isReadOnly() const { return m_readOnly; }
    // Refuses the user's edits (typing, paste, cut, replace all, conversions) while set.
    void setReadOnly(bool readOnly);

    // ---- text placed by code ----
    // Replaces the whole document; the caret goes to the start and the undo history is cleared.
    void setText(const QString &text);
    // Appends to the end as if text() + piece were set, without copying the document: a CR that
    // ends one piece and an LF that starts the next are one CR LF. Clears the undo history.
    void appendText(QStringView piece);
    // The same for a piece made in place at the end (see TextStore::appendRoom), which spares a
    // large piece its copy: room for units, then the units written there taken in.
    char16_t *appendRoom(qsizetype units);
    void appendWritten(qsizetype units);
    // Replaces the selection as one undo step, keeping the breaks of text; the caret ends after it.
    void setSelText(const QString &text);

    // ---- the user's edits; each refuses while read-only and returns whether it changed the text
    // A paste: replaces the selection with text in the document's break, as an undo step.
    bool pasteFromUser(const QString &text);
    // Typed text replaces the selection; typing that follows typing is one undo step.
    bool typeText(QStringView text);
    // Enter: the document's break.
    bool insertBreak();
    // Backspace (forward false) or Delete, by character or by word; a selection goes instead.
    bool removeByKey(bool forward, bool word);
    // The selection goes, as an undo step of its own (cut, the menu's Delete, a drag moved out).
    bool removeSelection(EditHistory::Kind kind = EditHistory::Kind::Other);
    // A dropped text at at (its breaks become the document's); moveSelection moves the selection
    // there instead, as one undo step.
    bool dropText(const QString &text, qsizetype at, bool moveSelection);
    // An input method's commit: replacementStart and replacementLength from the caret go first.
    bool commitInput(const QString &text, qsizetype replacementStart, qsizetype replacementLength);
    // A replace command: count units at position become text, as one undo step and a user edit
    // (text is kept as it is, so a large replacement is never copied); the caret ends after it.
    bool replaceByUser(qsizetype position, qsizetype count, QString text);
    // A replace-all: key, which stands at each of positions (ascending, not overlapping, as they
    // were before any was replaced), becomes text there, as one undo step and one user edit. The
    // views hear of it as of an undo step (replacements, then stepApplied); the caret ends after
    // the last. A text of the key's length where neither holds a CR or an LF moves no unit and no
    // break: the store overwrites the places where they lie, the history keeps them as one
    // overwrite, and the views hear of one change over them all.
    bool replaceEach(
        const std::vector<qsizetype> &positions, const QString &key, const QString &text);
    // Places of the text, each replaced by its own text (ascending, not overlapping, as they were
    // before any was replaced), as one undo step and one user edit, heard as replaceEach's
    // general case is; the caret ends after the last. A pattern's replace-all, whose places
    // differ in length and whose texts differ by their groups.
    struct Replacement
    {
        qsizetype position = 0;
        qsizetype count = 0;
        QString text;
    };
    bool replaceRanges(const std::vector<Replacement> &replacements);
    // The whole text becomes text with marks (ascending, inside it), as one undo step placed by
    // code: a conversion that keeps every character, whose undo and redo bring the marks of
    // either side back with its text.
    // Given a format change, the step carries it: its undo and redo set the document's break and
    // final break as they were on that side. False when it was refused for lack of memory (see
    // setMemoryLeft).
    bool replaceAllKeepingMarks(const QString &text, std::vector<TextMark> marks,
        const std::optional<EditHistory::FormatChange> &format = std::nullopt);
    // The same for count units at position, with marks inside text (by their index in it): a
    // conversion of the selection. The caret ends after it.
    void replaceKeepingMarks(
        qsizetype position, qsizetype count, const QString &text, std::vector<TextMark> marks);
    // Texts put over as many units at their positions (ascending, apart), each with its marks
    // (by their index in it), as one undo step placed by code that keeps only those units: a
    // conversion that changed few characters of a large text. The caret ends after the last.
    struct Run
    {
        qsizetype position = 0;
        QString text;
        std::vector<TextMark> marks;
    };
    void overwriteRunsKeepingMarks(const std::vector<Run> &runs);
    bool undo();
    bool redo();

    // ---- memory ----
    // What the process may still allocate, asked before an edit that makes large copies: the
    // window gives the memory budget's; without it nothing is asked. An edit that would not fit,
    // or whose allocation fails on the way, is refused whole: the text, the selection and the
    // history stay as they were and memoryRefused says so.
    void setMemoryLeft(std::function<qint64()> memoryLeft) { m_memoryLeft = std::move(memoryLeft); }
    // Whether an edit that grows the text by grownBy units and copies copiedBytes on the way fits
    // into what is left; emits memoryRefused when not. For callers that make their own copies
    // first (a conversion of the whole text).
    bool editFits(qint64 grownBy, qint64 copiedBytes);
    // An edit's text could not be had for lack of memory (the clipboard's, a drop's): the views
    // hear of it as of an edit the document refused.
    void refuseForMemory() { emit memoryRefused(); }
    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }
    // The text as written last (see EditHistory's save point): marked by a save, forgotten when
    // the document holds what no history step gives back (a recovered backup, a new encoding).
    void markSavePoint() { m_history.markSavePoint(); }
    void forgetSavePoint() { m_history.forgetSavePoint(); }
    bool atSavePoint() const { return m_history.atSavePoint(); }

    // ---- a load that fills the document in pieces between events ----
    // Until endLoading() the document is read-only, and whatever needs the whole text first waits
    // for it: the readers above, appendText(), setSelText(), pasteFromUser(), selectAll() and the
    // user's edits call finishNow, which must put the rest in and call endLoading(). setText()
    // drops a load instead: the text placed replaces it.
    void beginLoading(std::function<void()> finishNow);
    // The load decodes its pieces in place (see TextStore::appendRoom): room for units after the
    // kept units it wrote there before, without waiting for the rest; appendWritten() takes them
    // in. The load may lend the room to a thread of its own: then it names the wait for that
    // thread, which whatever drops the load (setText(), endLoading()) makes first.
    char16_t *loadRoom(qsizetype units, qsizetype kept);
    void lendLoadRoom(std::function<void()> waitUntilReturned);
    // Room for a text of units, made once (a load knows about the size of its text).
    void reserve(qsizetype units) { m_store.reserve(units); }
    void endLoading();
    // Empties the document for the load to put its text in again from the start (it read the
    // file by an encoding that the rest of the file ruled out); the load goes on.
    void restartLoading();
    bool isLoading() const { return m_loading; }
    // The rest of a running load, now.
    void waitForLoad() const;

Q_SIGNALS:
    // Units were replaced (every edit, undo step and piece of a load).
    void replaced(const Document::Change &change);
    // The whole text was placed anew (setText): views lay out again from the top.
    void reset();
    // An undo or redo step was applied in full.
    void stepApplied();
    // The selection changed; positions [from, to] look different.
    void selectionChanged(qsizetype from, qsizetype to);
    // Code placed the caret (setSelStart, setSelLength, setSelText), even where it already was:
    // what a search found or a count appended is to be seen.
    void caretPlaced();
    void readOnlyChanged(bool readOnly);
    void loadingEnded();
    // The content changed, by the user or by code.
    void changed();
    // The user changed the content: typing, input-method commits, cut, paste, delete, undo, redo,
    // drops. Not sent for text placed by code nor for keys that change nothing.
    void userEdited();
    // An edit was refused for lack of memory (see setMemoryLeft); the text is as it was.
    void memoryRefused();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void applyReadOnly(bool readOnly);
    void replaceInStore(qsizetype position, qsizetype count, QStringView text, qsizetype cutLength,
        QStringView removed, Change::Source source);
    void overwriteInStore(const std::vector<qsizetype> &positions, QStringView text);
    // Every edit goes through here: the history, the store, the caret.
    bool replace(qsizetype position, qsizetype count, QStringView text, Edit edit,
        EditHistory::Kind kind = EditHistory::Kind::Other);
    bool replaceSelection(QStringView text, Edit edit, EditHistory::Kind kind);
    void applyStep(const EditHistory::Step &step, bool forward);
    std::vector<TextMark> marksIn(qsizetype position, qsizetype count) const;
    // The edits themselves, once their memory is found (see withinMemory).
    bool removeByKeyNow(bool forward, bool word);
    bool dropTextNow(const QString &dropped, qsizetype at, bool moveSelection);
    bool replaceEachNow(
        const std::vector<qsizetype> &positions, const QString &key, const QString &text);
    void replaceAllKeepingMarksNow(const QString &text, std::vector<TextMark> marks,
        const std::optional<EditHistory::FormatChange> &format);
    bool replaceRangesNow(const std::vector<Replacement> &replacements);
    bool applyStepWithinMemory(bool forward);
    // The units text takes once its breaks are the document's (see withDocumentBreaks).
    qsizetype unitsWithDocumentBreaks(QStringView text) const;
    // Runs edit unless it would not fit (see editFits); a failed allocation inside refuses too.
    bool withinMemory(qint64 grownBy, qint64 copiedBytes, const std::function<bool()> &edit);
    void textChanged(Edit edit);
    // Before the store changes: the snapshots still alive take their text.
    void takeSnapshots();

    TextStore m_store;
    EditHistory m_history;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    LineBreak m_documentBreak = LineBreak::CrLf;
    DocumentFile m_file;
    bool m_readOnly = false;

    // Takes the text's gap to the caret between events, so the first key press there is quick.
    QBasicTimer m_gapToCaret;

    bool m_loading = false;
    mutable std::function<void()> m_finishLoading;
    std::function<void()> m_loadRoomReturned; // waits until no other thread writes in the room
    bool m_readOnlyBeforeLoading = false;

    mutable std::vector<std::weak_ptr<TextSnapshot>> m_snapshots;
    std::function<qint64()> m_memoryLeft;
};
