/*
 * Presents a TextBox to assistive technology through Qt's accessibility interfaces. A factory
 * registered once with Qt creates the interface object, which keeps no text or offsets itself:
 * queries read the box for layout and selection, and its Document for text and line limits.
 * Positions handed out pass through accessibleOffset, which caps them at what an int holds. The
 * neighbouring-text queries are built on textAtOffset, and deletes and inserts go through
 * replaceText, which selects a range and pastes over it.
 */
#include "ui/TextBoxAccessible.h"

#include "ui/TextBox.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

namespace {

QAccessibleInterface *forTextBox(const QString &className, QObject *object)
{
    // Qt tries the names of a widget's base classes too, so a subclass of TextBox without a closer
    // match also gets this interface. The name is what makes the downcast valid; a null result
    // lets Qt go on looking.
    if (className == QLatin1String("TextBox") && object && object->isWidgetType())
        return new TextBoxAccessible(static_cast<TextBox *>(object));
    return nullptr;
}

} // namespace

TextBoxAccessible::TextBoxAccessible(TextBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{ }

void TextBoxAccessible::install()
{
    // The initialiser of a function-local static runs on the first call only, so later boxes
    // register nothing.
    static const bool installed = [] {
        QAccessible::installFactory(forTextBox);
        return true;
    }();
    Q_UNUSED(installed);
}

TextBox *TextBoxAccessible::box() const
{
    return static_cast<TextBox *>(widget());
}

Document &TextBoxAccessible::document() const
{
    return *box()->document();
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as void *, so the cast to the exact base must happen here: with several
    // bases, each one's subobject may lie at a different address.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = box()->isReadOnly();
    state.editable = !box()->isReadOnly();
    return state;
}

QString TextBoxAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value) {
        const Document &doc = document();
        // A text of 65536 units is still given whole; at 65537 the value becomes the caret's line,
        // without its break.
        if (doc.length() <= WholeValueLimit)
            return doc.text();
        const qsizetype start = doc.lineStart(doc.caret());
        return doc.store().mid(start, doc.lineEnd(doc.caret()) - start);
    }
    return QAccessibleWidget::text(kind);
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && box()->selLength() > 0) {
        *startOffset = accessibleOffset(box()->selStart());
        *endOffset = accessibleOffset(box()->selStart() + box()->selLength());
    }
}

int TextBoxAccessible::selectionCount() const
{
    return box()->selLength() > 0 ? 1 : 0;
}

void TextBoxAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextBoxAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection to its end; the text stays.
    if (selectionIndex == 0)
        box()->setSelStart(box()->selStart() + box()->selLength());
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The start goes first: setSelStart collapses the selection, and setSelLength measures from
    // it. A reversed pair works too: 9 and 4 give start 4, length 5.
    box()->setSelStart(qMin(startOffset, endOffset));
    box()->setSelLength(qAbs(endOffset - startOffset));
}

int TextBoxAccessible::cursorPosition() const
{
    return accessibleOffset(document().caret());
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setSelStart(position);
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    if (endOffset < startOffset)
        return {};
    return document().store().mid(startOffset, endOffset - startOffset);
}

int TextBoxAccessible::characterCount() const
{
    return accessibleOffset(document().length());
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    TextBox *text = box();
    const QPointF at = text->positionPoint(offset);
    // Widened before adding, so the largest int offset does not overflow; at the end of the text
    // both points are the same.
    const QPointF after = text->positionPoint(qMin(qsizetype(offset) + 1, text->length()));
    // The width is the distance to the next offset: x 40 and 48 give 8. When the next offset is on
    // another screen row, or the distance is not positive, it is 1.
    const int width = after.y() == at.y() ? qMax(1, int(after.x() - at.x())) : 1;
    const QPoint topLeft = text->viewport()->mapToGlobal(at.toPoint());
    return QRect(topLeft, QSize(width, text->rowHeight()));
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    TextBox *text = box();
    return accessibleOffset(text->positionAt(text->viewport()->mapFromGlobal(point)));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    setSelection(0, startIndex, endIndex);
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    Q_UNUSED(offset);
    return {};
}

// The text at offset by boundaries found in its line: a character, a word, or the line with its
// break (a sentence and a paragraph are taken as the line).
QString TextBoxAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    const Document &doc = document();
    const TextStore &store = doc.store();
    const qsizetype length = doc.length();
    *startOffset = *endOffset = -1;
    // The end of the text is a valid offset, since the caret can stand there. Failure leaves both
    // offsets at -1, which the before and after queries test for.
    if (offset < 0 || offset > length)
        return {};
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = accessibleOffset(length);
        return doc.text();
    }
    const qsizetype lineStart = doc.lineStart(offset);
    const qsizetype lineEnd = doc.lineEnd(offset);
    qsizetype from = lineStart;
    qsizetype to = lineEnd;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        if (offset == length)
            return {};
        from = offset;
        // At the line's end the character is the break: in "ab\r\ncd", offset 2 steps to 3 and
        // snaps to 4, so CR LF is one character.
        to = offset < lineEnd ? doc.characterBoundary(offset, true)
                              : doc.snapped(offset + 1, Document::Snap::Forward);
        break;
    case QAccessible::WordBoundary: {
        const QString line = store.mid(lineStart, lineEnd - lineStart);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line);
        finder.setPosition(offset - lineStart);
        // In "one two", offset 5 goes back to 4. The line's end, 7, is a boundary with no word
        // after it, so it also goes back to 4.
        if (!finder.isAtBoundary() || offset == lineEnd)
            from = lineStart + qMax<qsizetype>(0, finder.toPreviousBoundary());
        else
            from = offset;
        // Searching backwards moved the finder, perhaps to -1, so it is placed again before
        // looking forward.
        finder.setPosition(from - lineStart);
        const qsizetype next = finder.toNextBoundary();
        to = next < 0 ? lineEnd : lineStart + next;
        break;
    }
    default: {
        // The line with its break.
        const qsizetype row = store.rowAt(lineEnd);
        // A long line may be cut into several rows; the row holding lineEnd is its last, so the
        // next row starts just after the break. The last row has no break to include.
        to = row + 1 < store.rowCount() ? store.rowStart(row + 1) : lineEnd;
        break;
    }
    }
    *startOffset = accessibleOffset(from);
    *endOffset = accessibleOffset(to);
    return store.mid(from, to - from);
}

QString TextBoxAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    if (start <= 0)
        return {};
    // Snapping back keeps the position out of a break: in "ab\r\ncd", the line at 5 starts at 4,
    // and 3 becomes 2, which finds "ab" with its CR LF.
    return textAtOffset(int(document().snapped(start - 1, Document::Snap::Backward)), boundaryType,
        startOffset, endOffset);
}

QString TextBoxAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    // The end is exclusive, so it is also where the next piece starts, unless the text ends there.
    if (end < 0 || end >= characterCount())
        return {};
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

void TextBoxAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextBoxAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    Document &doc = document();
    doc.waitForLoad();
    if (doc.isReadOnly() || endOffset < startOffset)
        return;
    // Both ends snap outwards, so a range of 1 to 3 in "ab\r\ncd" becomes 1 to 4 and takes the
    // whole break. This follows the wait, so the range is applied to the loaded text.
    doc.setSelection(doc.snapped(startOffset, Document::Snap::Backward),
        doc.snapped(endOffset, Document::Snap::Forward));
    box()->pasteFromUser(text);
}
