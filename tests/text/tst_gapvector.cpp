#include "text/GapVector.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

// Entries after the gap are stored as Far - value, as the row starts keep their distance from the
// end of the text: a conversion that is its own inverse.
constexpr int Far = 1'000'000;
int across(int entry)
{
    return Far - entry;
}

// The values of a vector whose entries after the gap are stored through across().
template<GapGrowth Growth>
std::vector<int> convertedValues(const GapVector<int, Growth> &vector)
{
    std::vector<int> values;
    for (qsizetype i = 0; i < vector.size(); ++i)
        values.push_back(i < vector.gapStart() ? vector.at(i) : Far - vector.at(i));
    return values;
}

template<GapGrowth Growth>
std::vector<int> storedValues(const GapVector<int, Growth> &vector)
{
    std::vector<int> values;
    for (qsizetype i = 0; i < vector.size(); ++i)
        values.push_back(vector.at(i));
    return values;
}

template<GapGrowth Growth>
void insertAt(GapVector<int, Growth> &vector, qsizetype index, int value, bool converted)
{
    if (converted)
        vector.moveGap(index, across);
    else
        vector.moveGap(index);
    vector.insert(value);
}

} // namespace

class GapVectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomEditsAgreeWithAVector_data();
    void randomEditsAgreeWithAVector();
    void edges();
    void growthKeepsWhatIsAfterTheGapAndWhatIsWrittenInIt();
    void keptGapMovesBackIntoTouchedRoom();
};

void GapVectorTest::randomEditsAgreeWithAVector_data()
{
    QTest::addColumn<bool>("converted");
    QTest::addColumn<bool>("fresh");
    QTest::newRow("moved as they are, grown in place") << false << false;
    QTest::newRow("converted across the gap, grown in place") << true << false;
    QTest::newRow("moved as they are, grown into a fresh block") << false << true;
    QTest::newRow("converted across the gap, grown into a fresh block") << true << true;
}

// Inserts, erases and bare gap moves at random places, each checked against std::vector: the
// entries, the bounds, and that growth in the middle of the sequence keeps both sides.
template<GapGrowth Growth>
void randomEdits(bool converted)
{
    QRandomGenerator random(29);
    GapVector<int, Growth> vector;
    std::vector<int> model;
    for (int step = 0; step < 4000; ++step) {
        const qsizetype index = qsizetype(random.bounded(int(model.size()) + 1));
        const int action = random.bounded(10);
        if (action < 6) {
            const int value = random.bounded(Far);
            insertAt(vector, index, value, converted);
            model.insert(model.begin() + index, value);
        } else if (action < 9 && index < qsizetype(model.size())) {
            if (converted)
                vector.moveGap(index, across);
            else
                vector.moveGap(index);
            vector.removeAfterGap();
            model.erase(model.begin() + index);
        } else if (converted) {
            vector.moveGap(index, across);
        } else {
            vector.moveGap(index);
        }
        QVERIFY2(vector.checkInvariants(), qPrintable(QString::number(step)));
        QCOMPARE(vector.size(), qsizetype(model.size()));
        if (step % 97 == 0 || step > 3990)
            QCOMPARE(converted ? convertedValues(vector) : storedValues(vector), model);
    }
}

void GapVectorTest::randomEditsAgreeWithAVector()
{
    QFETCH(bool, converted);
    QFETCH(bool, fresh);
    if (fresh)
        randomEdits<GapGrowth::Fresh>(converted);
    else
        randomEdits<GapGrowth::InPlace>(converted);
}

// The table of places where a gap vector is most easily off by one: empty, both ends, the first
// growth, a sequence given by assign() and taken away by clear().
void GapVectorTest::edges()
{
    GapVector<int> vector;
    QVERIFY(vector.checkInvariants());
    QVERIFY(vector.isEmpty());
    vector.moveGap(0);
    vector.moveGap(0, across);
    QCOMPARE(vector.allocated(), 0);

    vector.insert(2); // the first growth
    QCOMPARE(vector.size(), 1);
    QVERIFY(vector.capacity() >= 64);
    insertAt(vector, 0, 1, false); // at the start
    insertAt(vector, 2, 3, false); // at the end
    QCOMPARE(storedValues(vector), (std::vector<int> {1, 2, 3}));
    vector.moveGap(0);
    vector.removeAfterGap(3);
    QVERIFY(vector.isEmpty());
    QVERIFY(vector.checkInvariants());

    const std::vector<int> given {5, 6, 7, 8};
    vector.assign(given.data(), 4);
    QCOMPARE(vector.gapStart(), 4);
    QCOMPARE(vector.gapSize(), 0);
    QCOMPARE(storedValues(vector), given);
    insertAt(vector, 4, 9, false); // full: grows at its end
    vector.moveGap(0, across);
    QCOMPARE(convertedValues(vector), (std::vector<int> {5, 6, 7, 8, 9}));
    vector.assign(given.data(), 0);
    QVERIFY(vector.isEmpty());
    QVERIFY(vector.checkInvariants());

    vector.clear();
    QCOMPARE(vector.allocated(), 0);
    QVERIFY(vector.data() == nullptr);
    vector.insert(4); // usable again
    QCOMPARE(storedValues(vector), (std::vector<int> {4}));
}

// The text's own use: a writer puts entries into the gap's start before they are taken in, and a
// growth meanwhile must keep them, and the entries after the gap at the new end.
template<GapGrowth Growth>
void growthKeeps()
{
    GapVector<int, Growth> vector;
    for (int value : {1, 2, 3, 4, 5, 6})
        vector.insert(value);
    vector.moveGap(3); // 1 2 3 | 4 5 6
    vector.data()[vector.gapStart()] = 10; // written, not yet taken in
    vector.data()[vector.gapStart() + 1] = 11;
    const qsizetype wanted = vector.allocated() * 4;
    QVERIFY(vector.growTo(wanted, 2));
    QCOMPARE(vector.capacity(), wanted);
    QCOMPARE(vector.gapEnd(), wanted - 3);
    vector.takeInBeforeGap(2);
    QCOMPARE(storedValues(vector), (std::vector<int> {1, 2, 3, 10, 11, 4, 5, 6}));
    // Room that is there already is used without a new block.
    vector.keepGapAtMost(0); // no effect: the gap does not reach the end
    QCOMPARE(vector.capacity(), wanted);
    QVERIFY(!vector.growTo(wanted - 8));
    QCOMPARE(storedValues(vector), (std::vector<int> {1, 2, 3, 10, 11, 4, 5, 6}));
    QVERIFY(vector.checkInvariants());
}

void GapVectorTest::growthKeepsWhatIsAfterTheGapAndWhatIsWrittenInIt()
{
    growthKeeps<GapGrowth::InPlace>();
    growthKeeps<GapGrowth::Fresh>();
    // A fresh block is shown to the caller before anything is copied into it.
    GapVector<int, GapGrowth::Fresh> vector;
    vector.insert(1);
    qsizetype shown = 0;
    vector.growTo(500, 0, [&](int *block, qsizetype capacity) {
        QVERIFY(block != vector.data());
        shown = capacity;
    });
    QCOMPARE(shown, 500);
    QCOMPARE(storedValues(vector), (std::vector<int> {1}));
}

// A gap that reaches the end of a large room keeps only a little of it when it moves back, and
// the room past that stays allocated for later growth.
void GapVectorTest::keptGapMovesBackIntoTouchedRoom()
{
    GapVector<int> vector;
    vector.growTo(1000);
    for (int value = 0; value < 10; ++value)
        vector.insert(value);
    QCOMPARE(vector.gapSize(), 990);
    vector.keepGapAtMost(16);
    QCOMPARE(vector.capacity(), 26);
    QCOMPARE(vector.allocated(), 1000);
    vector.moveGap(4);
    QCOMPARE(vector.gapEnd(), 20);
    QCOMPARE(storedValues(vector), (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(!vector.growTo(500)); // back into the kept room, no new block
    QCOMPARE(storedValues(vector), (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(vector.checkInvariants());
}

QTEST_GUILESS_MAIN(GapVectorTest)
#include "tst_gapvector.moc"
