// Finding again, replacing and going to a line in a document without a window: the searches on
// both sides of the store's gap, replace-all as one undo step, lines counted by breaks.
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "support/TextStoreCheck.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// text split into two runs at seam, as a gap buffer holds it.
TextSpans split(const QString &text, qsizetype seam)
{
    return {QStringView(text).first(seam), QStringView(text).sliced(seam)};
}

// A document holding text whose store's gap stands at gapAt: an edit there put it there.
void fill(Document &document, const QString &text, qsizetype gapAt)
{
    document.setText(text);
    document.setSelection(gapAt, gapAt);
    document.setSelText(u"y"_qs);
    document.setSelection(gapAt, gapAt + 1);
    document.setSelText(QString());
}

} // namespace

class DocumentSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchesAcrossTheSeam_data();
    void searchesAcrossTheSeam();
    void replaceAll_data();
    void replaceAll();
    void replaceAllIsOneStep();
    void replaceAllRefusesReadOnly();
    void replaceSelectionOnlyWhenItIsTheKey();
    void lines_data();
    void lines();
    void linesOfCutRows();
};

void DocumentSearchTest::searchesAcrossTheSeam_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qsizetype>("position"); // from (forward) or end (backward)
    QTest::addColumn<qsizetype>("forward"); // expected, -1 none
    QTest::addColumn<qsizetype>("backward");

    QTest::newRow("first and last")
        << u"abcabc"_qs << u"bc"_qs << qsizetype(0) << qsizetype(1) << qsizetype(-1);
    QTest::newRow("from the middle")
        << u"abcabc"_qs << u"bc"_qs << qsizetype(3) << qsizetype(4) << qsizetype(1);
    QTest::newRow("backward: must end by end")
        << u"abcabc"_qs << u"bc"_qs << qsizetype(5) << qsizetype(-1) << qsizetype(1);
    QTest::newRow("at the very end")
        << u"abcabc"_qs << u"bc"_qs << qsizetype(6) << qsizetype(-1) << qsizetype(4);
    QTest::newRow("overlapping, backward takes the latest")
        << u"aaaa"_qs << u"aa"_qs << qsizetype(3) << qsizetype(-1) << qsizetype(1);
    QTest::newRow("key longer than text")
        << u"ab"_qs << u"abc"_qs << qsizetype(0) << qsizetype(-1) << qsizetype(-1);
    QTest::newRow("CR LF in the key")
        << u"a\r\nb\r\nc"_qs << u"\r\nc"_qs << qsizetype(0) << qsizetype(4) << qsizetype(-1);
    QTest::newRow("surrogate pair key")
        << u"𠮷a𠮷"_qs << u"𠮷"_qs << qsizetype(1) << qsizetype(3) << qsizetype(-1);
}

void DocumentSearchTest::searchesAcrossTheSeam()
{
    // Every place of the seam gives the answer of the text in one run: a match may lie before,
    // after or across it.
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, forward);
    QFETCH(qsizetype, backward);
    for (qsizetype seam = 0; seam <= text.size(); ++seam) {
        const TextSpans spans = split(text, seam);
        QCOMPARE(DocumentSearch::indexOf(spans, key, position), forward);
        QCOMPARE(DocumentSearch::lastIndexBefore(spans, key, position), backward);
    }
}

void DocumentSearchTest::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qsizetype>("count");

    QTest::newRow("longer") << u"検索と検索"_qs << u"検索"_qs << u"置き換え"_qs
                            << u"置き換えと置き換え"_qs << qsizetype(2);
    QTest::newRow("removed") << u"a-b-c"_qs << u"-"_qs << QString() << u"abc"_qs << qsizetype(2);
    QTest::newRow("overlaps counted once")
        << u"aaaaa"_qs << u"aa"_qs << u"b"_qs << u"bba"_qs << qsizetype(2);
    QTest::newRow("replacement holds the key, not searched again")
        << u"aXa"_qs << u"a"_qs << u"aa"_qs << u"aaXaa"_qs << qsizetype(2);
    QTest::newRow("breaks kept") << u"a\r\nb\nc\rd"_qs << u"\n"_qs << u"|"_qs << u"a\r|b|c\rd"_qs
                                 << qsizetype(2);
    QTest::newRow("case counts") << u"Abc abc"_qs << u"abc"_qs << u"x"_qs << u"Abc x"_qs
                                 << qsizetype(1);
    // A replacement of the key's length without breaks is written in place.
    QTest::newRow("same length") << u"検索と検索"_qs << u"検索"_qs << u"置換"_qs << u"置換と置換"_qs
                                 << qsizetype(2);
    QTest::newRow("same length, adjacent, at both ends")
        << u"ababab"_qs << u"ab"_qs << u"cd"_qs << u"cdcdcd"_qs << qsizetype(3);
    QTest::newRow("same length, a pair for plain units")
        << u"ab𠮷ab"_qs << u"ab"_qs << u"😀"_qs << u"😀𠮷😀"_qs << qsizetype(2);
    QTest::newRow("same length, plain units for a pair")
        << u"𠮷a𠮷"_qs << u"𠮷"_qs << u"xy"_qs << u"xyaxy"_qs << qsizetype(2);
    QTest::newRow("same length, breaks around the hits")
        << u"ab\r\nab\rab\nab"_qs << u"ab"_qs << u"cd"_qs << u"cd\r\ncd\rcd\ncd"_qs << qsizetype(4);
    // The same length with a break on either side moves breaks: the rows change.
    QTest::newRow("same length, a break in the key")
        << u"a\r\nb\r\n"_qs << u"\r\n"_qs << u"--"_qs << u"a--b--"_qs << qsizetype(2);
    QTest::newRow("same length, a CR that joins an LF")
        << u"xa\nya\n"_qs << u"a"_qs << u"\r"_qs << u"x\r\ny\r\n"_qs << qsizetype(2);
    QTest::newRow("none") << u"abc"_qs << u"d"_qs << u"x"_qs << u"abc"_qs << qsizetype(0);
    QTest::newRow("empty key") << u"abc"_qs << QString() << u"x"_qs << u"abc"_qs << qsizetype(0);
}

void DocumentSearchTest::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    QFETCH(qsizetype, count);
    // After the last replacement, where the caret goes.
    qsizetype lastHit = -1;
    for (qsizetype at = text.indexOf(key); !key.isEmpty() && at >= 0;
         at = text.indexOf(key, at + key.size()))
        lastHit = at;
    const qsizetype end
        = lastHit + (count - 1) * (replacement.size() - key.size()) + replacement.size();
    for (qsizetype gapAt = 0; gapAt <= text.size(); ++gapAt) {
        Document document;
        fill(document, text, gapAt);
        QCOMPARE(document.text(), text);
        QVERIFY(document.store().checkInvariants());
        QCOMPARE(DocumentSearch::replaceAll(document, key, replacement), count);
        QCOMPARE(document.text(), result);
        QCOMPARE(textStoreProblem(document.store(), result), QString());
        if (count == 0)
            continue;
        QCOMPARE(document.caret(), end);
        QCOMPARE(document.anchor(), end);
        // Undo and redo, twice round, to the very units and rows of each side.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(document.undo());
            QCOMPARE(document.text(), text);
            QCOMPARE(textStoreProblem(document.store(), text), QString());
            QCOMPARE(document.caret(), gapAt);
            QCOMPARE(document.selLength(), 0);
            QVERIFY(document.redo());
            QCOMPARE(document.text(), result);
            QCOMPARE(textStoreProblem(document.store(), result), QString());
        }
    }
}

void DocumentSearchTest::replaceAllIsOneStep()
{
    // One undo puts back the text and the selection before; one redo does it all again, and the
    // user's edit is told once each time.
    Document document;
    document.setText(u"検索\r\nとけんさく\r\n検索。検索"_qs);
    document.setSelection(3, 4);
    QSignalSpy edits(&document, &Document::userEdited);
    QCOMPARE(DocumentSearch::replaceAll(document, u"検索", u"置換"_qs), 3);
    QCOMPARE(document.text(), u"置換\r\nとけんさく\r\n置換。置換"_qs);
    QCOMPARE(edits.size(), 1);
    QCOMPARE(document.caret(), document.length()); // after the last replacement
    QVERIFY(document.undo());
    QCOMPARE(document.text(), u"検索\r\nとけんさく\r\n検索。検索"_qs);
    QCOMPARE(document.selStart(), 3);
    QCOMPARE(document.selLength(), 1);
    QVERIFY(!document.isUndoAvailable());
    QVERIFY(document.redo());
    QCOMPARE(document.text(), u"置換\r\nとけんさく\r\n置換。置換"_qs);
    QCOMPARE(document.caret(), document.length());
    QVERIFY(!document.isRedoAvailable());
    QCOMPARE(edits.size(), 3);
}

void DocumentSearchTest::replaceAllRefusesReadOnly()
{
    Document document;
    document.setText(u"abc"_qs);
    document.setReadOnly(true);
    QCOMPARE(DocumentSearch::replaceAll(document, u"b", u"x"_qs), 0);
    QVERIFY(!DocumentSearch::replaceSelection(document, u"b", u"x"_qs));
    QCOMPARE(document.text(), u"abc"_qs);
}

void DocumentSearchTest::replaceSelectionOnlyWhenItIsTheKey()
{
    Document document;
    document.setText(u"abcab"_qs);
    const struct
    {
        qsizetype anchor, caret;
        bool replaces;
    } cases[] = {
        {0, 0, false}, // nothing selected
        {0, 1, false}, // a part of the key
        {0, 3, false}, // more than the key
        {3, 5, true}, {2, 0, true}, // selected backward
    };
    for (const auto &c : cases) {
        document.setText(u"abcab"_qs);
        document.setSelection(c.anchor, c.caret);
        QCOMPARE(DocumentSearch::replaceSelection(document, u"ab", u"X"_qs), c.replaces);
        QCOMPARE(document.text() != u"abcab"_qs, c.replaces);
    }
    QCOMPARE(document.text(), u"Xcab"_qs);
    QCOMPARE(document.caret(), 1); // after the replacement, where the next search starts
}

void DocumentSearchTest::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("starts"); // of lines 1, 2, ...

    QTest::newRow("empty") << QString() << QList<qsizetype> {0};
    QTest::newRow("mixed breaks") << u"ab\r\nc\nd\re"_qs << QList<qsizetype> {0, 4, 6, 8};
    QTest::newRow("final break makes an empty line") << u"a\r\n"_qs << QList<qsizetype> {0, 3};
    QTest::newRow("empty lines") << u"\n\n"_qs << QList<qsizetype> {0, 1, 2};
}

void DocumentSearchTest::lines()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, starts);
    Document document;
    document.setText(text);
    const TextStore &store = document.store();
    QCOMPARE(DocumentSearch::lineCount(store), starts.size());
    QCOMPARE(DocumentSearch::lineStart(store, 0), -1);
    QCOMPARE(DocumentSearch::lineStart(store, starts.size() + 1), -1);
    for (qsizetype line = 1; line <= starts.size(); ++line) {
        const qsizetype start = starts[line - 1];
        QCOMPARE(DocumentSearch::lineStart(store, line), start);
        QCOMPARE(DocumentSearch::lineAt(store, start), line);
        QCOMPARE(DocumentSearch::lineAt(store, document.lineEnd(start)), line);
    }
}

void DocumentSearchTest::linesOfCutRows()
{
    // A line longer than a row is one line, however many rows it is shown in.
    const qsizetype longLine = Document::LongLineLimit * 2 + 5;
    Document document;
    document.setText(u"first\n"_qs + QString(longLine, u'x') + u"\nthird"_qs);
    const TextStore &store = document.store();
    QCOMPARE(store.rowCount(), 5);
    QCOMPARE(DocumentSearch::lineCount(store), 3);
    QCOMPARE(DocumentSearch::lineStart(store, 2), 6);
    QCOMPARE(DocumentSearch::lineStart(store, 3), 6 + longLine + 1);
    QCOMPARE(DocumentSearch::lineStart(store, 4), -1);
    QCOMPARE(DocumentSearch::lineAt(store, 6 + Document::LongLineLimit + 3), 2);
    QCOMPARE(DocumentSearch::lineAt(store, 6 + longLine + 2), 3);
}

QTEST_GUILESS_MAIN(DocumentSearchTest)
#include "tst_documentsearch.moc"
