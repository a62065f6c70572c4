#include "host/TextBox.h"

#include "text/Encoding.h"
#include "text/LineBreaks.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The block-format property that holds the kind of the break before a block, as an int.
constexpr int BreakBeforeProperty = QTextFormat::UserProperty + 0x4C42;

// How the widget stores a block boundary in its raw text.
constexpr QChar BlockSeparator = QChar::ParagraphSeparator;

// The widget makes a block boundary of U+2029 and of its frame markers U+FDD0 and U+FDD1, so they
// cannot stand in a line as characters (loading escapes them). Code that still brings one gets a
// replacement character rather than a break that its text does not have.
bool isWidgetMarker(QChar ch)
{
    return ch == QChar::ParagraphSeparator || ch == QChar(0xFDD0) || ch == QChar(0xFDD1);
}

enum class Origin { Code, User };

bool needsCleaning(QStringView text, Origin origin)
{
    return std::any_of(text.begin(), text.end(), [origin](QChar ch) {
        return isWidgetMarker(ch) || (origin == Origin::User && ch == QChar::LineSeparator);
    });
}

// For the user, the Unicode line and paragraph separators of pasted text are line breaks.
QString cleaned(QStringView text, Origin origin)
{
    QString result = text.toString();
    for (QChar &ch : result) {
        if (origin == Origin::User
            && (ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator))
            ch = u'\n';
        else if (isWidgetMarker(ch))
            ch = QChar::ReplacementCharacter;
    }
    return result;
}

QList<QUrl> droppedFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (data && data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                files.append(url);
        }
    }
    return files;
}

// Code that places text replaces what undo could go back to; turning undo off for the edit also
// clears the history.
class UndoSuspended
{
public:
    explicit UndoSuspended(QTextDocument *document)
        : m_document(document)
    {
        m_document->setUndoRedoEnabled(false);
    }
    ~UndoSuspended() { m_document->setUndoRedoEnabled(true); }
    UndoSuspended(const UndoSuspended &) = delete;
    UndoSuspended &operator=(const UndoSuspended &) = delete;

private:
    QTextDocument *m_document;
};

bool hasProperty(const QTextBlock &block)
{
    return block.blockFormat().hasProperty(BreakBeforeProperty);
}

constexpr auto byBlockStart
    = [](const auto &ownBreak, int start) { return ownBreak.blockStart < start; };

} // namespace

TextBox::TextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(true);
    connect(document(), &QTextDocument::contentsChange, this, &TextBox::document_contentsChange);
}

// ---- the break model ----

std::optional<LineBreak> TextBox::ownBreakAt(int blockStart) const
{
    const auto found
        = std::lower_bound(m_ownBreaks.begin(), m_ownBreaks.end(), blockStart, byBlockStart);
    if (found != m_ownBreaks.end() && found->blockStart == blockStart)
        return found->kind;
    return std::nullopt;
}

LineBreak TextBox::breakBefore(const QTextBlock &block) const
{
    return ownBreakAt(block.position()).value_or(m_documentBreak);
}

void TextBox::rebuildOwnBreaks()
{
    m_ownBreaks.clear();
    m_extraValid = false;
    if (!m_mayHaveOwnBreaks)
        return;
    // Blocks share their format objects, so each format is asked once for its break.
    QHash<int, int> kindOfFormat;
    for (QTextBlock block = document()->firstBlock().next(); block.isValid();
         block = block.next()) {
        auto known = kindOfFormat.constFind(block.blockFormatIndex());
        if (known == kindOfFormat.cend()) {
            const QVariant kind = block.blockFormat().property(BreakBeforeProperty);
            known
                = kindOfFormat.insert(block.blockFormatIndex(), kind.isValid() ? kind.toInt() : -1);
        }
        if (*known >= 0)
            m_ownBreaks.push_back({block.position(), LineBreak(*known)});
    }
}

// The widget replaced [position, position + removed) with [position, position + added). The break
// before position lies outside the change, so the block that starts there keeps its kind, whatever
// format the widget left on it; blocks that start inside the new range have the kinds their
// formats hold.
void TextBox::updateOwnBreaks(int position, int removed, int added, bool blockAtPositionToo)
{
    const int from = blockAtPositionToo ? position : position + 1;
    auto first = std::lower_bound(m_ownBreaks.begin(), m_ownBreaks.end(), from, byBlockStart);
    auto last = std::lower_bound(first, m_ownBreaks.end(), position + removed + 1, byBlockStart);
    first = m_ownBreaks.erase(first, last);
    for (auto later = first; later != m_ownBreaks.end(); ++later)
        later->blockStart += added - removed;
    m_extraValid = false;
    if (!m_mayHaveOwnBreaks)
        return;
    std::vector<OwnBreak> found;
    for (QTextBlock block = document()->findBlock(from);
         block.isValid() && block.position() <= position + added; block = block.next()) {
        if (block.position() >= from && block.position() > 0 && hasProperty(block)) {
            found.push_back({block.position(),
                LineBreak(block.blockFormat().intProperty(BreakBeforeProperty))});
        }
    }
    m_ownBreaks.insert(first, found.begin(), found.end());
}

// When an edit removes text from the very start of a line through a later break, the widget drops
// the first block whole and keeps the format of the last one, which holds the wrong break.
void TextBox::noteMergedBlock(int position)
{
    const QTextBlock block = document()->findBlock(position);
    if (position == 0 || block.position() != position)
        return;
    const std::optional<LineBreak> kind = ownBreakAt(position);
    const QVariant held = block.blockFormat().property(BreakBeforeProperty);
    const LineBreak heldKind = held.isValid() ? LineBreak(held.toInt()) : m_documentBreak;
    if (heldKind != kind.value_or(m_documentBreak))
        m_formatFixes.push_back({position, kind});
}

qsizetype TextBox::extraUpTo(int widgetPosition) const
{
    if (!m_extraValid) {
        const qsizetype documentBreakLength = lineBreakLength(m_documentBreak);
        m_extraBefore.assign(1, 0);
        for (const OwnBreak &own : m_ownBreaks)
            m_extraBefore.push_back(
                m_extraBefore.back() + lineBreakLength(own.kind) - documentBreakLength);
        m_extraValid = true;
    }
    const auto after = std::lower_bound(
        m_ownBreaks.begin(), m_ownBreaks.end(), widgetPosition + 1, byBlockStart);
    return m_extraBefore[after - m_ownBreaks.begin()];
}

qsizetype TextBox::textPosition(int widgetPosition) const
{
    const int blockNumber = document()->findBlock(widgetPosition).blockNumber();
    return widgetPosition + qsizetype(blockNumber) * (lineBreakLength(m_documentBreak) - 1)
        + extraUpTo(widgetPosition);
}

int TextBox::widgetPosition(qsizetype position, Snap snap) const
{
    position = qBound(qsizetype(0), position, length());
    const QTextDocument *doc = document();
    // The last block whose text starts at or before position.
    int low = 0;
    int high = doc->blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (textPosition(doc->findBlockByNumber(middle).position()) <= position)
            low = middle;
        else
            high = middle - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(low);
    const qsizetype offset = position - textPosition(block.position());
    const int lineLength = block.length() - 1;
    if (offset == 0 && low > 0 && breakBefore(block) == LineBreak::None)
        return block.position() - 1; // the end of the piece before a cut reads the same
    if (offset <= lineLength)
        return block.position() + int(offset);
    // Between the CR and the LF that end this block.
    return snap == Snap::Backward ? block.position() + lineLength : block.next().position();
}

QString TextBox::textBetween(int from, int to) const
{
    QString result;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        if (start > from)
            result += lineBreakText(breakBefore(block));
        const int lineFrom = qMax(from, start) - start;
        const int lineTo = qMin(to, start + block.length() - 1) - start;
        if (lineTo > lineFrom)
            result += QStringView(block.text()).sliced(lineFrom, lineTo - lineFrom);
    }
    return result;
}

// ---- reading ----

QString TextBox::text() const
{
    waitForLoad();
    QString raw = document()->toRawText();
    const QStringView documentBreak = lineBreakText(m_documentBreak);
    if (m_ownBreaks.empty() && documentBreak.size() == 1)
        return raw.replace(BlockSeparator, documentBreak.front());

    const bool growsOnly = documentBreak.size() >= 1
        && std::all_of(m_ownBreaks.cbegin(), m_ownBreaks.cend(),
            [](const auto &own) { return own.kind != LineBreak::None; });
    if (growsOnly) {
        // Every separator becomes one or two units: widen the raw text in place, from its end.
        std::vector<qsizetype> separators;
        for (qsizetype at = raw.indexOf(BlockSeparator); at >= 0;
             at = raw.indexOf(BlockSeparator, at + 1))
            separators.push_back(at);
        qsizetype read = raw.size();
        qsizetype write = length();
        raw.resize(write);
        QChar *data = raw.data();
        auto own = m_ownBreaks.crbegin();
        for (auto separator = separators.crbegin(); separator != separators.crend(); ++separator) {
            const qsizetype from = *separator + 1;
            write -= read - from;
            std::memmove(data + write, data + from, (read - from) * sizeof(QChar));
            const QStringView lineBreak = own != m_ownBreaks.crend() && own->blockStart == from
                ? lineBreakText((own++)->kind)
                : documentBreak;
            write -= lineBreak.size();
            std::copy(lineBreak.begin(), lineBreak.end(), data + write);
            read = *separator;
        }
        return raw;
    }

    QString result(length(), Qt::Uninitialized);
    QChar *out = result.data();
    const QChar *in = raw.constData();
    const QStringView rawView(raw);
    auto own = m_ownBreaks.cbegin();
    for (qsizetype from = 0;;) {
        const qsizetype separator = rawView.indexOf(BlockSeparator, from);
        const qsizetype end = separator < 0 ? raw.size() : separator;
        out = std::copy(in + from, in + end, out);
        if (separator < 0)
            return result;
        from = separator + 1;
        const QStringView lineBreak = own != m_ownBreaks.cend() && own->blockStart == from
            ? lineBreakText((own++)->kind)
            : documentBreak;
        out = std::copy(lineBreak.begin(), lineBreak.end(), out);
    }
}

qsizetype TextBox::length() const
{
    waitForLoad();
    const QTextDocument *doc = document();
    return qsizetype(doc->characterCount() - 1)
        + qsizetype(doc->blockCount() - 1) * (lineBreakLength(m_documentBreak) - 1)
        + extraUpTo(doc->characterCount());
}

qsizetype TextBox::selStart() const
{
    return textPosition(textCursor().selectionStart());
}

qsizetype TextBox::selLength() const
{
    const QTextCursor cursor = textCursor();
    return textPosition(cursor.selectionEnd()) - textPosition(cursor.selectionStart());
}

QString TextBox::selText() const
{
    const QTextCursor cursor = textCursor();
    return textBetween(cursor.selectionStart(), cursor.selectionEnd());
}

// ---- writing ----

void TextBox::insertBreak(QTextCursor &cursor, LineBreak kind)
{
    QTextBlockFormat format = cursor.blockFormat();
    if (kind == m_documentBreak) {
        format.clearProperty(BreakBeforeProperty);
    } else {
        format.setProperty(BreakBeforeProperty, int(kind));
        m_mayHaveOwnBreaks = true;
    }
    cursor.insertBlock(format);
}

void TextBox::insertLine(QTextCursor &cursor, QStringView line)
{
    while (!line.isEmpty()) {
        qsizetype take = qMin(LongLineLimit - cursor.positionInBlock(), line.size());
        if (take > 0 && take < line.size() && line[take - 1].isHighSurrogate()
            && line[take].isLowSurrogate())
            --take; // never cut a surrogate pair
        if (take <= 0) {
            insertBreak(cursor, LineBreak::None);
            continue;
        }
        cursor.insertText(QString::fromRawData(line.data(), take));
        line = line.sliced(take);
    }
}

void TextBox::insertText(QTextCursor &cursor, QStringView text, LineBreak forcedBreak)
{
    const Origin origin = forcedBreak == LineBreak::None ? Origin::Code : Origin::User;
    QString cleanText;
    if (needsCleaning(text, origin)) {
        cleanText = cleaned(text, origin);
        text = cleanText;
    }
    forEachLine(text, [&](const Line &line) {
        insertLine(cursor, text.sliced(line.start, line.length));
        if (line.breakAfter != LineBreak::None)
            insertBreak(cursor, forcedBreak == LineBreak::None ? line.breakAfter : forcedBreak);
    });
}

// The widget's own insertion is the fastest way to put in a large text: it makes a block of every
// CR LF, LF and CR, each with the format of the block it is inserted into. That serves when no line
// needs cutting and the block holds no kind of its own; the blocks after a break of another kind
// than the document's are then given theirs.
bool TextBox::insertQuickly(QTextCursor &cursor, QStringView text)
{
    if (hasProperty(cursor.block()) || needsCleaning(text, Origin::Code))
        return false;
    qsizetype room = LongLineLimit - cursor.positionInBlock();
    bool ownBreaks = false;
    bool fits = true;
    forEachLine(text, [&](const Line &line) {
        fits = fits && line.length <= room;
        room = LongLineLimit;
        ownBreaks = ownBreaks
            || (line.breakAfter != LineBreak::None && line.breakAfter != m_documentBreak);
    });
    if (!fits)
        return false;
    QTextBlock block = cursor.block();
    cursor.insertText(QString::fromRawData(text.data(), text.size()));
    if (!ownBreaks)
        return true;
    m_mayHaveOwnBreaks = true;
    forEachLine(text, [&](const Line &line) {
        block = block.next();
        if (line.breakAfter == LineBreak::None || line.breakAfter == m_documentBreak)
            return;
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(BreakBeforeProperty, int(line.breakAfter));
        QTextCursor(block).setBlockFormat(format);
    });
    return true;
}

// Removes the selection keeping the break before its first line, which the widget loses when the
// selection starts at a line start and reaches into a later line.
void TextBox::removeSelection(QTextCursor &cursor)
{
    const int start = cursor.selectionStart();
    const bool fromLineStart = start > 0 && document()->findBlock(start).position() == start;
    const std::optional<LineBreak> kind = fromLineStart ? ownBreakAt(start) : std::nullopt;
    cursor.removeSelectedText();
    if (!fromLineStart)
        return;
    QTextBlockFormat format = cursor.blockFormat();
    if (kind)
        format.setProperty(BreakBeforeProperty, int(*kind));
    else
        format.clearProperty(BreakBeforeProperty);
    if (format != cursor.blockFormat())
        cursor.setBlockFormat(format);
}

void TextBox::setText(const QString &text)
{
    if (m_loading)
        endLoading();
    const bool changed = length() != text.size() || this->text() != text;
    {
        QScopedValueRollback quiet(m_quietDepth, m_quietDepth + 1);
        QScopedValueRollback bulk(m_bulkEdit, true);
        ++m_codeEdits;
        UndoSuspended noUndo(document());
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        document()->clear();
        m_mayHaveOwnBreaks = false;
        cursor.setBlockFormat(QTextBlockFormat());
        if (!insertQuickly(cursor, text))
            insertText(cursor, text, LineBreak::None);
        cursor.endEditBlock();
    }
    rebuildOwnBreaks();
    setTextCursor(QTextCursor(document()));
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
    const bool wasEmpty = document()->isEmpty();
    {
        QScopedValueRollback quiet(m_quietDepth, m_quietDepth + 1);
        QScopedValueRollback own(m_ownEditDepth, m_ownEditDepth + 1);
        ++m_codeEdits;
        UndoSuspended noUndo(document());
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        const QTextBlock last = cursor.block();
        if (piece.front() == u'\n' && last.blockNumber() > 0 && last.length() == 1
            && breakBefore(last) == LineBreak::Cr) {
            // The CR that ended the text and this LF are one break.
            QTextBlockFormat format = last.blockFormat();
            if (m_documentBreak == LineBreak::CrLf) {
                format.clearProperty(BreakBeforeProperty);
            } else {
                format.setProperty(BreakBeforeProperty, int(LineBreak::CrLf));
                m_mayHaveOwnBreaks = true;
            }
            cursor.setBlockFormat(format);
            piece = piece.sliced(1);
        }
        if (!insertQuickly(cursor, piece))
            insertText(cursor, piece, LineBreak::None);
        cursor.endEditBlock();
    }
    // The caret of an empty box moved along with the first piece; a document opens at its start.
    if (wasEmpty)
        setTextCursor(QTextCursor(document()));
    emit change();
}

void TextBox::beginLoading(std::function<void()> finishNow)
{
    if (!m_loading)
        m_readOnlyBeforeLoading = isReadOnly();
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
}

// Reading or changing the whole text while a load runs: the rest comes in first. The box is taken
// for the rest of the load meanwhile, so nothing waits for it twice.
void TextBox::waitForLoad() const
{
    if (!m_loading || !m_finishLoading)
        return;
    const std::function<void()> finish = std::exchange(m_finishLoading, nullptr);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    finish();
    QGuiApplication::restoreOverrideCursor();
}

void TextBox::setSelText(const QString &text)
{
    waitForLoad();
    QTextCursor cursor = textCursor();
    const bool changed = cursor.hasSelection() || !text.isEmpty();
    {
        QScopedValueRollback quiet(m_quietDepth, m_quietDepth + 1);
        QScopedValueRollback own(m_ownEditDepth, m_ownEditDepth + 1);
        ++m_codeEdits;
        cursor.beginEditBlock();
        removeSelection(cursor);
        insertText(cursor, text, LineBreak::None);
        cursor.endEditBlock();
    }
    setTextCursor(cursor);
    if (changed)
        emit change();
}

void TextBox::setSelStart(qsizetype start)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(widgetPosition(start, Snap::Backward));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextBox::setSelLength(qsizetype length)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const qsizetype end = textPosition(start) + qMax(qsizetype(0), length);
    cursor.setPosition(start);
    cursor.setPosition(widgetPosition(end, Snap::Forward), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextBox::setAlignment(int alignment)
{
    static constexpr Qt::Alignment byValue[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    if (alignment < 0 || alignment > 2)
        return;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(byValue[alignment]);
    m_alignment = alignment;
    if (alignment != 0) {
        // Centred and right-aligned lines need the width the view has now (see resizeEvent).
        QResizeEvent widthChanged(size(), QSize(-1, -1));
        QPlainTextEdit::resizeEvent(&widthChanged);
    }
    document()->setDefaultTextOption(option);
}

// The widget lays out every block again when its width changes, which takes a moment in a large
// document at every step of dragging the window's edge. Left-aligned lines that never wrap look the
// same at any width, so then only the scroll bars follow the new size.
void TextBox::resizeEvent(QResizeEvent *event)
{
    if (m_alignment == 0 && lineWrapMode() == NoWrap && event->oldSize().width() > 0) {
        QResizeEvent sameWidth(
            event->size(), QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
        return;
    }
    QPlainTextEdit::resizeEvent(event);
}

void TextBox::setDocumentBreak(LineBreak kind)
{
    if (kind == LineBreak::None || kind == m_documentBreak)
        return;
    // Blocks without a kind of their own follow the document's break, so before it changes every
    // block is given the kind it had.
    if (document()->blockCount() > 1) {
        QScopedValueRollback quiet(m_quietDepth, m_quietDepth + 1);
        QScopedValueRollback bulk(m_bulkEdit, true);
        UndoSuspended noUndo(document());
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (QTextBlock block = document()->firstBlock().next(); block.isValid();
             block = block.next()) {
            const LineBreak had = breakBefore(block);
            const QVariant wanted = had != kind ? QVariant(int(had)) : QVariant();
            QTextBlockFormat format = block.blockFormat();
            if (format.property(BreakBeforeProperty) == wanted)
                continue;
            if (wanted.isValid()) {
                format.setProperty(BreakBeforeProperty, wanted);
                m_mayHaveOwnBreaks = true;
            } else {
                format.clearProperty(BreakBeforeProperty);
            }
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        cursor.endEditBlock();
    }
    m_documentBreak = kind;
    rebuildOwnBreaks();
}

// ---- the user's edits ----

void TextBox::replaceSelectionByUser(QStringView text)
{
    QScopedValueRollback own(m_ownEditDepth, m_ownEditDepth + 1);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    removeSelection(cursor);
    insertText(cursor, text, m_documentBreak);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextBox::pasteFromUser(const QString &text)
{
    waitForLoad();
    replaceSelectionByUser(text);
}

void TextBox::document_contentsChange(int position, int removed, int added)
{
    if (!m_bulkEdit) {
        const bool formatsAreRight = m_ownEditDepth > 0;
        updateOwnBreaks(position, removed, added, formatsAreRight);
        if (!formatsAreRight && m_collectingEdits && removed > 0)
            noteMergedBlock(position);
    }
    if (m_quietDepth > 0 || (removed == 0 && added == 0))
        return;
    emit change();
    emit userEdit();
}

void TextBox::applyFormatFixes(const std::vector<FormatFix> &fixes)
{
    if (fixes.empty())
        return;
    QScopedValueRollback quiet(m_quietDepth, m_quietDepth + 1);
    QScopedValueRollback own(m_ownEditDepth, m_ownEditDepth + 1);
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    for (const FormatFix &fix : fixes) {
        if (document()->findBlock(fix.blockStart).position() != fix.blockStart)
            continue;
        cursor.setPosition(fix.blockStart);
        QTextBlockFormat format = cursor.blockFormat();
        if (fix.kind)
            format.setProperty(BreakBeforeProperty, int(*fix.kind));
        else
            format.clearProperty(BreakBeforeProperty);
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

// Runs the widget's own handling of a user's input, then puts right in the same undo step the
// formats of lines that its edits merged.
template<typename Handler>
void TextBox::handleUserInput(Handler &&handle)
{
    const quint64 codeEditsBefore = m_codeEdits;
    m_formatFixes.clear();
    bool fixUps = true;
    {
        QScopedValueRollback collecting(m_collectingEdits, true);
        fixUps = handle();
    }
    std::vector<FormatFix> fixes;
    fixes.swap(m_formatFixes);
    if (fixUps && m_codeEdits == codeEditsBefore) // else code replaced the edit, breaks and all
        applyFormatFixes(fixes);
}

// Cut boundaries are no characters: Backspace and Delete act on the character beyond them.
void TextBox::stepOverCutBoundary(const QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    bool moved = false;
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        while (cursor.atBlockStart() && cursor.blockNumber() > 0
            && breakBefore(cursor.block()) == LineBreak::None)
            moved = cursor.movePosition(QTextCursor::PreviousCharacter) || moved;
    } else if (event->matches(QKeySequence::Delete)) {
        while (cursor.atBlockEnd() && cursor.block().next().isValid()
            && breakBefore(cursor.block().next()) == LineBreak::None)
            moved = cursor.movePosition(QTextCursor::NextCharacter) || moved;
    }
    if (moved)
        setTextCursor(cursor);
}

// Backspace and Delete on a line break: the widget would remove it as an undo step of its own,
// which a fix-up cannot join, and takes an empty line out whole with the wrong format, so the
// break goes as an edit of ours.
bool TextBox::removeBreakByKey(const QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const bool backspace
        = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if (backspace && cursor.atBlockStart() && cursor.blockNumber() > 0)
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    else if (!backspace && event->matches(QKeySequence::Delete) && cursor.atBlockEnd()
        && cursor.block().next().isValid())
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    else
        return false;
    setTextCursor(cursor);
    replaceSelectionByUser(QStringView());
    return true;
}

// Qt shapes the text of every block it paints again, unless the block's layout keeps its glyphs:
// every repaint of the view (a piece of a load arriving, a scroll as the caret moves along a long
// line) would shape all the text on screen once more. Blocks in view keep their glyphs; a block
// that leaves the view lets them go, so the memory stays that of one screen.
void TextBox::paintEvent(QPaintEvent *event)
{
    std::vector<int> inView;
    const QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        if (block.layout()) {
            block.layout()->setCacheEnabled(true);
            inView.push_back(block.blockNumber());
        }
    }
    for (const int number : m_glyphsKept) {
        if (std::binary_search(inView.begin(), inView.end(), number))
            continue;
        const QTextBlock block = document()->findBlockByNumber(number);
        if (block.isValid() && block.layout() && block.layout()->cacheEnabled()) {
            block.layout()->setCacheEnabled(false);
            block.layout()->setText(QString()); // frees the glyphs; laid out again when needed
        }
    }
    m_glyphsKept = std::move(inView);
    QPlainTextEdit::paintEvent(event);
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    emit keyDown(event);
    // A key that types or edits waits for a running load; moving and scrolling do not.
    if (m_loading
        && (!event->text().isEmpty() || event->matches(QKeySequence::Delete)
            || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)))
        waitForLoad();
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::InsertParagraphSeparator)
        || event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelectionByUser(lineBreakText(m_documentBreak));
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        QPlainTextEdit::keyPressEvent(event); // brings back the formats it recorded
        return;
    }
    stepOverCutBoundary(event);
    if (removeBreakByKey(event)) {
        event->accept();
        return;
    }
    handleUserInput([&] {
        QPlainTextEdit::keyPressEvent(event);
        return true;
    });
}

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    // The widget reports a change of the line that shows the composition; only a commit or a
    // replacement changes the text.
    const bool composingOnly = event->commitString().isEmpty() && event->replacementLength() == 0;
    if (!composingOnly)
        waitForLoad();
    QScopedValueRollback quiet(m_quietDepth, m_quietDepth + (composingOnly ? 1 : 0));
    const QString &commit = event->commitString();
    const bool commitsBreak = std::any_of(commit.begin(), commit.end(), [](QChar ch) {
        return ch == u'\r' || ch == u'\n' || ch == QChar::LineSeparator
            || ch == QChar::ParagraphSeparator;
    });
    if (!commitsBreak) {
        handleUserInput([&] {
            QPlainTextEdit::inputMethodEvent(event);
            return true;
        });
        return;
    }
    // The widget would give the lines it splits off the format of the line they came from, so a
    // commit with a break goes in as a paste would, and the composition follows.
    if (event->replacementLength() > 0) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(cursor.position() + event->replacementStart());
        cursor.setPosition(cursor.position() + event->replacementLength(), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    replaceSelectionByUser(commit);
    QInputMethodEvent composition(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composition);
    event->accept();
}

// Dragging a selection out of the box removes it when the drop moves it elsewhere.
void TextBox::mouseMoveEvent(QMouseEvent *event)
{
    handleUserInput([&] {
        QPlainTextEdit::mouseMoveEvent(event);
        return true;
    });
}

// The standard menu, run here so that its Cut and Delete get the same fix-ups as keys.
void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    handleUserInput([&] {
        const QAction *chosen = menu->exec(event->globalPos());
        return !chosen
            || (chosen->objectName() != QLatin1String("edit-undo")
                && chosen->objectName() != QLatin1String("edit-redo"));
    });
}

QMimeData *TextBox::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(withoutLoneSurrogates(selText()));
    return data;
}

void TextBox::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText())
        replaceSelectionByUser(source->text());
}

void TextBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        QPlainTextEdit::dragEnterEvent(event);
    else
        event->acceptProposedAction();
}

void TextBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        QPlainTextEdit::dragMoveEvent(event);
    else
        event->acceptProposedAction();
}

// A selection dragged within the box moves as one edit of its own: the widget would remove it and
// insert it in one change that hides where the removal merged lines.
void TextBox::moveSelectionByDrop(QDropEvent *event)
{
    event->acceptProposedAction();
    QDragLeaveEvent leave; // takes away the drop caret the widget shows while dragging
    QPlainTextEdit::dragLeaveEvent(&leave);
    QTextCursor source = textCursor();
    QTextCursor target = cursorForPosition(event->position().toPoint());
    if (!source.hasSelection()
        || (target.position() >= source.selectionStart()
            && target.position() <= source.selectionEnd()))
        return;
    const QString moved = selText();
    QScopedValueRollback own(m_ownEditDepth, m_ownEditDepth + 1);
    source.beginEditBlock();
    removeSelection(source);
    insertText(target, moved, m_documentBreak);
    source.endEditBlock();
    setTextCursor(target);
}

void TextBox::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = droppedFiles(event->mimeData());
    if (!files.isEmpty()) {
        event->acceptProposedAction();
        emit filesDropped(files);
    } else if (!isReadOnly() && event->dropAction() == Qt::MoveAction
        && (event->source() == this || event->source() == viewport())) {
        moveSelectionByDrop(event);
    } else {
        QPlainTextEdit::dropEvent(event);
    }
}
