/*
 * Keeps one list of steps split by a done count: recording cuts off the undone tail and then
 * extends the last step or appends one, while undo and redo only move the count and hand out the
 * step it crosses. Joining changes a step without changing the count.
 */
#include "text/EditHistory.h"

void EditHistory::forgetUndone()
{
    m_steps.resize(m_done);
    // Saved at 5, undone to 3: two new edits would bring the count back to 5 with different text.
    if (m_savedAt != NoSavePoint && m_savedAt > m_done)
        m_savedAt = NoSavePoint; // the saved state was among the steps undone
}

void EditHistory::record(Replacement replacement, Selection before, Kind kind)
{
    forgetUndone(); // a new edit forgets what was undone
    if (m_openDepth > 0 && m_openStepStarted) {
        m_steps.back().replacements.push_back(std::move(replacement));
        return;
    }
    if (m_openDepth == 0 && kind == m_joinable && kind != Kind::Other && !m_steps.empty()) {
        Replacement &last = m_steps.back().replacements.back();
        if (kind == Kind::Typing && replacement.removed.isEmpty()
            && replacement.position == m_joinAt) {
            last.inserted += replacement.inserted;
            m_joinAt += replacement.inserted.size();
            return;
        }
        if (kind == Kind::Deleting && replacement.inserted.isEmpty() && last.inserted.isEmpty()) {
            if (replacement.position + replacement.removed.size() == last.position) {
                last.position = replacement.position; // Backspace after Backspace
                // Removing "c" at 2, then "b" at 1, gives "bc" at 1, so marks already held shift
                // right by the new length.
                for (TextMark &mark : last.removedMarks)
                    mark.position += replacement.removed.size();
                last.removedMarks.insert(last.removedMarks.begin(),
                    replacement.removedMarks.begin(), replacement.removedMarks.end());
                last.removed.prepend(replacement.removed);
                return;
            }
            if (replacement.position == last.position) {
                // Marks are shifted by the old length of last.removed, so this must precede the
                // append.
                for (TextMark mark : replacement.removedMarks) // Delete after Delete
                    last.removedMarks.push_back({mark.position + last.removed.size(), mark.value});
                last.removed += replacement.removed;
                return;
            }
        }
    }
    m_joinable = m_openDepth > 0 ? Kind::Other : kind;
    // Read before the move below empties replacement.
    m_joinAt = replacement.position + replacement.inserted.size();
    m_steps.push_back({{std::move(replacement)}, {}, before, std::nullopt});
    m_done = m_steps.size();
    m_openStepStarted = m_openDepth > 0;
}

void EditHistory::recordOverwrite(Overwrite overwrite, Selection before)
{
    Q_ASSERT(m_openDepth == 0 && !overwrite.positions.empty()
        && overwrite.removed.size() == overwrite.inserted.size());
    forgetUndone();
    m_steps.push_back({{}, std::move(overwrite), before, std::nullopt});
    m_done = m_steps.size();
    // An overwrite step has no replacements, so a later join would call back() on an empty vector.
    m_joinable = Kind::Other;
}

void EditHistory::begin()
{
    // No step is added until something is recorded, so an empty group leaves none.
    if (m_openDepth++ == 0) {
        m_openStepStarted = false;
        m_joinable = Kind::Other;
    }
}

void EditHistory::end()
{
    if (m_openDepth > 0 && --m_openDepth == 0)
        m_openStepStarted = false;
}

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_savedAt = 0;
    m_joinable = Kind::Other;
    // Inside an open group, the next record must then start a step, as none is left to extend.
    m_openStepStarted = false;
}

const EditHistory::Step *EditHistory::undo()
{
    m_joinable = Kind::Other;
    // With three done, this returns index 2, which redo returns again. The pointer holds only
    // until the list next changes.
    return m_done > 0 ? &m_steps[--m_done] : nullptr;
}

const EditHistory::Step *EditHistory::redo()
{
    m_joinable = Kind::Other;
    return m_done < m_steps.size() ? &m_steps[m_done++] : nullptr;
}
