// The search logic of the text tools, without windows (the counts are in tst_counts).
#include "tools/TextSearch.h"

#include <QtTest>

// Pins down two functions: InStr, which counts places from 1 and returns 0 for none, and
// countOccurrences. Both are tried on one string and on a text in two spans, and must agree.
class TextSearchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void inStr_data();
    void inStr();
    void countOccurrences_data();
    void countOccurrences();
    void runningCount();
    void acrossTheGap_data();
    void acrossTheGap();
};

// Both start and expected count from 1, in UTF-16 units, and 0 stands for not found.
void TextSearchTest::inStr_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qsizetype>("expected");
    QTest::newRow("first") << qsizetype(1) << u"abcabc"_qs << u"bc"_qs << qsizetype(2);
    // "bc" stands at 2 and 5. A search from 3 passes the first, and one from 5 still finds the
    // match that begins there.
    QTest::newRow("from just after the first")
        << qsizetype(3) << u"abcabc"_qs << u"bc"_qs << qsizetype(5);
    QTest::newRow("at start itself") << qsizetype(5) << u"abcabc"_qs << u"bc"_qs << qsizetype(5);
    QTest::newRow("none after") << qsizetype(6) << u"abcabc"_qs << u"bc"_qs << qsizetype(0);
    QTest::newRow("case counts") << qsizetype(1) << u"abc"_qs << u"Abc"_qs << qsizetype(0);
    QTest::newRow("width counts") << qsizetype(1) << u"ａｂｃ"_qs << u"abc"_qs << qsizetype(0);
    QTest::newRow("key longer than text") << qsizetype(1) << u"ab"_qs << u"abc"_qs << qsizetype(0);
    QTest::newRow("empty text") << qsizetype(1) << QString() << u"a"_qs << qsizetype(0);
    // An empty text gives 0 even for an empty key, although an empty key is otherwise found
    // wherever the search starts.
    QTest::newRow("empty text, empty key")
        << qsizetype(1) << QString() << QString() << qsizetype(0);
    QTest::newRow("empty key at start") << qsizetype(3) << u"abc"_qs << QString() << qsizetype(3);
    // The place just after the last unit, 4 for three units, is still a valid start. One further,
    // in the next row, is not.
    QTest::newRow("empty key after the end")
        << qsizetype(4) << u"abc"_qs << QString() << qsizetype(4);
    QTest::newRow("start beyond the text")
        << qsizetype(5) << u"abc"_qs << QString() << qsizetype(0);
    QTest::newRow("start far beyond") << qsizetype(100) << u"abc"_qs << u"c"_qs << qsizetype(0);
    QTest::newRow("CR LF counts two") << qsizetype(1) << u"a\r\nb"_qs << u"b"_qs << qsizetype(4);
    QTest::newRow("surrogate pair counts two")
        << qsizetype(1) << u"𠮷x"_qs << u"x"_qs << qsizetype(3);
    // Units are compared one by one with no regard for pairs, so the second half of a character is
    // found inside it, at 2.
    QTest::newRow("low half of a pair alone")
        << qsizetype(1) << u"𠮷"_qs << QString(QChar(0xDFB7)) << qsizetype(2);
}

void TextSearchTest::inStr()
{
    QFETCH(qsizetype, start);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(qsizetype, expected);
    QCOMPARE(InStr(start, text, key), expected);
}

void TextSearchTest::countOccurrences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qsizetype>("expected");
    QTest::newRow("no overlaps") << u"aaaa"_qs << u"aa"_qs << qsizetype(2);
    // Matches are taken at 1 and 3, and the fifth letter is left over, so the count is 2, not the
    // 4 that overlaps would give.
    QTest::newRow("odd run") << u"aaaaa"_qs << u"aa"_qs << qsizetype(2);
    QTest::newRow("not found") << u"abc"_qs << u"x"_qs << qsizetype(0);
    QTest::newRow("case counts") << u"aaa"_qs << u"A"_qs << qsizetype(0);
    QTest::newRow("empty key") << u"abc"_qs << QString() << qsizetype(0);
    QTest::newRow("empty text") << QString() << u"a"_qs << qsizetype(0);
    QTest::newRow("whole text") << u"abc"_qs << u"abc"_qs << qsizetype(1);
    // The last "a" has no break after it and does not count.
    QTest::newRow("across breaks") << u"a\r\na\r\na"_qs << u"a\r\n"_qs << qsizetype(2);
    QTest::newRow("surrogate pairs") << u"𠮷𠮷a𠮷"_qs << u"𠮷"_qs << qsizetype(3);
}

void TextSearchTest::countOccurrences()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(qsizetype, expected);
    // The leading :: is needed because the test slot of the same name would otherwise hide the
    // function under test.
    QCOMPARE(::countOccurrences(text, key), expected);
}

void TextSearchTest::runningCount()
{
    // Told every 3 matches, never past the end.
    QList<qsizetype> told;
    // The last argument is the step between reports. With ten matches the callback hears 3, 6 and
    // 9, and the tenth shows only in the returned count.
    const qsizetype count = ::countOccurrences(
        QString(10, u'x'), u"x", [&](qsizetype soFar) { told << soFar; }, 3);
    QCOMPARE(count, qsizetype(10));
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(told, (QList<qsizetype> {3, 6, 9}));
}

// The found column serves twice: its values are the places InStr must give, and its size is the
// expected count.
void TextSearchTest::acrossTheGap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<qsizetype>>("found"); // InStr from 1, then from just after each match
    // The "ab" at 12 begins like the key but the text ends before it is complete, so it must not
    // be reported.
    QTest::newRow("straddling or not")
        << u"abcXYZabcXYab"_qs << u"abc"_qs << QList<qsizetype> {1, 7};
    QTest::newRow("one unit") << u"xaxa"_qs << u"a"_qs << QList<qsizetype> {2, 4};
    QTest::newRow("key as long as the text") << u"abcd"_qs << u"abcd"_qs << QList<qsizetype> {1};
    QTest::newRow("overlapping candidates") << u"aaaaa"_qs << u"aa"_qs << QList<qsizetype> {1, 3};
    // The pairs take units 2 to 3 and 5 to 6. As the gap visits every place, it also falls between
    // the two halves of a pair.
    QTest::newRow("surrogate pair") << u"a𠮷b𠮷"_qs << u"𠮷"_qs << QList<qsizetype> {2, 5};
    QTest::newRow("low half alone") << u"a𠮷"_qs << QString(QChar(0xDFB7)) << QList<qsizetype> {3};
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_qs << u"\r\n"_qs << QList<qsizetype> {2, 5};
    QTest::newRow("none") << u"abcabc"_qs << u"cb"_qs << QList<qsizetype> {};
}

void TextSearchTest::acrossTheGap()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QList<qsizetype>, found);
    // The text as a store holds it with its gap at every place in turn.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        // The split runs from 0 to the full size, so the front and the back are each empty once,
        // and each place inside a match is tried as well.
        const TextSpans spans {QStringView(text).first(split), QStringView(text).sliced(split)};
        QList<qsizetype> matches;
        // Going on by the key's length skips overlaps just as counting does. The keys in the table
        // must not be empty: an empty one is found where the search starts, so the loop would not
        // move on. After a match at the very end the start is size + 1, which gives 0 and ends the
        // loop.
        for (qsizetype at = InStr(1, spans, key); at > 0; at = InStr(at + key.size(), spans, key))
            matches << at;
        QCOMPARE(matches, found);
        QCOMPARE(::countOccurrences(spans, key), qsizetype(found.size()));
        // The last valid start has to hold for two spans too, wherever the gap is.
        QCOMPARE(InStr(text.size() + 1, spans, QString()), text.size() + 1);
    }
}

QTEST_GUILESS_MAIN(TextSearchTest)
#include "tst_textsearch.moc"
