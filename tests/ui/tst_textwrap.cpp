// Wrapping at the view's right edge: where rows break, and how the caret, the keys, the mouse, the
// alignment and a composition behave on the screen rows; the menu item and its setting.
#include "core/DataFolders.h"
#include "support/MainFixture.h"
#include "text/TextStore.h"
#include "ui/TextBox.h"
#include "ui/TextRows.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

namespace {

QString repeated(const QString &piece, int times)
{
    return piece.repeated(times);
}

// A shown box of a fixed size, wrapping.
struct WrappedBox
{
    Document document;
    TextBox box {document};
    explicit WrappedBox(const QString &text, int width = 300)
    {
        box.resize(width, 240);
        box.show();
        box.setText(text);
        box.setWrap(true);
    }
    int rowHeight() const { return box.cursorRect().height(); }
    QRect caretAt(qsizetype position)
    {
        box.setSelStart(position);
        return box.cursorRect();
    }
};

} // namespace

class TextWrapTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsBreakBetweenCharacters_data();
    void rowsBreakBetweenCharacters();
    void caretStaysInsideTheView();
    void keysMoveByScreenRows();
    void clickFindsTheScreenRow();
    void alignmentIsPerScreenRow();
    void compositionOnAWrappedRow();
    void resizeKeepsTheTopText();
    void wheelMovesScreenRows();
    void menuItemIsRemembered();
};

void TextWrapTest::rowsBreakBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("afterBlanks"); // Latin text breaks after a blank
    QTest::newRow("japanese") << repeated(QStringLiteral("日本語のテキスト"), 40) << false;
    QTest::newRow("latin") << repeated(QStringLiteral("alpha beta gamma "), 30) << true;
    QTest::newRow("surrogate pairs") << repeated(QStringLiteral("\U0002000B"), 150) << false;
    QTest::newRow("combining marks") << repeated(QStringLiteral("e\u0301"), 150) << false;
    QTest::newRow("tabs") << repeated(QStringLiteral("ab\t日本\t"), 40) << false;
    QTest::newRow("one long word") << repeated(QStringLiteral("x"), 500) << false;
}

void TextWrapTest::rowsBreakBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, afterBlanks);
    TextStore store;
    store.append(text);
    TextRows rows(store);
    rows.setFont(QApplication::font());
    rows.setTabStopDistance(80);
    const qreal width = 200;
    rows.setWrapWidth(width);
    const TextRows::Row &row = rows.row(0);
    QVERIFY(row.pieces.size() > 2);
    qsizetype next = 0;
    for (const TextRows::Piece &piece : row.pieces) {
        QCOMPARE(piece.offset, next);
        QVERIFY(piece.length > 0);
        next = piece.offset + piece.length;
        const bool last = next == text.size();
        // A blank that ends a row may stand past the edge; nothing else does.
        const QString shown = text.mid(piece.offset, piece.length);
        QTextLayout bare(shown.trimmed(), QApplication::font());
        bare.beginLayout();
        QTextLine line = bare.createLine();
        line.setLineWidth(1e6);
        bare.endLayout();
        QVERIFY2(line.naturalTextWidth() <= width + 1 || piece.length == 1,
            qPrintable(
                QStringLiteral("row at %1: %2").arg(piece.offset).arg(line.naturalTextWidth())));
        if (!last) {
            QVERIFY(!text[next].isLowSurrogate());
            QVERIFY(!text[next].isMark());
            if (afterBlanks)
                QCOMPARE(text[next - 1], u' ');
        }
    }
    QCOMPARE(next, text.size());
}

void TextWrapTest::caretStaysInsideTheView()
{
    // Every position of a long row is shown inside the view, row under row; the horizontal scroll
    // bar has nothing to do. Unwrapped, the same row runs off to the right.
    const QString line = repeated(QStringLiteral("日本語 text "), 30);
    WrappedBox wrapped(line + QStringLiteral("\r\nnext"));
    TextBox &box = wrapped.box;
    const int right = box.viewport()->width();
    int lastY = wrapped.caretAt(0).y();
    int screenRows = 1;
    for (qsizetype at = 0; at <= line.size(); ++at) {
        const QRect caret = wrapped.caretAt(at);
        QVERIFY2(caret.right() <= right, qPrintable(QString::number(at)));
        QVERIFY(caret.y() >= lastY);
        if (caret.y() > lastY) {
            ++screenRows;
            QCOMPARE(caret.y() - lastY, wrapped.rowHeight());
        }
        lastY = caret.y();
    }
    QVERIFY(screenRows > 3);
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
    const QRect next = wrapped.caretAt(line.size() + 2);
    QCOMPARE(next.y(), lastY + wrapped.rowHeight());

    box.setWrap(false);
    box.setSelStart(line.size());
    QVERIFY(box.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(wrapped.caretAt(line.size() + 2).y() - wrapped.caretAt(0).y(), wrapped.rowHeight());
}

void TextWrapTest::keysMoveByScreenRows()
{
    const QString line = repeated(QStringLiteral("あいうえおかきくけこ"), 30);
    WrappedBox wrapped(line + QStringLiteral("\r\nnext"));
    TextBox &box = wrapped.box;
    const QRect start = wrapped.caretAt(3);
    QTest::keyClick(&box, Qt::Key_Down);
    const qsizetype second = box.selStart();
    QVERIFY(second > 3 && second < line.size());
    QCOMPARE(box.cursorRect().y(), start.y() + wrapped.rowHeight());
    QVERIFY(qAbs(box.cursorRect().x() - start.x()) <= 16); // the column kept
    // Home and End keep to the screen row: End stops before its last character, where the next
    // screen row does not begin.
    QTest::keyClick(&box, Qt::Key_End);
    QCOMPARE(box.cursorRect().y(), start.y() + wrapped.rowHeight());
    const qsizetype end = box.selStart();
    QVERIFY2(end > second, qPrintable(QStringLiteral("%1 %2").arg(end).arg(second)));
    QTest::keyClick(&box, Qt::Key_Right);
    QCOMPARE(box.cursorRect().y(), start.y() + 2 * wrapped.rowHeight());
    QTest::keyClick(&box, Qt::Key_Home);
    QCOMPARE(box.selStart(), end + 1);
    QTest::keyClick(&box, Qt::Key_Up);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.cursorRect().y(), start.y());
    QVERIFY(box.selStart() < second);
    // Shift and a Page key select screen rows on; the selection is the text between.
    box.setSelStart(0);
    QTest::keyClick(&box, Qt::Key_PageDown, Qt::ShiftModifier);
    QVERIFY(box.selLength() > 0);
    QCOMPARE(box.selText(), box.text().left(box.selLength()));
    // The last screen row of the document: Down goes to its end, and the view shows it.
    box.setSelStart(line.size() + 2);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.selStart(), box.length());
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
}

void TextWrapTest::clickFindsTheScreenRow()
{
    const QString line = repeated(QStringLiteral("alpha beta gamma "), 20);
    WrappedBox wrapped(line);
    TextBox &box = wrapped.box;
    for (const qsizetype at : {qsizetype(2), qsizetype(60), qsizetype(150), line.size() - 3}) {
        const QPoint point = wrapped.caretAt(at).center() + QPoint(1, 0);
        box.setSelStart(0);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(box.selStart(), at);
    }
    // Right of a screen row's end: the caret stays on that row.
    const QRect first = wrapped.caretAt(0);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
        QPoint(box.viewport()->width() - 2, first.center().y()));
    QCOMPARE(box.cursorRect().y(), first.y());
}

void TextWrapTest::alignmentIsPerScreenRow()
{
    // Right-aligned, the short last screen row of a long line ends at the right edge, as the full
    // ones do.
    const QString line = repeated(QStringLiteral("日本語"), 40) + QStringLiteral("終");
    WrappedBox wrapped(line);
    TextBox &box = wrapped.box;
    box.setAlignment(1);
    const int right = box.viewport()->width();
    const QRect lastStart = wrapped.caretAt(box.length() - 1);
    const QRect lastEnd = wrapped.caretAt(box.length());
    QCOMPARE(lastStart.y(), lastEnd.y());
    QVERIFY2(lastEnd.x() > right - 12, qPrintable(QString::number(lastEnd.x())));
    QVERIFY(lastStart.x() > right / 2);
    QVERIFY(wrapped.caretAt(0).x() < right / 4);
    box.setAlignment(2);
    const QRect centred = wrapped.caretAt(box.length() - 1);
    QVERIFY(centred.x() > right / 4 && centred.x() < right * 3 / 4);
}

void TextWrapTest::compositionOnAWrappedRow()
{
    // A composition at the end of a full screen row shows on the screen rows, never past the
    // right edge for long, and only its commit goes into the text.
    const QString line = repeated(QStringLiteral("あいうえお"), 40);
    WrappedBox wrapped(line);
    TextBox &box = wrapped.box;
    box.setSelStart(line.size());
    const QRect before = box.cursorRect();
    QInputMethodEvent compose(
        repeated(QStringLiteral("にほん"), 12), {{QInputMethodEvent::Cursor, 36, 1, {}}});
    QApplication::sendEvent(&box, &compose);
    QCOMPARE(box.text(), line);
    const QRect composing = box.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(composing.y() >= before.y());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&box, &commit);
    QCOMPARE(box.text(), line + QStringLiteral("日本"));
    QVERIFY(box.cursorRect().right() <= box.viewport()->width());
}

void TextWrapTest::resizeKeepsTheTopText()
{
    // Scrolled down a long document of long lines, wrap turned on and a narrower view still start
    // with the text the view started with.
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("%1 ").arg(i, 3, 10, QChar(u'0'))
                + repeated(QStringLiteral("日本語"), 25);
    WrappedBox wrapped(lines.join(QStringLiteral("\r\n")), 400);
    TextBox &box = wrapped.box;
    // Turning wrap on keeps the view, with the caret out of it at the start.
    box.setWrap(false);
    box.verticalScrollBar()->setValue(120);
    box.setWrap(true);
    QCOMPARE(box.verticalScrollBar()->value(), 120);
    QCOMPARE(box.selStart(), 0);
    const qsizetype topOf120 = box.text().indexOf(QStringLiteral("120 "));
    box.resize(250, 240);
    QApplication::processEvents();
    QCOMPARE(box.verticalScrollBar()->value(), 120);
    const QRect caret = wrapped.caretAt(topOf120);
    QVERIFY(box.viewport()->rect().contains(caret));
    QVERIFY(caret.y() < wrapped.rowHeight());
}

void TextWrapTest::wheelMovesScreenRows()
{
    // One long line of many screen rows: a notch of the wheel moves the text by as many screen
    // rows as it moves rows unwrapped, not past the whole line.
    const QString line = repeated(QStringLiteral("日本語のテキスト"), 60);
    WrappedBox wrapped(line + QStringLiteral("\r\nnext"));
    TextBox &box = wrapped.box;
    const int before = wrapped.caretAt(0).y();
    const QPointF inside(box.viewport()->rect().center());
    QWheelEvent notch(inside, box.viewport()->mapToGlobal(inside), {}, {0, -120}, Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &notch);
    const int perNotch = QApplication::wheelScrollLines();
    QCOMPARE(box.cursorRect().y(), before - perNotch * wrapped.rowHeight());
    QCOMPARE(box.verticalScrollBar()->value(), 0);
    QWheelEvent back(inside, box.viewport()->mapToGlobal(inside), {}, {0, 120}, Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &back);
    QCOMPARE(box.cursorRect().y(), before);
}

void TextWrapTest::menuItemIsRemembered()
{
    MainFixture f;
    QAction *wrap = f.main->menuItem(QStringLiteral("mnuWrap"));
    QVERIFY(wrap->isCheckable());
    QVERIFY(!wrap->isChecked());
    QVERIFY(!f.main->txtTextArea->wraps());
    wrap->trigger();
    QVERIFY(wrap->isChecked());
    QVERIFY(f.main->txtTextArea->wraps());
    const QString settings = f.module().folders.userSettingsFile();
    QCOMPARE(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("view/wrap")).toBool(),
        true);
    // The next window starts wrapped; turning it off is remembered as well.
    Main again(f.host, f.host.programFolderPath);
    again.Form_Load(QString());
    QVERIFY(again.txtTextArea->wraps());
    QVERIFY(again.menuItem(QStringLiteral("mnuWrap"))->isChecked());
    again.menuItem(QStringLiteral("mnuWrap"))->trigger();
    QVERIFY(!again.txtTextArea->wraps());
    QCOMPARE(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("view/wrap")).toBool(),
        false);
}

QTEST_MAIN(TextWrapTest)
#include "tst_textwrap.moc"
