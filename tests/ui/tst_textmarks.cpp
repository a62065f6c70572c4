// What the view draws beside and over the text: the line numbers' gutter (the text, the caret, the
// mouse and the input method's rectangle right of it, with every alignment and with wrap), the
// current line's tint, the marks of full-width spaces, tabs, breaks and the end, and the tab width.
#include "ui/TextBox.h"

#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>

namespace {

QImage shot(TextBox &box)
{
    return box.viewport()->grab().toImage();
}

QColor baseOf(TextBox &box)
{
    return box.palette().color(QPalette::Base);
}

// Whether any pixel of the rectangle differs from the background.
bool inkIn(const QImage &image, const QRect &area, const QColor &base)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixelColor(x, y) != base)
                return true;
        }
    }
    return false;
}

// The darkest pixel of the rectangle, as its lightness.
int darkestIn(const QImage &image, const QRect &area)
{
    int darkest = 256;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            darkest = qMin(darkest, image.pixelColor(x, y).lightness());
    }
    return darkest;
}

QRect caretAt(TextBox &box, qsizetype position)
{
    box.setSelStart(position);
    return box.cursorRect();
}

void showBox(TextBox &box, const QString &text)
{
    box.resize(400, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(text);
}

} // namespace

class TextMarksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gutterKeepsTextCaretMouseAndInputMethodRightOfIt_data();
    void gutterKeepsTextCaretMouseAndInputMethodRightOfIt();
    void gutterWidensWithTheDigits();
    void gutterNumbersLinesAndMarksTheCaretsLine();
    void gutterSelectsWholeLines();
    void currentLineIsTinted();
    void marksAreDrawnAndNeverText();
    void tabWidthSetsTheStops();
};

void TextMarksTest::gutterKeepsTextCaretMouseAndInputMethodRightOfIt_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("wrap");
    for (const bool wrap : {false, true}) {
        for (const int alignment : {0, 1, 2})
            QTest::addRow("alignment %d%s", alignment, wrap ? ", wrapped" : "")
                << alignment << wrap;
    }
}

void TextMarksTest::gutterKeepsTextCaretMouseAndInputMethodRightOfIt()
{
    QFETCH(int, alignment);
    QFETCH(bool, wrap);
    Document boxDocument;
    TextBox box(boxDocument);
    // A line far wider than the box, so that wrapped it fills rows to the edge.
    showBox(box, QStringLiteral("abc\n") + QString(QStringLiteral("word ")).repeated(40));
    box.setAlignment(alignment);
    box.setWrap(wrap);
    box.setFocus();
    const QRect before = caretAt(box, 1);
    box.setLineNumbers(true);
    const int gutter = box.gutterWidth();
    QVERIFY(gutter > 0);
    const QRect after = caretAt(box, 1);
    // The room the text has shrinks by the gutter: left-aligned text moves by all of it, centred
    // by half, right-aligned not at all.
    const int moved[] = {gutter, 0, gutter / 2};
    QVERIFY2(qAbs(after.x() - before.x() - moved[alignment]) <= 1,
        qPrintable(
            QStringLiteral("%1 -> %2, gutter %3").arg(before.x()).arg(after.x()).arg(gutter)));
    // Every caret place stands right of the gutter and inside the view (wrapped, the rows break
    // in the narrower room).
    for (qsizetype position = 0; position <= box.length(); ++position) {
        const QRect at = caretAt(box, position);
        if (!wrap && position > 8)
            break; // unwrapped, the long line runs out of view by design
        QVERIFY2(at.x() >= gutter && at.right() < box.viewport()->width(),
            qPrintable(QStringLiteral("position %1 at x %2").arg(position).arg(at.x())));
        // The input method is told the same place, in the box's coordinates.
        QCOMPARE(box.inputMethodQuery(Qt::ImCursorRectangle).toRectF().toRect(),
            at.translated(box.viewport()->pos()));
    }
    // A click on a character's place puts the caret there; one in the gutter takes the row's line.
    const QRect target = caretAt(box, 2);
    box.setSelStart(0);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, target.center() + QPoint(1, 0));
    QCOMPARE(box.selStart(), 2);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(gutter / 2, target.center().y()));
    QCOMPARE(box.selStart(), 0);
    box.setLineNumbers(false);
    QCOMPARE(box.gutterWidth(), 0);
    QCOMPARE(caretAt(box, 1), before);
}

void TextMarksTest::gutterWidensWithTheDigits()
{
    Document boxDocument;
    TextBox box(boxDocument);
    showBox(box, QString());
    box.setLineNumbers(true);
    const auto widthFor = [&box](int lines) {
        box.setText(QString(QStringLiteral("x\n")).repeated(lines - 1));
        return box.gutterWidth();
    };
    const int one = widthFor(1);
    QCOMPARE(widthFor(99), one); // two digits at the least
    const int hundred = widthFor(100);
    QVERIFY(hundred > one);
    QVERIFY(widthFor(1000) > hundred);
    // Typing the line that needs another digit widens it.
    box.setText(QString(QStringLiteral("x\n")).repeated(98));
    QCOMPARE(box.gutterWidth(), one);
    box.setFocus();
    box.setSelStart(box.length());
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.gutterWidth(), hundred);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.gutterWidth(), one);
}

void TextMarksTest::gutterNumbersLinesAndMarksTheCaretsLine()
{
    Document boxDocument;
    TextBox box(boxDocument);
    // Line 2 is longer than a row holds: the row its cut continues has no number.
    const QString longLine(TextBox::LongLineLimit + 10, u'y');
    showBox(box, QStringLiteral("a\n") + longLine + QStringLiteral("\nc"));
    QCOMPARE(box.rowCount(), 4);
    box.setLineNumbers(true);
    box.setReadOnly(true); // no caret blinking in the pictures
    const int height = box.cursorRect().height();
    const int top = box.cursorRect().top();
    const auto strip
        = [&](int row) { return QRect(0, top + row * height, box.gutterWidth() - 2, height); };
    const QImage numbered = shot(box);
    const QColor gutterColour = numbered.pixelColor(1, top + 1);
    QVERIFY(inkIn(numbered, strip(0), gutterColour));
    QVERIFY(inkIn(numbered, strip(1), gutterColour));
    QVERIFY(!inkIn(numbered, strip(2), gutterColour));
    QVERIFY(inkIn(numbered, strip(3), gutterColour));
    // The caret's line has the darkest number, and it follows the caret.
    for (const auto &[position, row] : {std::pair {qsizetype(0), 0}, {box.length(), 3}}) {
        box.setSelStart(position);
        const QImage image = shot(box);
        for (const int other : {0, 1, 3}) {
            if (other != row)
                QVERIFY(darkestIn(image, strip(row)) < darkestIn(image, strip(other)));
        }
    }
}

void TextMarksTest::gutterSelectsWholeLines()
{
    Document boxDocument;
    TextBox box(boxDocument);
    // Line 2 is cut into two rows; line 1 ends in CR LF, the last line has no break.
    const QString longLine(TextBox::LongLineLimit + 10, u'y');
    showBox(box, QStringLiteral("a\r\n") + longLine + QStringLiteral("\nc"));
    box.setLineNumbers(true);
    const int height = box.cursorRect().height();
    const int top = box.cursorRect().top();
    const auto number
        = [&](int row) { return QPoint(box.gutterWidth() / 2, top + row * height + height / 2); };
    const qsizetype secondStart = 3, lastStart = 3 + longLine.size() + 1;
    const auto selection = [&] { return std::pair {box.selStart(), box.selLength()}; };
    using Range = std::pair<qsizetype, qsizetype>;
    // A click takes the line with its break, from any of its rows; the last line has none.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, number(0));
    QCOMPARE(selection(), Range(0, 3));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, number(2));
    QCOMPARE(selection(), Range(secondStart, lastStart - secondStart));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, number(3));
    QCOMPARE(selection(), Range(lastStart, 1));
    // Shift stretches from where the selection began to the whole line clicked.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ShiftModifier, number(0));
    QCOMPARE(selection(), Range(0, box.length()));
    QCOMPARE(box.selStart() + box.selLength(), box.length());
    // Dragging over the numbers takes whole lines, down and up, keeping the line pressed.
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, number(1));
    QTest::mouseMove(box.viewport(), number(3));
    QCOMPARE(selection(), Range(secondStart, box.length() - secondStart));
    QTest::mouseMove(box.viewport(), number(0));
    QCOMPARE(selection(), Range(0, lastStart));
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, number(0));
    // A click in the text still only places the caret.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, number(3) + QPoint(box.gutterWidth(), 0));
    QCOMPARE(box.selLength(), 0);
}

void TextMarksTest::currentLineIsTinted()
{
    Document boxDocument;
    TextBox box(boxDocument);
    showBox(box, QStringLiteral("a\nb\nc\n") + QString(QStringLiteral("word ")).repeated(40));
    box.setReadOnly(true);
    box.setCurrentLineHighlight(true);
    const int height = box.cursorRect().height();
    const int top = box.cursorRect().top();
    const int right = box.viewport()->width() - 3;
    const auto tinted = [&](const QImage &image, int screenRow) {
        return image.pixelColor(right, top + screenRow * height + height / 2) != baseOf(box);
    };
    box.setSelStart(2); // line 2; the wide line 4 runs under the point unwrapped
    QImage image = shot(box);
    QVERIFY(!tinted(image, 0) && tinted(image, 1) && !tinted(image, 2));
    // Wrapped, every screen row of the caret's row.
    box.setWrap(true);
    box.setSelStart(box.length());
    image = shot(box);
    QVERIFY(!tinted(image, 2) && tinted(image, 3) && tinted(image, 4));
    box.setCurrentLineHighlight(false);
    QVERIFY(!tinted(shot(box), 4));
}

void TextMarksTest::marksAreDrawnAndNeverText()
{
    Document boxDocument;
    TextBox box(boxDocument);
    const QString text = QStringLiteral("a\u3000b\tc\r\nd\ne\rf");
    showBox(box, text);
    const auto cell = [&box](qsizetype position) {
        const QRect from = caretAt(box, position);
        const QRect to = caretAt(box, position + 1);
        return QRect(from.x() + 1, from.y(), to.x() - from.x() - 2, from.height());
    };
    const QRect space = cell(1);
    const QRect tab = cell(3);
    // After each row's text, room for a mark: rows 0 to 2 end in CR LF, LF and CR, row 3 the text.
    const int width = 3 * box.fontMetrics().averageCharWidth();
    const qsizetype rowEnds[] = {5, 8, 10, 12};
    QList<QRect> ends;
    for (const qsizetype end : rowEnds) {
        const QRect at = caretAt(box, end);
        ends.append(QRect(at.x() + 1, at.y(), width, at.height()));
    }
    box.setReadOnly(true);
    const QImage plain = shot(box);
    box.setShowMarks(true);
    const QImage marked = shot(box);
    const QColor base = baseOf(box);
    QVERIFY(!inkIn(plain, space, base) && inkIn(marked, space, base));
    QVERIFY(!inkIn(plain, tab, base) && inkIn(marked, tab, base));
    for (const QRect &end : ends)
        QVERIFY(!inkIn(plain, end, base) && inkIn(marked, end, base));
    // Each kind of break has its own mark.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j)
            QVERIFY(marked.copy(ends[i]) != marked.copy(ends[j]));
    }
    QCOMPARE(box.endMark(0), QStringLiteral("\u21B5"));
    QCOMPARE(box.endMark(1), QStringLiteral("\u2193"));
    QCOMPARE(box.endMark(2), QStringLiteral("\u2190"));
    QCOMPARE(box.endMark(3), QStringLiteral("[EOF]"));
    // Drawn, never in the text: it and its places are as they were.
    QCOMPARE(box.text(), text);
    QCOMPARE(caretAt(box, 3).x(), tab.x() - 1);
    // Right-aligned, the marks stay in view: the end of the text moves left to make room.
    box.setAlignment(2);
    const QRect end = caretAt(box, 12);
    QVERIFY(end.x() + QFontMetricsF(box.font()).horizontalAdvance(QStringLiteral("[EOF]"))
        < box.viewport()->width());
}

void TextMarksTest::tabWidthSetsTheStops()
{
    Document boxDocument;
    TextBox box(boxDocument);
    showBox(box, QStringLiteral("\tx"));
    const qreal space = QFontMetricsF(box.font()).horizontalAdvance(u' ');
    const int start = caretAt(box, 0).x();
    QCOMPARE(box.tabWidth(), 8);
    for (const int columns : {2, 4, 8}) {
        box.setTabWidth(columns);
        QCOMPARE(box.tabWidth(), columns);
        QVERIFY2(qAbs(caretAt(box, 1).x() - start - columns * space) <= 1,
            qPrintable(QStringLiteral("%1 columns: %2").arg(columns).arg(caretAt(box, 1).x())));
    }
    box.setTabWidth(0); // no such width: nothing changes
    QCOMPARE(box.tabWidth(), 8);
}

QTEST_MAIN(TextMarksTest)
#include "tst_textmarks.moc"
