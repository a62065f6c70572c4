/*
 * Keeps the stored text, the caret and anchor, the row layouts and the undo history in step. An
 * ordinary edit runs through replace(), which records it, changes store and rows through
 * replaceInStore(), then repaints, informs accessibility and emits the signals. Loaded pieces and
 * undo steps call replaceInStore() directly, because they must not be recorded. Functions that
 * need the whole text call waitForLoad() first; it may run the loader's callback and so change
 * text and read-only state, which is why it comes before lengths and flags are read.
 */
#include "host/TextBox.h"

#include "host/TextBoxAccessible.h"
#include "text/Encoding.h"
#include "text/LineBreaks.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScrollBar>

// The text, the selection and every change of them. The view is in TextBoxView.cpp, the user's
// keys, mouse, input method and drops in TextBoxInput.cpp.

TextBox::TextBox(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_rows(m_store)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::StyledPanel);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled);
    m_rows.setFont(font());
    updateScrollBars();
    TextBoxAccessible::install();
}

TextBox::~TextBox() = default;

// ---- reading ----

QString TextBox::text() const
{
    waitForLoad();
    return m_store.text();
}

std::vector<TextMark> TextBox::marks() const
{
    waitForLoad();
    return m_store.marks();
}

QStringView TextBox::textView() const
{
    waitForLoad();
    return m_store.view();
}

TextSpans TextBox::textSpans() const
{
    waitForLoad();
    return m_store.spans();
}

qsizetype TextBox::length() const
{
    waitForLoad();
    return m_store.length();
}

qsizetype TextBox::breakCount() const
{
    waitForLoad();
    return m_store.breakCount();
}

qsizetype TextBox::breakUnits() const
{
    waitForLoad();
    return m_store.breakUnits();
}

QString TextBox::selText() const
{
    return m_store.mid(selStart(), selLength());
}

qsizetype TextBox::snapped(qsizetype position, Snap snap) const
{
    // Waiting only for positions past the loaded part lets code place the caret in what has
    // already come without ending the load.
    if (position > m_store.length())
        waitForLoad(); // a place in the part still to come
    position = qBound(qsizetype(0), position, m_store.length());
    // In "a\r\nb", position 2 lies inside the break: Backward gives 1, Forward gives 3.
    if (position > 0 && position < m_store.length() && m_store.at(position - 1) == u'\r'
        && m_store.at(position) == u'\n')
        return snap == Snap::Backward ? position - 1 : position + 1;
    return position;
}

qsizetype TextBox::lineStart(qsizetype position) const
{
    // If cuts follow rows 3 and 4, a position in row 5 walks back to the start of row 3.
    qsizetype row = m_store.rowAt(position);
    while (row > 0 && m_store.isCutAfter(row - 1))
        --row;
    return m_store.rowStart(row);
}

qsizetype TextBox::lineEnd(qsizetype position) const
{
    qsizetype row = m_store.rowAt(position);
    // The loop has no bound of its own: it relies on the last row having no cut after it.
    while (m_store.isCutAfter(row))
        ++row;
    return m_store.rowStart(row) + m_store.rowLength(row);
}

qsizetype TextBox::inRow(qsizetype row, qsizetype offset) const
{
    qsizetype position = m_store.rowStart(row) + qMin(offset, m_store.rowLength(row));
    // With a row at 2000 of length 2000 and a cut after it, offset 2000 would be position 4000,
    // the next row's start. The result is 3999, or 3998 when those two units are a surrogate pair.
    if (offset >= m_store.rowLength(row) && offset > 0 && m_store.isCutAfter(row)) {
        --position;
        if (QChar(m_store.at(position)).isLowSurrogate()
            && QChar(m_store.at(position - 1)).isHighSurrogate())
            --position;
    }
    return position;
}

void TextBox::setSelStart(qsizetype start)
{
    const qsizetype at = snapped(start, Snap::Backward);
    setSelection(at, at);
    ensureCaretVisible();
}

void TextBox::setSelLength(qsizetype length)
{
    const qsizetype start = selStart();
    // A negative length counts as 0. The caret ends up at the far end: from 0 in "a\r\nb", length
    // 2 selects 3 units, since the end may not split the break.
    setSelection(start, snapped(start + qMax(qsizetype(0), length), Snap::Forward));
    ensureCaretVisible();
}

void TextBox::setSelection(qsizetype anchor, qsizetype caret)
{
    if (anchor == m_anchor && caret == m_caret)
        return;
    // Only the rows that were or are selected, or hold the caret, look different.
    const qsizetype from = std::min({anchor, caret, m_anchor, m_caret});
    const qsizetype to = std::max({anchor, caret, m_anchor, m_caret});
    m_anchor = anchor;
    m_caret = caret;
    m_history.breakJoining();
    restartBlinking();
    // The zero timer fires once the pending events are done. A load appends at the end, so the gap
    // is left alone until endLoading() starts this timer.
    if (!m_loading)
        m_gapToCaret.start(0, this);
    updateRows(m_store.rowAt(from), m_store.rowAt(to));
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selection(
            this, int(selStart()), int(selStart() + selLength()));
        selection.setCursorPosition(int(m_caret));
        QAccessible::updateAccessibility(&selection);
    }
}

// ---- changing ----

TextBox::Touched TextBox::replaceInStore(
    qsizetype position, qsizetype count, QStringView text, qsizetype cutLength)
{
    // A CR before the change or an LF after it may join a break of the change into one CR LF, so
    // the rows around it count as touched.
    const qsizetype firstRow = m_store.rowAt(qMax(qsizetype(0), position - 1));
    // Both rows are looked up in the old text. Inserting an LF at 2 in "a\rb" lengthens the break
    // of row 0, which only position - 1 finds; position 2 itself is in row 1.
    const qsizetype lastRow = m_store.rowAt(qMin(m_store.length(), position + count + 1));
    const qsizetype rowsBefore = m_store.rowCount();
    m_store.replace(position, count, text, cutLength);
    const qsizetype rowDelta = m_store.rowCount() - rowsBefore;
    m_rows.textReplaced(
        firstRow, lastRow, rowDelta, position - m_store.rowStart(firstRow), count, text.size());
    // When rows came or went, every row below them moved too.
    return {firstRow, rowDelta == 0 ? lastRow : m_store.rowCount()};
}

void TextBox::replace(
    qsizetype position, qsizetype count, QStringView text, Edit edit, EditHistory::Kind kind)
{
    // Nothing out and nothing in leaves no undo step and sends no signal.
    if (count == 0 && text.isEmpty())
        return;
    const EditHistory::Selection before {m_anchor, m_caret};
    // Copied before the store changes, for the history and for the accessibility event below.
    const QString removed = m_store.mid(position, count);
    m_history.record({position, removed, text.toString()}, before, kind);
    // One unit from the user passes 0 instead of the limit; a paste or the two units of a CR LF
    // pass LongLineLimit.
    const Touched touched = replaceInStore(
        position, count, text, edit == Edit::Code || text.size() > 1 ? LongLineLimit : 0);
    // Set directly: setSelection() would call breakJoining() after every key, and typed characters
    // could not join into one undo step.
    m_anchor = m_caret = position + text.size();
    // A negative value means no column is held, so the next Up or Down takes it from the new
    // caret.
    m_wantedX = -1;
    updateScrollBars();
    restartBlinking();
    updateRows(touched.first, touched.last);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, int(position), removed, text.toString());
        update.setCursorPosition(int(m_caret));
        QAccessible::updateAccessibility(&update);
    }
    // Comes last, so that slots find the store, caret and scroll bars already updated.
    textChanged(edit);
}

void TextBox::replaceSelection(QStringView text, Edit edit, EditHistory::Kind kind)
{
    replace(selStart(), selLength(), text, edit, kind);
}

void TextBox::textChanged(Edit edit)
{
    emit change();
    if (edit == Edit::User)
        emit userEdit();
}

void TextBox::setText(const QString &text)
{
    // Ending the load first drops its callback, so a later waitForLoad() cannot run it against the
    // new text.
    if (m_loading)
        endLoading();
    // Must be compared before the store is cleared. Setting an equal text still resets caret,
    // scrolling and history, but sends no change().
    const bool changed = m_store.length() != text.size() || m_store.view() != text;
    m_history.clear();
    m_store.clear();
    m_store.append(text, LongLineLimit);
    m_rows.clear();
    m_anchor = m_caret = 0;
    m_wantedX = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    rowsChanged();
    if (changed)
        emit change();
}

void TextBox::appendText(QStringView piece)
{
    waitForLoad();
    appendLoaded(piece);
}

void TextBox::appendLoaded(QStringView piece)
{
    if (piece.isEmpty())
        return;
    // The append is not recorded, so the older steps go too. Caret and selection stay where they
    // are.
    m_history.clear();
    const Touched touched = replaceInStore(m_store.length(), 0, piece, LongLineLimit);
    // Text arriving below the screen leaves the screen as it is: a large load or answer comes in
    // without painting the same rows again for every piece.
    updateRows(touched.first, touched.last);
    // The scroll bars follow at most every tenth of a second: painting them costs more than
    // taking in a piece.
    if (!m_scrollBarsLater.isActive()) {
        // With pieces at 0, 40 and 80 ms, the first updates the bars and starts the timer; the
        // other two only mark an update as due.
        updateScrollBars();
        m_scrollBarsLater.start(100, this);
    } else {
        m_scrollBarsDue = true;
    }
    emit change();
}

void TextBox::setSelText(const QString &text)
{
    waitForLoad();
    // There is no read-only test: that state holds back the user, not code.
    if (selLength() == 0 && text.isEmpty())
        return;
    replaceSelection(text, Edit::Code, EditHistory::Kind::Other);
    ensureCaretVisible();
}

QString TextBox::withDocumentBreaks(QStringView text) const
{
    const QStringView documentBreak = lineBreakText(m_documentBreak);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\r' || ch == u'\n' || ch == QChar::LineSeparator
            || ch == QChar::ParagraphSeparator) {
            // The LF is skipped with its CR, or one break would become two. With CR LF as the
            // document's break, "a\nb\r\nc" grows from 6 to 7 units.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            result += documentBreak;
        } else {
            result += ch;
        }
    }
    return result;
}

void TextBox::pasteFromUser(const QString &text)
{
    waitForLoad();
    // Tested after the wait, because a load makes the box read-only and its end restores the
    // earlier state. An empty text still deletes a selection.
    if (m_readOnly || (text.isEmpty() && selLength() == 0))
        return;
    replaceSelection(withDocumentBreaks(text), Edit::User, EditHistory::Kind::Other);
    ensureCaretVisible();
}

void TextBox::setDocumentBreak(LineBreak kind)
{
    if (kind != LineBreak::None)
        m_documentBreak = kind;
}

// ---- undo ----

void TextBox::applyStep(const EditHistory::Step &step, bool forward)
{
    // The history records what the store did; the replacements go back without being recorded.
    auto apply = [&](const EditHistory::Replacement &r) {
        const QString &gone = forward ? r.removed : r.inserted;
        const QString &comes = forward ? r.inserted : r.removed;
        replaceInStore(r.position, gone.size(), comes, comes.size() > 1 ? LongLineLimit : 0);
        m_anchor = m_caret = r.position + comes.size();
    };
    if (forward) {
        for (const auto &r : step.replacements)
            apply(r);
    } else {
        // Each position counts in the text that the earlier replacements left, so undo runs
        // backwards. Moving "a" to the end of "abcd" is a removal at 0, then an insertion at 3;
        // position 3 must be emptied first.
        for (auto r = step.replacements.rbegin(); r != step.replacements.rend(); ++r)
            apply(*r);
        m_anchor = step.before.anchor;
        m_caret = step.before.caret;
    }
    m_wantedX = -1;
    rowsChanged();
    ensureCaretVisible();
    textChanged(Edit::User);
}

void TextBox::undo()
{
    waitForLoad();
    if (m_readOnly)
        return;
    if (const EditHistory::Step *step = m_history.undo())
        applyStep(*step, false);
}

void TextBox::redo()
{
    waitForLoad();
    if (m_readOnly)
        return;
    if (const EditHistory::Step *step = m_history.redo())
        applyStep(*step, true);
}

// ---- loading ----

void TextBox::beginLoading(std::function<void()> finishNow)
{
    // A second call during a load finds m_readOnly already set by the first, so the saved state is
    // taken only once.
    if (!m_loading)
        m_readOnlyBeforeLoading = m_readOnly;
    m_loading = true;
    m_finishLoading = std::move(finishNow);
    setReadOnly(true);
}

void TextBox::endLoading()
{
    if (!m_loading)
        return;
    m_loading = false;
    m_finishLoading = nullptr;
    setReadOnly(m_readOnlyBeforeLoading);
    updateScrollBars();
    m_gapToCaret.start(0, this);
}

// Reading or changing the whole text while a load runs: the rest comes in first. The box is taken
// for the rest of the load meanwhile, so nothing waits for it twice.
void TextBox::waitForLoad() const
{
    if (!m_loading || !m_finishLoading)
        return;
    // The member is emptied before the call, so a slot that reads the text during finish() does
    // not start it again. The local copy also keeps the function alive when endLoading() clears
    // the member.
    const std::function<void()> finish = std::exchange(m_finishLoading, nullptr);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    finish();
    QGuiApplication::restoreOverrideCursor();
}

void TextBox::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}
