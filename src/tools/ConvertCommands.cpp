#include "tools/ConvertCommands.h"

#include "editor/Document.h"
#include "tools/BusyCursor.h"

#include <new>
#include <optional>

namespace {

// From this length on, a unit-for-unit conversion is tried piece by piece first.
constexpr qsizetype SparseFrom = 4096;
constexpr qsizetype Piece = 64 * 1024;

// A unit-for-unit conversion of a large text that changes few units (a run for every 256 units at
// most): converted a piece at a time and put in run by run, so that neither the converted text
// nor its step holds more than the runs. Whether the text changed; nothing when the changes are
// too many, and then nothing was done.
std::optional<bool> convertFewChanges(Document &document, TextConversion conversion,
    TextConversionOptions options, qsizetype start, qsizetype count)
{
    const QStringView text = document.textView().mid(start, count);
    const auto limit = std::size_t(count / 256);
    std::vector<Document::Run> runs;
    std::vector<UnitRun> found;
    for (qsizetype from = 0; from < count; from += Piece) {
        const QStringView piece = text.mid(from, qMin(Piece, count - from));
        const ConvertedText converted = convertText(conversion, piece, {}, options);
        if (!converted.changed)
            continue;
        // So far no denser than the whole may be (and a little over), so that a text with many
        // changes gives up at its first pieces.
        const std::size_t allowed = std::min(limit, std::size_t((from + piece.size()) / 256 + 64));
        found.clear();
        if (runs.size() > allowed
            || !differingRuns(piece, converted.text, allowed - runs.size(), found))
            return std::nullopt;
        for (const UnitRun &run : found) {
            const qsizetype at = start + from + run.start;
            // Marks of the units the run takes along unchanged stay theirs.
            std::vector<TextMark> kept;
            for (const TextMark &mark : document.store().marksIn(at, run.length)) {
                const qsizetype i = mark.position - (start + from);
                if (converted.text[i] == piece[i])
                    kept.push_back({mark.position - at, mark.value});
            }
            runs.push_back({at, converted.text.mid(run.start, run.length), std::move(kept)});
        }
    }
    if (runs.empty())
        return false;
    document.overwriteRunsKeepingMarks(runs);
    return true;
}

} // namespace

namespace {
bool convertWithin(Document &document, TextConversion conversion, TextConversionOptions options,
    bool selected, qsizetype start, qsizetype count, qsizetype caret);
} // namespace

bool convertDocument(Document &document, TextConversion conversion, TextConversionOptions options)
{
    document.waitForLoad();
    if (document.isReadOnly())
        return false;
    const bool selected = document.selLength() > 0;
    const qsizetype start = selected ? document.selStart() : 0;
    const qsizetype count = selected ? document.selLength() : document.length();
    const qsizetype caret = document.caret();
    // The converted text (at most twice the units, as half-width kana with their marks), and the
    // history's copy of what goes: refused with the memory box when they do not fit.
    if (!document.editFits(count, qint64(count) * 3 * qint64(sizeof(char16_t))))
        return false;
    try {
        return convertWithin(document, conversion, options, selected, start, count, caret);
    } catch (const std::bad_alloc &) {
        document.refuseForMemory();
        return false;
    }
}

namespace {

bool convertWithin(Document &document, TextConversion conversion, TextConversionOptions options,
    bool selected, qsizetype start, qsizetype count, qsizetype caret)
{
    BusyCursor busy;
    if (convertsUnitForUnit(conversion) && count >= SparseFrom) {
        if (const std::optional<bool> changed
            = convertFewChanges(document, conversion, options, start, count)) {
            if (*changed && selected)
                document.setSelection(start, start + count);
            else if (*changed)
                document.setSelStart(qMin(caret, count));
            return *changed;
        }
    }
    std::vector<TextMark> marks = document.store().marksIn(start, count);
    for (TextMark &mark : marks)
        mark.position -= start;
    ConvertedText converted
        = convertText(conversion, document.textView().mid(start, count), marks, options);
    if (!converted.changed)
        return false;
    const qsizetype length = converted.text.size();
    document.replaceKeepingMarks(start, count, converted.text, std::move(converted.marks));
    if (selected)
        document.setSelection(start, start + length);
    else
        document.setSelStart(qMin(caret, length));
    return true;
}

} // namespace

bool insertDateTime(Document &document, const QDateTime &when, DateTimeStyle style)
{
    document.waitForLoad();
    if (document.isReadOnly())
        return false;
    document.setSelText(dateTimeText(when, style));
    return true;
}
