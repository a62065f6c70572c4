// The text store against a plain string: replaces anywhere, with and without cutting, and
// overwrites of many places, must leave the same text, rows that put it together again, every
// break of the string as a row boundary of its kind, cuts only where one may stand, and rowAt
// right (see tests/support/TextStoreCheck.h).

#include "support/TextStoreCheck.h"

#include "FuzzCheck.h"

#include <cstdio>
#include <vector>

namespace {

// What the texts of an edit are made of.
const QString Pieces[] = {QStringLiteral("a"), QStringLiteral("bcdefgh"), QStringLiteral("あ"),
    QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"), QString(QChar(0xD83D)),
    QString(QChar(0xDE00))};
// What an overwrite puts in: no breaks.
const QString PlainPieces[] = {QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("あ"),
    QString(QChar(0xD83D)), QString(QChar(0xDE00))};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzProgram program {data, size};
    TextStore store;
    QString model;
    for (int step = 0; step < 128 && !program.done(); ++step) {
        const uint8_t op = program.byte();
        if (op == 0xFF) {
            store.clear();
            model.clear();
        } else if (op == 0xFE) {
            FUZZ_CHECK(store.view() == model); // and the gap goes to the end
        } else if (op == 0xFD) {
            // A text over as many units at places a few units apart where no break is.
            const QString text = program.text(PlainPieces, 4);
            const qsizetype cutLength = program.byte() % 8;
            std::vector<qsizetype> positions;
            for (qsizetype at = program.position(model.size());
                 !text.isEmpty() && at + text.size() <= model.size();
                 at += text.size() + program.byte() % 4) {
                const QStringView units = QStringView(model).sliced(at, text.size());
                if (!units.contains(u'\r') && !units.contains(u'\n'))
                    positions.push_back(at);
            }
            store.overwriteEach(positions, text, cutLength);
            for (const qsizetype position : positions)
                model.replace(position, text.size(), text);
        } else {
            const qsizetype position = program.position(model.size());
            const qsizetype count = program.position(model.size() - position);
            const QString text = program.text(Pieces, 16);
            // Rows of 1 to 7 units when the top bits ask for cutting.
            const qsizetype cutLength = op >> 5;
            store.replace(position, count, text, cutLength);
            model.replace(position, count, text);
        }
        const QString problem = textStoreProblem(store, model);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "step %d: %s\n", step, qPrintable(problem));
            FUZZ_CHECK(problem.isEmpty());
        }
    }
    return 0;
}
