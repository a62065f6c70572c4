#pragma once

#include "text/LineBreak.h"
#include "text/TextMark.h"

#include <QString>

#include <optional>
#include <vector>

// The undo and redo history of a text: each step is the replacements one command made, in order
// (or one overwrite, below), with the selection before it, so undo puts back text and selection
// alike.
class EditHistory
{
public:
    // The marks (see TextMark) of each text go and come with it, by their index in the text: an
    // undo that puts a file's characters back puts back how the file wrote them.
    struct Replacement
    {
        qsizetype position = 0;
        QString removed;
        QString inserted;
        std::vector<TextMark> removedMarks;
        std::vector<TextMark> insertedMarks;
    };
    struct Selection
    {
        qsizetype anchor = 0;
        qsizetype caret = 0;
    };
    // One text put over another of its length at each of many places, which do not move (a
    // replace-all in place): the places and the two texts once, for there may be hundreds of
    // thousands of them.
    struct Overwrite
    {
        std::vector<qsizetype> positions; // ascending
        QString removed;
        QString inserted;
        std::vector<TextMark> removedMarks; // by their place in the text
    };
    // What a step changed in the document's format besides its text (a break conversion: the
    // break Enter types and the final break), so that its undo and redo give that back too.
    struct FormatChange
    {
        LineBreak documentBefore = LineBreak::CrLf;
        LineBreak documentAfter = LineBreak::CrLf;
        std::optional<LineBreak> finalBefore;
        std::optional<LineBreak> finalAfter;
    };
    // A step is its replacements, in order, or one overwrite (positions not empty).
    struct Step
    {
        std::vector<Replacement> replacements;
        Overwrite overwrite;
        Selection before;
        std::optional<FormatChange> format;
    };
    // How a replacement may join the step before it: typing joins typing that ended where it
    // starts, and a Backspace or Delete joins the one before it, as long as nothing else (a move
    // of the caret, another command) came between.
    enum class Kind { Other, Typing, Deleting };

    // Records a replacement. It joins the last step when its kind allows, or when a step is open.
    void record(Replacement replacement, Selection before, Kind kind);
    // The format change the step just recorded carries.
    void setLastStepFormat(const FormatChange &change)
    {
        if (m_done > 0)
            m_steps[m_done - 1].format = change;
    }
    // An overwrite is a step of its own, never joined and recorded outside begin() and end().
    void recordOverwrite(Overwrite overwrite, Selection before);
    // Replacements recorded between begin() and end() make one step.
    void begin();
    void end();
    // Anything that is not an edit of the same kind ends joining (a caret move, a command).
    void breakJoining() { m_joinable = Kind::Other; }
    void clear();

    // The save point: where the history stood when the text was last written. An undo or redo back
    // to it gives the written text again; an edit after an undo past it loses it for good. A new
    // history (clear) starts at it.
    void markSavePoint()
    {
        m_savedAt = m_done;
        breakJoining(); // typing on must not join the step the file holds
    }
    void forgetSavePoint() { m_savedAt = NoSavePoint; }
    bool atSavePoint() const { return m_savedAt == m_done; }

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The step to undo or redo, which the caller applies; nullptr when there is none.
    const Step *undo();
    const Step *redo();

private:
    void forgetUndone();

    std::vector<Step> m_steps;
    std::size_t m_done = 0; // steps [0, m_done) are done, the rest undone
    static constexpr std::size_t NoSavePoint = std::size_t(-1);
    std::size_t m_savedAt
        = 0; // m_done at the save point, NoSavePoint when no state is the saved one
    int m_openDepth = 0;
    bool m_openStepStarted = false;
    Kind m_joinable = Kind::Other;
    qsizetype m_joinAt = -1; // where the next typed unit must go, or the last deletion was
};
