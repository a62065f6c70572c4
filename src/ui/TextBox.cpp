#include "ui/TextBox.h"

#include "ui/TextBoxAccessible.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScrollBar>

// The box as its document's view: what the document tells it, and the text box's functions that
// are the document's. The painting is in TextBoxView.cpp, the user's keys, mouse, input method
// and drops in TextBoxInput.cpp.

TextBox::TextBox(Document &document, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(&document)
    , m_rows(m_document->store())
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
    applyTabWidth();
    updateScrollBars();
    TextBoxAccessible::install();

    connect(&document, &Document::replaced, this, &TextBox::documentReplaced);
    connect(&document, &Document::reset, this, &TextBox::documentReset);
    connect(&document, &Document::stepApplied, this, &TextBox::stepApplied);
    connect(&document, &Document::selectionChanged, this, &TextBox::selectionChanged);
    connect(&document, &Document::caretPlaced, this, &TextBox::ensureCaretVisible);
    connect(&document, &Document::readOnlyChanged, this, &TextBox::readOnlyChanged);
    connect(&document, &Document::loadingEnded, this, &TextBox::updateScrollBars);
    connect(&document, &Document::changed, this, &TextBox::change);
    connect(&document, &Document::userEdited, this, &TextBox::userEdit);
}

TextBox::~TextBox()
{
    // The document outlives the box; nothing it says from here on may reach a box half taken down.
    m_document->disconnect(this);
}

// ---- what the document tells its view ----

void TextBox::documentReplaced(const Document::Change &change)
{
    const TextStore &text = store();
    forgetHighlights(change.firstRow, change.lastRow, change.rowDelta);
    m_rows.textReplaced(change.firstRow, change.lastRow, change.rowDelta,
        change.position - text.rowStart(change.firstRow), change.removedUnits(),
        change.insertedUnits());
    updateGutterWidth();
    // When rows came or went, every row below them moved too.
    const qsizetype lastTouched = change.rowDelta == 0 ? change.lastRow : text.rowCount();
    switch (change.source) {
    case Document::Change::Source::History:
        return; // the step repaints once it is applied in full
    case Document::Change::Source::Load:
        // Text arriving below the screen leaves the screen as it is: a large load or answer comes
        // in without painting the same rows again for every piece.
        updateRows(change.firstRow, lastTouched);
        // The scroll bars follow at most every tenth of a second: painting them costs more than
        // taking in a piece.
        if (!m_scrollBarsLater.isActive()) {
            updateScrollBars();
            m_scrollBarsLater.start(100, this);
        } else {
            m_scrollBarsDue = true;
        }
        return;
    case Document::Change::Source::Code:
    case Document::Change::Source::User:
        break;
    }
    m_wantedX = -1;
    updateScrollBars();
    restartBlinking();
    updateRows(change.firstRow, lastTouched);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, accessibleOffset(change.position),
            change.removed.toString(), change.inserted.toString());
        update.setCursorPosition(accessibleOffset(caret()));
        QAccessible::updateAccessibility(&update);
    }
}

void TextBox::documentReset()
{
    m_rows.clear();
    m_highlightedRows.clear();
    m_wantedX = -1;
    m_topLine = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateGutterWidth();
    rowsChanged();
}

void TextBox::stepApplied()
{
    m_wantedX = -1;
    rowsChanged();
    ensureCaretVisible();
}

void TextBox::selectionChanged(qsizetype from, qsizetype to)
{
    restartBlinking();
    updateRows(store().rowAt(from), store().rowAt(to));
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selection(
            this, accessibleOffset(selStart()), accessibleOffset(selStart() + selLength()));
        selection.setCursorPosition(accessibleOffset(caret()));
        QAccessible::updateAccessibility(&selection);
    }
}

void TextBox::readOnlyChanged(bool readOnly)
{
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// ---- the document's functions ----

QString TextBox::text() const
{
    return m_document->text();
}

QStringView TextBox::textView() const
{
    return m_document->textView();
}

TextSpans TextBox::textSpans() const
{
    return m_document->textSpans();
}

qsizetype TextBox::length() const
{
    return m_document->length();
}

qsizetype TextBox::breakCount() const
{
    return m_document->breakCount();
}

QString TextBox::selText() const
{
    return m_document->selText();
}

void TextBox::setSelStart(qsizetype start)
{
    m_document->setSelStart(start);
}

void TextBox::setSelLength(qsizetype length)
{
    m_document->setSelLength(length);
}

void TextBox::setText(const QString &text)
{
    m_document->setText(text);
}

void TextBox::appendText(QStringView piece)
{
    m_document->appendText(piece);
}

void TextBox::setSelText(const QString &text)
{
    m_document->setSelText(text);
}

void TextBox::pasteFromUser(const QString &text)
{
    if (m_document->pasteFromUser(text))
        ensureCaretVisible();
}

void TextBox::setDocumentBreak(LineBreak kind)
{
    m_document->setDocumentBreak(kind);
}

void TextBox::undo()
{
    m_document->undo();
}

void TextBox::redo()
{
    m_document->redo();
}

void TextBox::setReadOnly(bool readOnly)
{
    m_document->setReadOnly(readOnly);
}
