// The document against a plain string: edits made by code, pastes and the commands the keys map
// to, with breaks of every kind in every place, must leave text() equal to the string, and
// positions and the selection must count units of that string. Where a CR meets an LF the
// document holds one break (see betweenCrAndLf). No window: the document needs none.

#include "editor/Document.h"
#include "support/TextStoreCheck.h"
#include "text/LineBreaks.h"

#include "FuzzCheck.h"

#include <QCoreApplication>
#include <cstring>

namespace {

// What the texts of an edit are made of.
const QString Pieces[]
    = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("あ"), QStringLiteral("\r"),
        QStringLiteral("\n"), QStringLiteral("\r\n"), QString(QChar(0xDC81)), QStringLiteral("\t")};

// A CR directly followed by an LF in the text, with position between them: the document holds
// such a pair as one break, and snaps positions out of it.
bool betweenCrAndLf(const QString &model, qsizetype position)
{
    return position > 0 && position < model.size() && model[position - 1] == u'\r'
        && model[position] == u'\n';
}

// Selects [start, end) and checks what the document reports: the asked positions, or next to them
// where they fall inside a break. start and end become the document's.
void select(Document &doc, const QString &model, qsizetype &start, qsizetype &end)
{
    doc.setSelStart(start);
    const qsizetype caret = doc.selStart();
    FUZZ_CHECK(caret == (betweenCrAndLf(model, start) ? start - 1 : start));
    start = caret;
    end = std::max(start, std::min(end, model.size()));
    doc.setSelLength(end - start);
    const qsizetype selected = start + doc.selLength();
    FUZZ_CHECK(selected == (betweenCrAndLf(model, end) ? end + 1 : end));
    end = selected;
    FUZZ_CHECK(doc.selText() == model.mid(start, end - start));
}

// After Backspace (before = true) or Delete with nothing selected: the document removed the one
// character next to the caret, or the whole CR LF there.
void removedNextTo(const Document &doc, QString &model, qsizetype caret, bool before)
{
    const qsizetype available = before ? caret : model.size() - caret;
    if (available == 0) {
        FUZZ_CHECK(doc.text() == model);
        return;
    }
    const qsizetype from = before ? caret - 1 : caret;
    QString one = model;
    one.remove(from, 1);
    const qsizetype pairFrom = before ? caret - 2 : caret;
    QString pair;
    if (available >= 2 && model.mid(pairFrom, 2) == u"\r\n")
        pair = QString(model).remove(pairFrom, 2);
    model = doc.text();
    FUZZ_CHECK(model == (pair.isNull() ? one : pair));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // For the document's idle timer; no window system.
    new QCoreApplication(*argc, *argv); // never deleted: Qt's own globals go first at exit
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzProgram program {data, size};
    Document doc;
    QString model;
    const LineBreak kinds[] = {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr};
    doc.setDocumentBreak(kinds[program.byte() % 3]);
    const QString typedBreak = lineBreakText(doc.documentBreak()).toString();

    for (int step = 0; step < 64 && !program.done(); ++step) {
        const uint8_t op = program.byte() % 8;
        if (op == 0) {
            model = program.text(Pieces, 8);
            doc.setText(model);
        } else if (op == 1) {
            const QString piece = program.text(Pieces, 8);
            doc.appendText(piece);
            model += piece;
        } else {
            qsizetype start = program.position(model.size());
            qsizetype end = start + program.position(model.size() - start);
            select(doc, model, start, end);
            const QString piece = program.text(Pieces, 8);
            switch (op) {
            case 2:
                doc.setSelText(piece);
                model.replace(start, end - start, piece);
                break;
            case 3:
                doc.pasteFromUser(piece);
                model.replace(start, end - start, withLineBreaks(piece, doc.documentBreak()));
                break;
            case 4:
                doc.insertBreak();
                model.replace(start, end - start, typedBreak);
                break;
            case 5:
                doc.typeText(u"x");
                model.replace(start, end - start, QStringLiteral("x"));
                break;
            case 6:
                doc.removeByKey(false, false);
                if (start != end)
                    model.remove(start, end - start);
                else
                    removedNextTo(doc, model, start, true);
                break;
            case 7:
                doc.removeByKey(true, false);
                if (start != end)
                    model.remove(start, end - start);
                else
                    removedNextTo(doc, model, start, false);
                break;
            }
        }
        FUZZ_CHECK(doc.text() == model);
        FUZZ_CHECK(doc.length() == model.size());
    }
    // The rows and counts once per input: every step repeats most of the work of the last.
    FUZZ_CHECK(textStoreProblem(doc.store(), model).isEmpty());
    return 0;
}
