// The main text box against a plain string: edits made by code, pastes and keys, with breaks of
// every kind in every place, must leave text() equal to the string, and positions and the
// selection must count units of that string. Where a CR meets an LF the box holds one break (see
// betweenCrAndLf).

#include "host/TextBox.h"
#include "text/LineBreaks.h"

#include "FuzzCheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <cstring>

namespace {

// What the texts of an edit are made of.
const QString Pieces[]
    = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("あ"), QStringLiteral("\r"),
        QStringLiteral("\n"), QStringLiteral("\r\n"), QString(QChar(0xDC81)), QStringLiteral("\t")};

// A CR directly followed by an LF in the text, with position between them: the box holds such a
// pair as one break, and snaps positions out of it.
bool betweenCrAndLf(const QString &model, qsizetype position)
{
    return position > 0 && position < model.size() && model[position - 1] == u'\r'
        && model[position] == u'\n';
}

void press(TextBox &box, int key, const QString &text = QString())
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&box, &event);
}

// Selects [start, end) and checks what the box reports: the asked positions, or next to them
// where they fall inside a break. start and end become the box's.
void select(TextBox &box, const QString &model, qsizetype &start, qsizetype &end)
{
    box.setSelStart(start);
    const qsizetype caret = box.selStart();
    FUZZ_CHECK(caret == (betweenCrAndLf(model, start) ? start - 1 : start));
    start = caret;
    end = std::max(start, std::min(end, model.size()));
    box.setSelLength(end - start);
    const qsizetype selected = start + box.selLength();
    FUZZ_CHECK(selected == (betweenCrAndLf(model, end) ? end + 1 : end));
    end = selected;
    FUZZ_CHECK(box.selText() == model.mid(start, end - start));
}

// After Backspace (before = true) or Delete with nothing selected: the box removed the one
// character next to the caret, or the whole CR LF there.
void removedNextTo(const TextBox &box, QString &model, qsizetype caret, bool before)
{
    const qsizetype available = before ? caret : model.size() - caret;
    if (available == 0) {
        FUZZ_CHECK(box.text() == model);
        return;
    }
    const qsizetype from = before ? caret - 1 : caret;
    QString one = model;
    one.remove(from, 1);
    const qsizetype pairFrom = before ? caret - 2 : caret;
    QString pair;
    if (available >= 2 && model.mid(pairFrom, 2) == u"\r\n")
        pair = QString(model).remove(pairFrom, 2);
    model = box.text();
    FUZZ_CHECK(model == (pair.isNull() ? one : pair));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // never deleted: Qt's own globals go first at exit
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzProgram program {data, size};
    TextBox box;
    QString model;
    const LineBreak kinds[] = {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr};
    box.setDocumentBreak(kinds[program.byte() % 3]);
    const QString typedBreak = lineBreakText(box.documentBreak()).toString();

    for (int step = 0; step < 64 && !program.done(); ++step) {
        const uint8_t op = program.byte() % 8;
        if (op == 0) {
            model = program.text(Pieces, 8);
            box.setText(model);
        } else if (op == 1) {
            const QString piece = program.text(Pieces, 8);
            box.appendText(piece);
            model += piece;
        } else {
            qsizetype start = program.position(model.size());
            qsizetype end = start + program.position(model.size() - start);
            select(box, model, start, end);
            const QString piece = program.text(Pieces, 8);
            switch (op) {
            case 2:
                box.setSelText(piece);
                model.replace(start, end - start, piece);
                break;
            case 3:
                box.pasteFromUser(piece);
                model.replace(start, end - start, withLineBreaks(piece, box.documentBreak()));
                break;
            case 4:
                press(box, Qt::Key_Return, QStringLiteral("\r"));
                model.replace(start, end - start, typedBreak);
                break;
            case 5:
                press(box, Qt::Key_A, QStringLiteral("x"));
                model.replace(start, end - start, QStringLiteral("x"));
                break;
            case 6:
                press(box, Qt::Key_Backspace);
                if (start != end)
                    model.remove(start, end - start);
                else
                    removedNextTo(box, model, start, true);
                break;
            case 7:
                press(box, Qt::Key_Delete);
                if (start != end)
                    model.remove(start, end - start);
                else
                    removedNextTo(box, model, start, false);
                break;
            }
        }
        FUZZ_CHECK(box.text() == model);
        FUZZ_CHECK(box.length() == model.size());
    }
    return 0;
}
