// The find dialog, driven through the main window's menu.
#include "tools/ToolsFixture.h"
#include "tools/frmFind.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Triggers the menu item, then looks for the dialog among the descendants of the main window. The
// result is null if there is none. The dialog is not modal, so trigger() returns while it is open.
frmFind *openFind(ToolsFixture &f)
{
    f.main->menuItem(QStringLiteral("mnuFind"))->trigger();
    return f.main->findChild<frmFind *>();
}

// Clicks Find Next with key; the selection start afterwards, or -1 when the not-found box came.
qsizetype clickFindNext(ToolsFixture &f, frmFind *dialog, const QString &key)
{
    // A miss is told by a new box and not by the selection, which stays where it was and could be
    // mistaken for a match.
    const qsizetype boxesBefore = f.host.boxes.size();
    dialog->txtFindkey->setText(key);
    QTest::mouseClick(dialog->cmdFindNext, Qt::LeftButton);
    return f.host.boxes.size() > boxesBefore ? -1 : f.text().selStart();
}

} // namespace

class FindTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findNext_data();
    void findNext();
    void notFoundBox();
    void enterSearches();
    void searchSeesEveryChange();
    void foundTextScrolledIntoView();
    void oneSharedWindow();
    void optionsFindAndWrap();
    void highlightAll();
};

void FindTest::findNext_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("selectedStart"); // a selection made by hand before the first search:
    QTest::addColumn<int>("selectedLength"); // the caret put there, then Shift+Right so many times
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("found"); // selection start after each search, -1 not found

    // After the match at 1 the selection ends at 3, so the next search finds 4. That one ends at
    // 6, the end of the text, and the third search finds nothing.
    QTest::newRow("abcabc, bc three times")
        << QByteArray("abcabc") << 0 << 0 << u"bc"_qs << QList<int> {1, 4, -1};
    // The second search starts at 2, behind the first match, where a single a is left. The
    // overlapping match at 1 is not reported.
    QTest::newRow("overlaps skipped")
        << QByteArray("aaa") << 0 << 0 << u"aa"_qs << QList<int> {0, -1};
    QTest::newRow("case counts") << QByteArray("abc") << 0 << 0 << u"Abc"_qs << QList<int> {-1};
    // Selecting the b at 1 moves the start of the search to 2, so the bc at 1 is passed over and
    // the one at 4 is found.
    QTest::newRow("after a selection by hand")
        << QByteArray("abcabc") << 1 << 1 << u"bc"_qs << QList<int> {4, -1};
    // With nothing selected the search starts at the caret itself, so a match right there is
    // found.
    QTest::newRow("caret by hand past the first")
        << QByteArray("abcabc") << 3 << 0 << u"abc"_qs << QList<int> {3, -1};
    // Four presses pass a, b, the break and c. The break takes one press but two positions, so the
    // selection ends at 5 and the next c is at 8.
    QTest::newRow("selection by hand over a CR LF")
        << QByteArray("ab\r\ncd\r\ncd\r\n") << 0 << 4 << u"c"_qs << QList<int> {8, -1};
    QTest::newRow("empty text") << QByteArray() << 0 << 0 << u"a"_qs << QList<int> {-1};
    QTest::newRow("CR LF counts two")
        << QByteArray("ab\r\ncd\r\ncd\r\n") << 0 << 0 << u"cd"_qs << QList<int> {4, 8, -1};
    QTest::newRow("LF counts one")
        << QByteArray("ab\ncd\ncd\n") << 0 << 0 << u"cd"_qs << QList<int> {3, 6, -1};
    QTest::newRow("key across a CR LF")
        << QByteArray("ab\r\ncd\r\n") << 0 << 0 << u"b\r\nc"_qs << QList<int> {1, -1};
    // LF and CR take one position each and CR LF takes two, which puts the three b at 2, 5 and 7.
    QTest::newRow("mixed breaks") << QByteArray("a\nb\r\nb\rb") << 0 << 0 << u"b"_qs
                                  << QList<int> {2, 5, 7, -1};
    // Each pair takes two positions: the first a is at 2, and the second pair fills 3 and 4.
    QTest::newRow("surrogate pairs count two") << QByteArray("\xF0\xA0\xAE\xB7"
                                                             "a\xF0\xA0\xAE\xB7"
                                                             "a")
                                               << 0 << 0 << u"a"_qs << QList<int> {2, 5, -1};
    QTest::newRow("a surrogate pair as key") << QByteArray("\xF0\xA0\xAE\xB7"
                                                           "a\xF0\xA0\xAE\xB7"
                                                           "a")
                                             << 0 << 0 << u"𠮷"_qs << QList<int> {0, 3, -1};
}

// Each round takes the selection left by the round before as its starting point, as repeated
// clicks on Find Next do.
void FindTest::findNext()
{
    QFETCH(QByteArray, file);
    QFETCH(int, selectedStart);
    QFETCH(int, selectedLength);
    QFETCH(QString, key);
    QFETCH(QList<int>, found);

    ToolsFixture f(file);
    f.main->show();
    frmFind *dialog = openFind(f);
    QVERIFY(dialog);
    // Done after the dialog is open, so the search has to use the selection of the moment of the
    // click and not that of the opening.
    f.text().setSelStart(selectedStart);
    for (int i = 0; i < selectedLength; ++i)
        QTest::keyClick(&f.text(), Qt::Key_Right, Qt::ShiftModifier);

    for (int i = 0; i < found.size(); ++i) {
        const qsizetype selectedBefore = f.text().selStart();
        const qsizetype lengthBefore = f.text().selLength();
        const qsizetype result = clickFindNext(f, dialog, key);
        // The start is the position just behind the selection, counted from 1. With bc selected at
        // 1 it is 1 + 2 + 1 = 4. It is set on a miss too.
        QCOMPARE(f.module().lngFindStart, qint32(selectedBefore + lengthBefore + 1));
        QCOMPARE(result, qsizetype(found[i]));
        if (found[i] < 0) {
            // No wrap-around, and the selection stays.
            QCOMPARE(f.text().selStart(), selectedBefore);
            QCOMPARE(f.text().selLength(), lengthBefore);
        } else {
            QCOMPARE(f.text().selLength(), key.size());
            QCOMPARE(f.text().selText(), key);
        }
    }
    // A search moves the selection only and must not make the document count as changed.
    QVERIFY(!f.module().blnTextChanged);
}

void FindTest::notFoundBox()
{
    ToolsFixture f("abc");
    f.main->show();
    frmFind *dialog = openFind(f);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(clickFindNext(f, dialog, u"x\"y"_qs), -1);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, u"\"x\"y\"が見つかりませんでした。"_qs);
    QCOMPARE(f.host.boxes[0].buttons, 64);
    QCOMPARE(f.host.boxes[0].title, u"検索"_qs);
    // The keyboard stays in the dialog after the box as after a match.
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QVERIFY(dialog->txtFindkey->hasFocus());
    QVERIFY(dialog->isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void FindTest::enterSearches()
{
    ToolsFixture f("abcabcabc");
    f.main->show();
    frmFind *dialog = openFind(f);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(dialog->txtFindkey, u"ca"_qs);
    QTest::keyClick(dialog->txtFindkey, Qt::Key_Return);
    QCOMPARE(f.text().selStart(), 2);
    QCOMPARE(f.text().selText(), u"ca"_qs);
    // The main window shows the match, but the keyboard stays here: Enter again finds the next.
    QCOMPARE(QApplication::activeWindow(), dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(f.text().selStart(), 5);
    QCOMPARE(f.text().text(), u"abcabcabc"_qs);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void FindTest::searchSeesEveryChange()
{
    // The text is read once and kept between searches; every kind of change must renew it.
    ToolsFixture f("ab");
    f.main->show();
    frmFind *dialog = openFind(f);
    TextBox &text = f.text();
    // This miss makes the dialog read the text "ab". A search that went on using that reading
    // would fail the checks below.
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), -1);

    // Typing.
    text.setFocus();
    text.setSelStart(2);
    QTest::keyClicks(&text, u"x"_qs);
    // Typing leaves the caret behind the new x. It goes back to 0 because the search does not wrap
    // around.
    text.setSelStart(0);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 2);

    // Undo takes the typing back.
    text.undo();
    text.setSelStart(0);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), -1);

    // Text placed by code.
    text.setText(u"yyx"_qs);
    // No caret is set here: the match at 2 also needs setText to leave the caret no further than
    // that.
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 2);
    text.setSelStart(0);
    text.appendText(u"\r\nx");
    // Starts behind the x at 2, so only the appended one can be found. The CR LF fills 3 and 4,
    // which puts it at 5.
    text.setSelStart(3);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 5);
    text.setSelStart(0);
    text.setSelText(u"x"_qs);
    text.setSelStart(0);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 0);
}

void FindTest::foundTextScrolledIntoView()
{
    // Far below and far right of what the window shows first.
    QByteArray file;
    for (int line = 0; line < 400; ++line)
        file += "line\r\n";
    file += QByteArray(600, ' ') + "target";
    ToolsFixture f(file);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    frmFind *dialog = openFind(f);
    QCOMPARE(f.text().verticalScrollBar()->value(), 0);
    QCOMPARE(f.text().horizontalScrollBar()->value(), 0);
    QCOMPARE(clickFindNext(f, dialog, u"target"_qs), 400 * 6 + 600);
    QVERIFY(f.text().verticalScrollBar()->value() > 0);
    QVERIFY(f.text().horizontalScrollBar()->value() > 0);
    QVERIFY(f.text().viewport()->rect().contains(f.text().cursorRect()));
}

void FindTest::oneSharedWindow()
{
    ToolsFixture f("abcabc");
    f.main->show();
    frmFind *first = openFind(f);
    first->txtFindkey->setText(u"bc"_qs);
    QTest::mouseClick(first->cmdFindNext, Qt::LeftButton);
    // The caret was at 0 with nothing selected, so the first search starts at 1.
    QCOMPARE(f.module().lngFindStart, 1);

    // Ctrl+F again brings the same window with its key.
    QCOMPARE(openFind(f), first);
    QCOMPARE(first->txtFindkey->text(), u"bc"_qs);

    // Cancel unloads it; the next one starts afresh.
    QPointer<frmFind> closed = first;
    QTest::mouseClick(first->cmdCancel, Qt::LeftButton);
    // The pointer turns null when the dialog is destroyed. The wait lets the event loop run, as
    // the deletion need not happen within the click.
    QTRY_VERIFY(closed.isNull());
    frmFind *second = openFind(f);
    QVERIFY(second->isVisible());
    QCOMPARE(second->txtFindkey->text(), QString());
    // The search before had left 1 here, so the start is reset along with the dialog.
    QCOMPARE(f.module().lngFindStart, 0);
}

// With an option set, 次を検索 matches as it says and may go round to the start; a bad pattern
// has a box of its own.
void FindTest::optionsFindAndWrap()
{
    ToolsFixture f("ABC abc");
    frmFind *dialog = openFind(f);
    auto box = [dialog](const char *name) {
        return dialog->findChild<QCheckBox *>(QLatin1StringView(name));
    };
    box("chkMatchCase")->setChecked(false);
    QCOMPARE(clickFindNext(f, dialog, u"abc"_qs), 0);
    QCOMPARE(clickFindNext(f, dialog, u"abc"_qs), 4);
    QCOMPARE(clickFindNext(f, dialog, u"abc"_qs), -1); // no wrap: the not-found box
    box("chkWrap")->setChecked(true);
    QCOMPARE(clickFindNext(f, dialog, u"abc"_qs), 0);
    box("chkRegex")->setChecked(true);
    QVERIFY(!box("chkMatchWidth")->isEnabled());
    f.host.boxes.clear();
    QCOMPARE(clickFindNext(f, dialog, u"[a"_qs), -1);
    QVERIFY2(f.host.boxes[0].prompt.startsWith(u"正規表現が正しくありません"_qs),
        qPrintable(f.host.boxes[0].prompt));
    QCOMPARE(clickFindNext(f, dialog, u"b."_qs), 5);
}

// すべて強調 paints every match in the rows shown, and Esc in the text takes the marks away.
void FindTest::highlightAll()
{
    ToolsFixture f("abc xyz abc\r\nabc");
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    const auto marked = [&f] {
        const QImage shown = f.text().viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                count += shown.pixelColor(x, y) == QColor(255, 226, 102);
        }
        return count;
    };
    QCOMPARE(marked(), 0);
    frmFind *dialog = openFind(f);
    dialog->txtFindkey->setText(u"abc"_qs);
    QTest::mouseClick(dialog->cmdHighlightAll, Qt::LeftButton);
    QVERIFY(f.text().hasHighlights());
    const int three = marked();
    QVERIFY(three > 0);
    dialog->txtFindkey->setText(u"xyz"_qs);
    QTest::mouseClick(dialog->cmdHighlightAll, Qt::LeftButton);
    const int one = marked();
    QVERIFY2(one > 0 && one < three, qPrintable(u"%1 %2"_qs.arg(one).arg(three)));
    QCOMPARE(f.text().text(), u"abc xyz abc\r\nabc"_qs);
    // A match typed into a row is marked at once: what a row held is found again after an edit.
    f.text().setSelStart(f.text().length());
    QTest::keyClicks(&f.text(), u"xyz"_qs);
    QVERIFY2(marked() > one, qPrintable(u"%1 %2"_qs.arg(marked()).arg(one)));
    QTest::keyClick(&f.text(), Qt::Key_Escape);
    QVERIFY(!f.text().hasHighlights());
    QCOMPARE(marked(), 0);
}

// Focus, activation and key events need a GUI application, which this main provides.
QTEST_MAIN(FindTest)
#include "tst_find.moc"
