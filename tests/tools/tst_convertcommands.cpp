// The 変換 commands on a document: the selection or the whole text, one undo step, the marks of
// the characters left alone kept through the conversion, its undo and its redo.
#include "editor/Document.h"
#include "tools/ConvertCommands.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

std::vector<std::pair<qsizetype, quint16>> marksOf(const Document &document)
{
    std::vector<std::pair<qsizetype, quint16>> list;
    for (const TextMark &mark : document.marks())
        list.emplace_back(mark.position, mark.value);
    return list;
}

using Marks = std::vector<std::pair<qsizetype, quint16>>;

} // namespace

class ConvertCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selectionOnlyOneUndoStep();
    void wholeDocumentWhenNothingSelected();
    void fewChangesInALargeText();
    void manyChangesInALargeText();
    void nothingRecordedWhenNothingChanges();
    void dateReplacesTheSelection();
};

void ConvertCommandsTest::selectionOnlyOneUndoStep()
{
    Document document;
    document.setText(u"ｶﾞ￢ﾊﾟ\r\nｱ∵ｲ"_qs);
    document.setMarks({{2, 2}, {8, 3}}); // ￢ and ∵ from their second codes
    document.setSelection(1, 9); // ﾞ￢ﾊﾟ\r\nｱ∵ : the ｶ before stays, so its ﾞ stands alone
    QVERIFY(convertDocument(document, TextConversion::HalfWidthKanaToFullWidth, {}));
    QCOMPARE(document.text(), u"ｶ゛￢パ\r\nア∵ｲ"_qs);
    QCOMPARE(marksOf(document), (Marks {{2, 2}, {7, 3}}));
    QCOMPARE(document.selStart(), 1);
    QCOMPARE(document.selLength(), 7);
    QVERIFY(document.undo());
    QCOMPARE(document.text(), u"ｶﾞ￢ﾊﾟ\r\nｱ∵ｲ"_qs);
    QCOMPARE(marksOf(document), (Marks {{2, 2}, {8, 3}}));
    QVERIFY(!document.isUndoAvailable());
    QVERIFY(document.redo());
    QCOMPARE(document.text(), u"ｶ゛￢パ\r\nア∵ｲ"_qs);
    QCOMPARE(marksOf(document), (Marks {{2, 2}, {7, 3}}));
}

void ConvertCommandsTest::wholeDocumentWhenNothingSelected()
{
    Document document;
    document.setText(u"b ∵\na\u3000\n"_qs);
    document.setMarks({{2, 3}});
    document.setSelStart(1);
    QVERIFY(convertDocument(document, TextConversion::TrimTrailingBlanks, {}));
    QVERIFY(convertDocument(document, TextConversion::SortAscending, {}));
    QCOMPARE(document.text(), u"a\nb ∵\n"_qs);
    QCOMPARE(marksOf(document), (Marks {{4, 3}}));
    QCOMPARE(document.selLength(), 0);
    QVERIFY(document.undo());
    QCOMPARE(document.text(), u"b ∵\na\n"_qs);
    QVERIFY(document.undo());
    QCOMPARE(document.text(), u"b ∵\na\u3000\n"_qs);
    QCOMPARE(marksOf(document), (Marks {{2, 3}}));
}

// A large text with few characters to convert: the step keeps only the runs it changed (near
// ones as one, with the marks of what they took along), and undo and redo put back both sides.
void ConvertCommandsTest::fewChangesInALargeText()
{
    QString text = QString(6000, u'x');
    text.replace(
        10, 3, u"Ａ￢Ｂ"_qs); // one run: Ａ and Ｂ change, the marked ￢ between goes along
    text.replace(3000, 2, u"\r\n"_qs);
    text.replace(5998, 2, u"𠀋"_qs);
    text.replace(5990, 1, u"Ｚ"_qs);
    Document document;
    document.setText(text);
    document.setMarks({{0, 4}, {11, 2}, {2999, 5}, {5998, 6}});
    QSignalSpy steps(&document, &Document::stepApplied); // the runs told to the views as a step
    QVERIFY(convertDocument(document, TextConversion::FullWidthToHalfWidth, {}));
    QCOMPARE(steps.count(), 1);
    QString expected = text;
    expected[10] = u'A';
    expected[12] = u'B';
    expected[5990] = u'Z';
    QCOMPARE(document.text(), expected);
    const Marks marks {{0, 4}, {11, 2}, {2999, 5}, {5998, 6}};
    QCOMPARE(marksOf(document), marks);
    QVERIFY(document.undo());
    QCOMPARE(document.text(), text);
    QCOMPARE(marksOf(document), marks);
    QVERIFY(!document.isUndoAvailable());
    QVERIFY(document.redo());
    QCOMPARE(document.text(), expected);
    QCOMPARE(marksOf(document), marks);
    QCOMPARE(document.store().breakCount(), 1);
    QVERIFY(document.store().checkInvariants());
}

// Changes all over: the whole text is one replacement, with the same result.
void ConvertCommandsTest::manyChangesInALargeText()
{
    const QString text = u"Ａxxxxxxxxx∵\r\n"_qs.repeated(1000);
    Document document;
    document.setText(text);
    document.setMarks({{10, 1}, {12997, 2}});
    QSignalSpy steps(&document, &Document::stepApplied);
    QVERIFY(convertDocument(document, TextConversion::FullWidthToHalfWidth, {}));
    QCOMPARE(steps.count(), 0);
    QCOMPARE(document.text(), u"Axxxxxxxxx∵\r\n"_qs.repeated(1000));
    QCOMPARE(marksOf(document), (Marks {{10, 1}, {12997, 2}}));
    QVERIFY(document.undo());
    QCOMPARE(document.text(), text);
    QVERIFY(!document.isUndoAvailable());
}

void ConvertCommandsTest::nothingRecordedWhenNothingChanges()
{
    Document document;
    document.setText(u"abc"_qs);
    QVERIFY(!convertDocument(document, TextConversion::UpperToLower, {}));
    QVERIFY(!document.isUndoAvailable());
    document.setReadOnly(true);
    QVERIFY(!convertDocument(document, TextConversion::LowerToUpper, {}));
    QCOMPARE(document.text(), u"abc"_qs);
}

void ConvertCommandsTest::dateReplacesTheSelection()
{
    Document document;
    document.setText(u"[x]"_qs);
    document.setSelection(1, 2);
    const QDateTime when(QDate(2027, 1, 5), QTime(14, 3), QTimeZone(0));
    QVERIFY(insertDateTime(document, when, DateTimeStyle::Japanese));
    QCOMPARE(document.text(), u"[2027年1月5日 14:03]"_qs);
    QVERIFY(document.undo());
    QCOMPARE(document.text(), u"[x]"_qs);
}

QTEST_MAIN(ConvertCommandsTest)
#include "tst_convertcommands.moc"
