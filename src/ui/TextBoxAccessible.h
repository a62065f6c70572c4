#pragma once

#include <QAccessibleWidget>

#include <limits>

// Qt's accessibility counts places in int; the document counts in 64 bits. A place past what an
// int holds is given as the last one it can name.
inline int accessibleOffset(qsizetype position)
{
    return int(qMin<qsizetype>(position, std::numeric_limits<int>::max()));
}

class TextBox;

class Document;

// What a screen reader sees of a TextBox: an editable multi-line text with its caret and
// selection, as it sees Qt's own text boxes. Offsets are units of the document's text. Every query
// reads the document around the offset asked about: none copies the whole text (a large document
// may hold 100 MB), but the whole-text value of a small document and NoBoundary.
class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface
{
public:
    explicit TextBoxAccessible(TextBox *box);

    // Makes Qt give every TextBox this interface; called by each box, acting once.
    static void install();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
        int *endOffset) const override;

    // Edits by assistive technology are the user's, as a paste is.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // Up to this length the Value is the whole text; beyond it the line of the caret.
    static constexpr qsizetype WholeValueLimit = 64 * 1024;

private:
    TextBox *box() const;
    Document &document() const;
};
