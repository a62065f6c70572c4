#include "core/Module1.h"

#include "core/DocumentLoader.h"
#include "editor/Document.h"
#include "text/LineBreaks.h"

#include <new>

// Changing the document's file format: its line breaks and the encoding the next save writes.

namespace {

// Where each of the ascending positions lands once every break of text has become one of
// newLength units: a position inside a break goes to the start of the new one.
void movePositions(QStringView text, qsizetype newLength, std::vector<qsizetype *> positions)
{
    std::size_t next = 0;
    qsizetype shift = 0;
    forEachLine(text, [&](const Line &line) {
        const qsizetype breakStart = line.start + line.length;
        const qsizetype breakEnd = breakStart + lineBreakLength(line.breakAfter);
        for (; next < positions.size() && *positions[next] < breakEnd; ++next) {
            qsizetype &position = *positions[next];
            position = (position <= breakStart ? position : breakStart) + shift;
        }
        if (line.breakAfter != LineBreak::None)
            shift += newLength - lineBreakLength(line.breakAfter);
    });
    for (; next < positions.size(); ++next)
        *positions[next] += shift;
}

} // namespace

void Module1::convertBreaks(LineBreak kind)
{
    Document &box = *document;
    box.waitForLoad();
    DocumentFile &file = box.file();
    const bool finalChanges = file.finalBreak && *file.finalBreak != kind;
    const TextStore::BreakKinds kinds = box.store().breakKinds();
    const qsizetype others = kind == LineBreak::CrLf ? kinds.lf + kinds.cr
        : kind == LineBreak::Lf                      ? kinds.crLf + kinds.cr
                                                     : kinds.crLf + kinds.lf;
    if (others > 0) {
        const qint64 length = box.length();
        const qint64 converted
            = length - box.breakUnits() + box.breakCount() * lineBreakLength(kind);
        // The converted text and the history's copy of the old one, besides the store's growth.
        constexpr qint64 unit = sizeof(char16_t);
        if (!box.editFits(converted - length, (converted + length) * unit))
            return;
        try {
            if (!convertBreaksNow(kind, finalChanges))
                return;
        } catch (const std::bad_alloc &) {
            box.refuseForMemory();
            return;
        }
    }
    box.setDocumentBreak(kind);
    if (finalChanges) {
        file.finalBreak = kind;
        file.finalBreakMarks.clear();
    }
    // A conversion's step goes back to the saved text on its undo, the final break alone does not.
    if (others > 0)
        blnTextChanged = true;
    else if (finalChanges)
        markModified();
}

// False when the document refused the conversion for lack of memory.
bool Module1::convertBreaksNow(LineBreak kind, bool finalChanges)
{
    Document &box = *document;
    DocumentFile &file = box.file();
    const QStringView text = box.textView();
    // The marks and the selection stay on their characters.
    std::vector<TextMark> marks = box.marks();
    qsizetype anchor = box.anchor();
    qsizetype caret = box.caret();
    std::vector<qsizetype *> positions;
    for (TextMark &mark : marks)
        positions.push_back(&mark.position);
    positions.push_back(&anchor);
    positions.push_back(&caret);
    std::stable_sort(positions.begin(), positions.end(),
        [](const qsizetype *a, const qsizetype *b) { return *a < *b; });
    const QString converted = withLineBreaks(text, kind);
    movePositions(text, lineBreakLength(kind), positions);
    // One undo step, which carries the breaks it replaces and makes.
    const EditHistory::FormatChange format {box.documentBreak(), kind, file.finalBreak,
        finalChanges ? std::optional<LineBreak>(kind) : file.finalBreak};
    if (!box.replaceAllKeepingMarks(converted, std::move(marks), format))
        return false;
    box.setSelection(anchor, caret);
    return true;
}

void Module1::setSaveEncoding(Encoding encoding)
{
    TextFormat &format = document->file().format;
    if (format.encoding == encoding)
        return;
    format.encoding = encoding;
    markModified(); // the text is the saved one, its bytes are not
}

int Module1::loadPercent() const
{
    return isLoading() ? m_loader->percentDone() : -1;
}
