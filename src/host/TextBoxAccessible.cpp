/*
 * Presents a TextBox to assistive programs through Qt's accessibility interfaces. install()
 * registers a factory that makes one of these objects for a TextBox, and interface_cast() then
 * hands out its text interface. The object keeps no text or selection of its own: each query reads
 * the box, and changes of the selection go through setSelStart() and setSelLength(), so they
 * follow the same CR LF rules as code does.
 */
#include "host/TextBoxAccessible.h"

#include "host/TextBox.h"

#include <QScrollBar>

namespace {

QAccessibleInterface *forTextBox(const QString &className, QObject *object)
{
    // Qt also asks with the names of base classes, so a class derived from TextBox matches too.
    // Null lets Qt try its other factories.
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
    // A static initialiser runs once per process, so further boxes do not register the factory
    // again.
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

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*: the text interface is the second base and
    // lies at another address than this.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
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
    if (kind == QAccessible::Value)
        return box()->text();
    return QAccessibleWidget::text(kind);
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && box()->selLength() > 0) {
        *startOffset = int(box()->selStart());
        *endOffset = int(box()->selStart() + box()->selLength());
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
    if (selectionIndex == 0)
        box()->setSelStart(box()->selStart() + box()->selLength());
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The order matters, since setSelStart() collapses the selection and setSelLength() measures
    // from there. Offsets 9 and 4 give start 4 and length 5.
    box()->setSelStart(qMin(startOffset, endOffset));
    box()->setSelLength(qAbs(endOffset - startOffset));
}

int TextBoxAccessible::cursorPosition() const
{
    return int(box()->m_caret);
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setSelStart(position);
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    if (endOffset < startOffset)
        return {};
    return box()->m_store.mid(startOffset, endOffset - startOffset);
}

int TextBoxAccessible::characterCount() const
{
    return int(box()->length());
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    TextBox *text = box();
    const QPointF at = text->positionPoint(offset);
    const QPointF after = text->positionPoint(qMin(qsizetype(offset) + 1, text->length()));
    // At the end of a row the next position lies on another line, and at the end of the text both
    // points are the same; the width is then 1.
    const int width = after.y() == at.y() ? qMax(1, int(after.x() - at.x())) : 1;
    const QPoint topLeft = text->viewport()->mapToGlobal(at.toPoint());
    return QRect(topLeft, QSize(width, text->rowHeight()));
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    TextBox *text = box();
    return int(text->positionAt(text->viewport()->mapFromGlobal(point)));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Scrolling is a side effect of selecting: the range becomes the selection and its end is
    // brought into view.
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
