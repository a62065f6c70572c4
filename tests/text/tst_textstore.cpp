#include "text/TextStore.h"

#include "support/TextStoreCheck.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The rows as one string, each row's text followed by what ends it: "ab<crlf>cd<cut>ef". Starts
// and lengths follow from it, and textStoreProblem checks that the store agrees with them.
QString rowDump(const TextStore &store)
{
    // Picked by the numeric value of the break, so the order must match the enum. The first entry,
    // for no break, reads as a cut, because a row that is not the last and has no break can only
    // end at one.
    static const char *marks[] = {"<cut>", "<crlf>", "<lf>", "<cr>"};
    QString dump;
    for (qsizetype row = 0; row < store.rowCount(); ++row) {
        dump += store.rowText(row);
        // The last row gets no mark, so a dump that ends in a mark has an empty last row:
        // "a<crlf>" is two rows.
        if (row + 1 < store.rowCount())
            dump += QLatin1String(marks[int(store.breakAfter(row))]);
    }
    return dump;
}

// A high and a low surrogate, which together encode the one character U+1F600. Apart, each is an
// unpaired half, which a QString can hold as well.
const char16_t high = 0xD83D;
const char16_t low = 0xDE00;

// Builds a string from single code units, so that unpaired surrogates can be placed anywhere in
// it. The QString copies the units and does not depend on the list afterwards.
QString units(std::initializer_list<char16_t> list)
{
    return QString(reinterpret_cast<const QChar *>(list.begin()), qsizetype(list.size()));
}

QString withPair(const char *before, const char *after)
{
    return QLatin1String(before) + QChar(high) + QChar(low) + QLatin1String(after);
}

// Random text made of the pieces edits in this store meet at their edges: breaks of every kind,
// the halves of a surrogate pair apart and together, and plain units.
QString randomText(QRandomGenerator &random, int pieces)
{
    // CR and LF, and the two halves of a pair, are also choices of their own, so they can meet by
    // chance at the edge between two pieces or two edits.
    static const QString choices[] = {QStringLiteral("a"), QStringLiteral("bc"),
        QStringLiteral("あ"), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
        QString(QChar(high)), QString(QChar(low)), units({high, low}), QStringLiteral("defghij")};
    QString text;
    // Draws from 0 up to and including pieces, so the text may be empty. The number counts
    // choices, not units: three pieces can be up to 21 units long.
    for (int n = random.bounded(pieces + 1); n > 0; --n)
        text += choices[random.bounded(int(std::size(choices)))];
    return text;
}

// Where the store's marks and a plain list of them, edited by the rule, part: an empty string when
// they agree everywhere.
QString marksProblem(const TextStore &store, const std::vector<TextMark> &model)
{
    if (store.marks() != model || store.markCount() != qsizetype(model.size()))
        return QStringLiteral("marks differ");
    // Walks the model once alongside the positions, which works only if its marks are in ascending
    // order with no position twice.
    auto next = model.begin();
    // The end position is asked too, although no unit stands there; it must have no mark.
    for (qsizetype at = 0; at <= store.length(); ++at) {
        const bool marked = next != model.end() && next->position == at;
        // Comparing optionals keeps a mark of value 0 apart from no mark at all.
        if (store.markAt(at) != (marked ? std::optional<quint16>(next->value) : std::nullopt))
            return QStringLiteral("markAt(%1)").arg(at);
        if (marked)
            ++next;
    }
    return {};
}

// What an edit does to the marks: those of the replaced units go, those after them move.
void replaceInMarks(
    std::vector<TextMark> &marks, qsizetype position, qsizetype count, qsizetype inserted)
{
    // Removal has to come before the shift. With position 1, count 3 and nothing inserted, a mark
    // at 5 moves to 2, which lies inside the removed range 1 to 3 and would be erased if the order
    // were reversed.
    std::erase_if(marks, [&](const TextMark &mark) {
        return mark.position >= position && mark.position < position + count;
    });
    for (TextMark &mark : marks) {
        // The comparison includes the edge, so with a count of 0 a mark exactly at the position
        // moves behind the inserted text, together with its unit.
        if (mark.position >= position + count)
            mark.position += inserted - count;
    }
}

} // namespace

class TextStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replace_data();
    void replace();
    void overwriteEach_data();
    void overwriteEach();
    void appendInPiecesCutsAsAtOnce();
    void randomEditsAgreeWithAString();
    void replaceByItsOwnText();
    void manyRowsAndClear();
    void gapMovedAheadOfTheEdit();
    void reserveTakesNoMemoryYet();
    void largeReservedTextWrittenAndDropped();
    void marksStayOnTheirUnits_data();
    void marksStayOnTheirUnits();
};

void TextStoreTest::replace_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("initialCut");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cutLength");
    QTest::addColumn<QString>("rows");

    QTest::newRow("empty stays one row") << "" << 0 << 0 << 0 << "" << 0 << "";
    QTest::newRow("every kind") << "" << 0 << 0 << 0 << "a\r\nb\nc\rd\n\r" << 0
                                << "a<crlf>b<lf>c<cr>d<lf><cr>";
    QTest::newRow("remove everything") << "a\r\nb" << 0 << 0 << 4 << "" << 0 << "";

    // A CR and an LF that come to stand together make one break; parted, two.
    QTest::newRow("lf after a lone cr") << "a\rb" << 0 << 2 << 0 << "\n" << 0 << "a<crlf>b";
    QTest::newRow("lf after a cr at the end") << "a\r" << 0 << 2 << 0 << "\n" << 0 << "a<crlf>";
    QTest::newRow("cr before an lf") << "a\nb" << 0 << 1 << 0 << "x\r" << 0 << "ax<crlf>b";
    QTest::newRow("text between cr and lf") << "a\r\nb" << 0 << 2 << 0 << "x" << 0 << "a<cr>x<lf>b";
    QTest::newRow("lf between cr and lf") << "a\r\nb" << 0 << 2 << 0 << "\n" << 0 << "a<crlf><lf>b";
    QTest::newRow("remove the cr of a crlf") << "a\r\nb" << 0 << 1 << 1 << "" << 0 << "a<lf>b";
    QTest::newRow("remove the lf of a crlf") << "a\r\nb" << 0 << 2 << 1 << "" << 0 << "a<cr>b";
    QTest::newRow("remove what parts cr and lf")
        << "a\rxy\nb" << 0 << 2 << 2 << "" << 0 << "a<crlf>b";
    QTest::newRow("remove a cr before a crlf") << "\r\r\n" << 0 << 1 << 1 << "" << 0 << "<crlf>";
    QTest::newRow("text after a cr at the end") << "a\r" << 0 << 2 << 0 << "b" << 0 << "a<cr>b";
    QTest::newRow("a break replaced") << "a\r\nb" << 0 << 1 << 2 << "x" << 0 << "axb";

    // "abcdef" cut by 2 is ab|cd|ef, with cuts at 2 and 4.
    QTest::newRow("cut stays before text typed at it")
        << "abcdef" << 2 << 2 << 0 << "x" << 0 << "ab<cut>xcd<cut>ef";
    QTest::newRow("cut after the removed unit stays")
        << "abcdef" << 2 << 1 << 1 << "" << 0 << "a<cut>cd<cut>ef";
    QTest::newRow("cut inside the removed units goes")
        << "abcdef" << 2 << 1 << 3 << "" << 0 << "a<cut>ef";
    QTest::newRow("cuts at both edges of a removal become one")
        << "abcdef" << 2 << 2 << 2 << "" << 0 << "ab<cut>ef";
    QTest::newRow("cuts at both edges of a replacement stay")
        << "abcdef" << 2 << 2 << 2 << "XY" << 0 << "ab<cut>XY<cut>ef";
    QTest::newRow("cut next to a break goes") << "abcdef" << 2 << 2 << 0 << "\n"
                                              << 0 << "ab<lf>cd<cut>ef";
    QTest::newRow("cut next to a break before it goes")
        << "abcdef" << 2 << 1 << 1 << "\r" << 0 << "a<cr>cd<cut>ef";
    QTest::newRow("cut at the end goes") << "abcdef" << 2 << 4 << 2 << "" << 0 << "ab<cut>cd";
    QTest::newRow("cut at the start goes") << "abcdef" << 2 << 0 << 2 << "" << 0 << "cd<cut>ef";
    QTest::newRow("cut between the halves of a pair goes") << units(
        {high, u'y', low, u'z'}) << 1 << 1 << 1 << "" << 0 << units({high, low}) + "<cut>z";

    QTest::newRow("inserted text cut")
        << "" << 0 << 0 << 0 << "abcdefg" << 3 << "abc<cut>def<cut>g";
    QTest::newRow("counted from the row's start")
        << "xy\n"
        << 0 << 3 << 0 << "abcdefg" << 3 << "xy<lf>abc<cut>def<cut>g";
    QTest::newRow("every row of the text cut")
        << "" << 0 << 0 << 0 << "abcd\r\nefgh" << 2 << "ab<cut>cd<crlf>ef<cut>gh";
    QTest::newRow("a row of cutLength is not cut")
        << "" << 0 << 0 << 0 << "abc\nabc" << 3 << "abc<lf>abc";
    QTest::newRow("existing text not cut, the edge of the text is")
        << "abcdef" << 0 << 6 << 0 << "X" << 2 << "abcdef<cut>X";
    QTest::newRow("cut inside text inserted in a long row")
        << "abcdef" << 0 << 3 << 0 << "XY" << 2 << "abcX<cut>Ydef";
    QTest::newRow("cut at the end of the last piece is made by the next")
        << "ab" << 2 << 2 << 0 << "cd" << 2 << "ab<cut>cd";
    QTest::newRow("pair not split")
        << "" << 0 << 0 << 0 << withPair("ab", "cd") << 3 << withPair("ab<cut>", "c<cut>d");
    QTest::newRow("pair split across pieces")
        << QString("ab") + QChar(high) << 3 << 3 << 0 << QString(QChar(low)) + "cd" << 3
        << withPair("ab<cut>", "c<cut>d");
    QTest::newRow("pair in rows of one unit")
        << "" << 0 << 0 << 0 << withPair("a", "b") << 1 << withPair("a<cut>", "<cut>b");
    QTest::newRow("typing never cuts") << "" << 0 << 0 << 0 << "abcdefg" << 0 << "abcdefg";
}

void TextStoreTest::replace()
{
    QFETCH(QString, initial);
    QFETCH(int, initialCut);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(int, cutLength);
    QFETCH(QString, rows);

    TextStore store;
    store.append(initial, initialCut);
    QString model = initial;
    QVERIFY2(textStoreProblem(store, model).isEmpty(), qPrintable(rowDump(store)));
    store.replace(position, count, text, cutLength);
    model.replace(position, count, text);
    QCOMPARE(rowDump(store), rows);
    const QString problem = textStoreProblem(store, model);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TextStoreTest::overwriteEach_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("initialCut");
    QTest::addColumn<QList<qsizetype>>("positions");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cutLength");
    QTest::addColumn<QString>("rows");

    using Places = QList<qsizetype>;
    const QString pair = units({high, low});
    QTest::newRow("pairs over plain units, first and last")
        << "abcdef" << 0 << Places {0, 4} << pair << 0 << pair + "cd" + pair;
    QTest::newRow("adjacent places") << "ababab" << 0 << Places {0, 2, 4} << "xy" << 0 << "xyxyxy";
    QTest::newRow("plain units over pairs")
        << pair + "a" + pair << 0 << Places {0, 3} << "xy" << 0 << "xyaxy";
    QTest::newRow("breaks around the places stay")
        << "a\r\nb\rc\nd" << 0 << Places {0, 3, 5, 7} << "x" << 0 << "x<crlf>x<cr>x<lf>x";
    QTest::newRow("rows within cutLength keep their index")
        << "ab\ncd" << 0 << Places {0, 3} << "XY" << 2 << "XY<lf>XY";

    // "abcdef" cut by 2 is ab|cd|ef: a place that touches a cut is left to replace().
    QTest::newRow("cut at the start of a place")
        << "abcdef" << 2 << Places {2} << pair << 0 << "ab<cut>" + pair + "<cut>ef";
    QTest::newRow("cut inside a place goes")
        << "abcdef" << 2 << Places {1} << "XY" << 0 << "aXYd<cut>ef";
    QTest::newRow("cut inside a place, long row cut again")
        << "abcdef" << 2 << Places {1} << "XY" << 2 << "aX<cut>Yd<cut>ef";
    QTest::newRow("cut between adjacent places stays")
        << "abcdef" << 2 << Places {1, 2} << QString(QChar(high)) << 0
        << "a" + QString(QChar(high)) + "<cut>" + QChar(high) + "d<cut>ef";
    QTest::newRow("cut that would part a pair the places make goes")
        << "abcdef" << 2 << Places {0, 2} << units({low, high}) << 0
        << units({low, high, low, high}) + "<cut>ef";
    // A row longer than cutLength (typed) is what replace() cuts.
    QTest::newRow("long row cut where the place is")
        << "abcdefgh" << 0 << Places {3} << "XY" << 3 << "abc<cut>XYfgh";
    QTest::newRow("long row, place away from where it is cut")
        << "abcdefgh" << 0 << Places {0} << "XY" << 3 << "XYcdefgh";
}

void TextStoreTest::overwriteEach()
{
    // Wherever the gap stands, the store ends as replace() at each place leaves it: the same
    // rows, text, counts and marks (one on every other unit).
    QFETCH(QString, initial);
    QFETCH(int, initialCut);
    QFETCH(QList<qsizetype>, positions);
    QFETCH(QString, text);
    QFETCH(int, cutLength);
    QFETCH(QString, rows);

    QString model = initial;
    for (const qsizetype position : positions)
        model.replace(position, text.size(), text);
    std::vector<TextMark> marks;
    for (qsizetype at = 0; at < initial.size(); at += 2)
        marks.push_back({at, quint16(at)});
    for (qsizetype gapAt = 0; gapAt <= initial.size(); ++gapAt) {
        TextStore store;
        TextStore each;
        for (TextStore *s : {&store, &each}) {
            s->append(initial, initialCut);
            s->setMarks(marks);
            s->moveGapToward(gapAt, initial.size());
        }
        store.overwriteEach(std::span(positions.constData(), positions.size()), text, cutLength);
        for (const qsizetype position : positions)
            each.replace(position, text.size(), text, cutLength);
        const QString where = QStringLiteral("gap at %1").arg(gapAt);
        QVERIFY2(rowDump(store) == rows, qPrintable(where + ": " + rowDump(store)));
        QVERIFY2(rowDump(each) == rows, qPrintable(where + ": replace() gives " + rowDump(each)));
        const QString problem = textStoreProblem(store, model);
        QVERIFY2(problem.isEmpty(), qPrintable(where + ": " + problem));
        QVERIFY2(store.marks() == each.marks(), qPrintable(where));
    }
}

void TextStoreTest::appendInPiecesCutsAsAtOnce()
{
    TextStore pieces;
    const QString line(5000, u'x');
    for (qsizetype at = 0; at < line.size(); at += 700)
        pieces.append(
            QStringView(line).sliced(at, std::min<qsizetype>(700, line.size() - at)), 2000);
    QCOMPARE(pieces.rowCount(), 3);
    QCOMPARE(pieces.rowLength(0), 2000);
    QCOMPARE(pieces.rowLength(1), 2000);
    QCOMPARE(pieces.rowLength(2), 1000);
    QCOMPARE(pieces.breakCount(), 0);

    // Any text in any pieces: breaks and pairs split between pieces too.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        const QString text = randomText(random, 40);
        const qsizetype cutLength = 1 + random.bounded(8);
        TextStore once;
        once.append(text, cutLength);
        TextStore split;
        // The same pieces written in place (as a decoder writes them into the room it was
        // given, which is more than it fills), the gap moved away now and then meanwhile.
        TextStore inPlace;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = std::min<qsizetype>(1 + random.bounded(9), text.size() - at);
            const QStringView piece = QStringView(text).sliced(at, size);
            split.append(piece, cutLength);
            if (random.bounded(4) == 0)
                inPlace.moveGapToward(0, inPlace.length());
            char16_t *room = inPlace.appendRoom(size + random.bounded(20));
            std::copy(piece.utf16(), piece.utf16() + size, room);
            inPlace.appendWritten(size, cutLength);
            at += size;
        }
        // And as a load writes them: each piece after the one before, which goes in meanwhile,
        // the buffer growing under the units written ahead now and then.
        TextStore ahead;
        qsizetype written = 0;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = std::min<qsizetype>(1 + random.bounded(9), text.size() - at);
            char16_t *room = ahead.appendRoom(size + random.bounded(3), written);
            std::copy(text.utf16() + at, text.utf16() + at + size, room + written);
            ahead.appendWritten(written, cutLength);
            written = size;
            at += size;
        }
        ahead.appendWritten(written, cutLength);
        QCOMPARE(rowDump(split), rowDump(once));
        QCOMPARE(rowDump(inPlace), rowDump(once));
        QCOMPARE(rowDump(ahead), rowDump(once));
        for (const TextStore *store : {&split, &inPlace, &ahead}) {
            const QString problem = textStoreProblem(*store, text);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        // No row the cutting made is longer than cutLength, but for a pair it had to keep whole.
        for (qsizetype row = 0; row < once.rowCount(); ++row)
            QVERIFY(once.rowLength(row) <= cutLength + 1);
    }
}

void TextStoreTest::randomEditsAgreeWithAString()
{
    QRandomGenerator random(2024);
    TextStore store;
    QString model;
    std::vector<TextMark> marks;
    const qsizetype cutLengths[] = {0, 0, 1, 3, 7};
    for (int step = 0; step < 6000; ++step) {
        const int op = random.bounded(20);
        if (op == 0) {
            store.clear();
            model.clear();
            marks.clear();
        } else if (op == 1) {
            store.view(); // moves the gap to the end
        } else if (op == 3) {
            // Marks on about every third unit, each with a value of its own.
            marks.clear();
            for (qsizetype at = 0; at < model.size(); ++at) {
                if (random.bounded(3) == 0)
                    marks.push_back({at, quint16(random.bounded(0x10000))});
            }
            store.setMarks(marks);
        } else {
            // Mostly small edits near each other, now and then anywhere and larger.
            const qsizetype position = random.bounded(int(model.size()) + 1);
            const qsizetype count
                = random.bounded(int(std::min<qsizetype>(model.size() - position, 4)) + 1);
            const QString text = randomText(random, op == 2 ? 30 : 3);
            const qsizetype cutLength = cutLengths[random.bounded(int(std::size(cutLengths)))];
            store.replace(position, count, text, cutLength);
            model.replace(position, count, text);
            replaceInMarks(marks, position, count, text.size());
            if (model.size() > 400) {
                store.replace(0, 200, {});
                model.remove(0, 200);
                replaceInMarks(marks, 0, 200, 0);
            }
        }
        QString problem = textStoreProblem(store, model);
        if (problem.isEmpty())
            problem = marksProblem(store, marks);
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(problem)));
    }
}

void TextStoreTest::replaceByItsOwnText()
{
    // The view points into the buffer that the replacement moves and grows.
    TextStore store;
    store.append(u"ab\r\ncd");
    store.replace(1, 0, store.view());
    QCOMPARE(store.text(), u"aab\r\ncdb\r\ncd");
    QVERIFY(textStoreProblem(store, store.text()).isEmpty());
    store.replace(0, 3, store.view().sliced(6, 4));
    QCOMPARE(store.text(), u"db\r\n\r\ncdb\r\ncd");
    QVERIFY(textStoreProblem(store, store.text()).isEmpty());
}

void TextStoreTest::gapMovedAheadOfTheEdit()
{
    // A loaded text with room to spare has its gap taken to a place in steps (both ways), and an
    // edit there afterwards; the text and its rows stay the same throughout.
    TextStore store;
    QString model;
    store.reserve(200'000);
    for (int line = 0; line < 5000; ++line) {
        const QString text = QStringLiteral("行 %1\r\n").arg(line);
        store.append(text);
        model += text;
    }
    for (const qsizetype target : {model.size() / 3, qsizetype(0), model.size() - 5}) {
        int steps = 0;
        while (!store.moveGapToward(target, 1000)) {
            ++steps;
            QVERIFY(textStoreProblem(store, model).isEmpty());
        }
        QVERIFY(steps > 0);
        // More rows than the index keeps room for at its gap.
        const QString rows = QStringLiteral("x\ny").repeated(300);
        store.replace(target, 2, rows);
        model.replace(target, 2, rows);
        QVERIFY2(
            textStoreProblem(store, model).isEmpty(), qPrintable(textStoreProblem(store, model)));
    }
    // A place beyond the end is the end.
    for (int steps = 0; !store.moveGapToward(store.length() + 10, 1000); ++steps)
        QVERIFY(steps < 10);
    QVERIFY(textStoreProblem(store, model).isEmpty());
}

void TextStoreTest::manyRowsAndClear()
{
    // Enough rows for the index to grow several times, edited at both ends and the middle.
    TextStore store;
    QString model;
    for (int line = 0; line < 3000; ++line) {
        const QString text = QStringLiteral("line %1\r\n").arg(line);
        store.append(text);
        model += text;
    }
    store.replace(model.size() / 2, 0, u"\n\n");
    model.insert(model.size() / 2, u"\n\n");
    store.replace(0, 9, u"x");
    model.replace(0, 9, QStringLiteral("x"));
    store.replace(model.size() - 2, 1, {});
    model.remove(model.size() - 2, 1);
    QCOMPARE(store.breakCount(), countLineBreaks(model));
    QString problem = textStoreProblem(store, model);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.rowCount(), 1);
    QCOMPARE(store.rowAt(0), 0);
    QCOMPARE(store.view().size(), 0);
    store.reserve(100);
    store.append(u"a\rb", 1);
    QCOMPARE(rowDump(store), u"a<cr>b");
    QCOMPARE(store.mid(-1, 2), u"a");
    QCOMPARE(store.mid(-5, 2), QString());
    QCOMPARE(store.mid(2, 100), u"b");
}

void TextStoreTest::reserveTakesNoMemoryYet()
{
#if defined(Q_OS_LINUX)
    // Resident pages, from /proc/self/statm.
    const auto resident = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return qint64(-1);
        return statm.readAll().split(' ').value(1).toLongLong();
    };
    TextStore store;
    const qint64 before = resident();
    QVERIFY(before > 0);
    store.reserve(64 * 1024 * 1024); // 128 MiB
    store.append(u"a\r\n");
    const qint64 grown = (resident() - before) * 4096;
    QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
#else
    QSKIP("reads /proc");
#endif
}

void TextStoreTest::largeReservedTextWrittenAndDropped()
{
    // A large reserved text has its pages faulted in ahead of its end by a thread of its own,
    // which must never change a unit, and must be done before the buffer goes: when the text is
    // cleared or grown while it runs, and when the store goes. The text is long enough that its
    // breaks are counted over more than one stretch of the counters' lanes.
    for (const qsizetype units : {qsizetype(0), qsizetype(600'000), qsizetype(3'000'000)}) {
        TextStore store;
        store.reserve(40 * 1024 * 1024);
        QString model;
        const QString lines = QStringLiteral("行\r\nab\ncd\rあいう\r\n").repeated(1000);
        while (model.size() < units) {
            store.append(lines, 4096);
            model += lines;
        }
        const QString problem = textStoreProblem(store, model);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const TextStore::BreakKinds kinds = store.breakKinds();
        QCOMPARE(kinds.crLf, model.count(u"\r\n"));
        QCOMPARE(kinds.lf, model.count(u'\n') - kinds.crLf);
        QCOMPARE(kinds.cr, model.count(u'\r') - kinds.crLf);
        if (units == 0) {
            store.clear(); // at once, while the pages are still being faulted in
            QVERIFY(store.isEmpty());
        } else if (units == 600'000) {
            store.append(QString(41 * 1024 * 1024, u'x')); // past the room: a new buffer
            QCOMPARE(store.length(), model.size() + 41 * 1024 * 1024);
        }
    }
}

void TextStoreTest::marksStayOnTheirUnits_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("marked"); // positions after the edit, of the marks on b, d, f

    // "abcdef" with marks on b, d and f.
    QTest::newRow("typed before them all")
        << 0 << 0 << QStringLiteral("xy") << QList<int> {3, 5, 7};
    QTest::newRow("typed right before a mark")
        << 3 << 0 << QStringLiteral("z") << QList<int> {1, 4, 6};
    QTest::newRow("typed right after a mark")
        << 4 << 0 << QStringLiteral("z") << QList<int> {1, 3, 6};
    QTest::newRow("typed at the end") << 6 << 0 << QStringLiteral("!") << QList<int> {1, 3, 5};
    QTest::newRow("a marked unit replaced")
        << 3 << 1 << QStringLiteral("D") << QList<int> {1, -1, 5};
    QTest::newRow("a marked unit replaced by itself")
        << 3 << 1 << QStringLiteral("d") << QList<int> {1, -1, 5};
    QTest::newRow("the unit before a mark deleted") << 2 << 1 << QString() << QList<int> {1, 2, 4};
    QTest::newRow("two marks deleted with the units between")
        << 1 << 3 << QString() << QList<int> {-1, -1, 2};
    QTest::newRow("a break typed among them")
        << 2 << 0 << QStringLiteral("\r\n") << QList<int> {1, 5, 7};
    QTest::newRow("everything replaced")
        << 0 << 6 << QStringLiteral("new") << QList<int> {-1, -1, -1};
}

void TextStoreTest::marksStayOnTheirUnits()
{
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QList<int>, marked);
    TextStore store;
    store.append(u"abcdef");
    store.setMarks({{1, 'b'}, {3, 'd'}, {5, 'f'}});
    // The marks at both sides of the gap: the gap sits between b and d before the edit.
    store.replace(2, 0, u"-");
    store.replace(2, 1, {});
    const std::vector<TextMark> before = store.marks();
    const QString replaced = store.mid(position, count);
    const std::vector<TextMark> dropped = store.marksIn(position, count);
    store.replace(position, count, text);
    std::vector<TextMark> expected, expectedDropped;
    for (qsizetype i = 0; i < marked.size(); ++i) {
        if (marked[i] >= 0)
            expected.push_back({marked[i], quint16(u"bdf"[i])});
        else
            expectedDropped.push_back(before[i]);
    }
    QCOMPARE(dropped, expectedDropped);
    QCOMPARE(store.marks(), expected);
    for (const TextMark &mark : expected)
        QCOMPARE(store.at(mark.position), char16_t(mark.value));
    const QString problem = marksProblem(store, expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Undone as the history does: the units back, then the marks they had.
    store.replace(position, text.size(), replaced);
    store.addMarks(0, dropped);
    const QString undone = marksProblem(store, before);
    QVERIFY2(undone.isEmpty(), qPrintable(undone));
    store.clear();
    QCOMPARE(store.markCount(), 0);
}

QTEST_GUILESS_MAIN(TextStoreTest)
#include "tst_textstore.moc"
