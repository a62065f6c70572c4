// The find dialog, driven through the main window's menu.
#include "tools/ToolsFixture.h"
#include "tools/frmFind.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

frmFind *openFind(ToolsFixture &f)
{
    f.main->menuItem(QStringLiteral("mnuFind"))->trigger();
    return f.main->findChild<frmFind *>();
}

// Clicks Find Next with key; the selection start afterwards, or -1 when the not-found box came.
qsizetype clickFindNext(ToolsFixture &f, frmFind *dialog, const QString &key)
{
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
};

void FindTest::findNext_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("selectedStart"); // a selection made by hand before the first search:
    QTest::addColumn<int>("selectedLength"); // the caret put there, then Shift+Right so many times
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("found"); // selection start after each search, -1 not found

    QTest::newRow("abcabc, bc three times")
        << QByteArray("abcabc") << 0 << 0 << u"bc"_qs << QList<int> {1, 4, -1};
    QTest::newRow("overlaps skipped")
        << QByteArray("aaa") << 0 << 0 << u"aa"_qs << QList<int> {0, -1};
    QTest::newRow("case counts") << QByteArray("abc") << 0 << 0 << u"Abc"_qs << QList<int> {-1};
    QTest::newRow("after a selection by hand")
        << QByteArray("abcabc") << 1 << 1 << u"bc"_qs << QList<int> {4, -1};
    QTest::newRow("caret by hand past the first")
        << QByteArray("abcabc") << 3 << 0 << u"abc"_qs << QList<int> {3, -1};
    QTest::newRow("selection by hand over a CR LF")
        << QByteArray("ab\r\ncd\r\ncd\r\n") << 0 << 4 << u"c"_qs << QList<int> {8, -1};
    QTest::newRow("empty text") << QByteArray() << 0 << 0 << u"a"_qs << QList<int> {-1};
    QTest::newRow("CR LF counts two")
        << QByteArray("ab\r\ncd\r\ncd\r\n") << 0 << 0 << u"cd"_qs << QList<int> {4, 8, -1};
    QTest::newRow("LF counts one")
        << QByteArray("ab\ncd\ncd\n") << 0 << 0 << u"cd"_qs << QList<int> {3, 6, -1};
    QTest::newRow("key across a CR LF")
        << QByteArray("ab\r\ncd\r\n") << 0 << 0 << u"b\r\nc"_qs << QList<int> {1, -1};
    QTest::newRow("mixed breaks") << QByteArray("a\nb\r\nb\rb") << 0 << 0 << u"b"_qs
                                  << QList<int> {2, 5, 7, -1};
    QTest::newRow("surrogate pairs count two") << QByteArray("\xF0\xA0\xAE\xB7"
                                                             "a\xF0\xA0\xAE\xB7"
                                                             "a")
                                               << 0 << 0 << u"a"_qs << QList<int> {2, 5, -1};
    QTest::newRow("a surrogate pair as key") << QByteArray("\xF0\xA0\xAE\xB7"
                                                           "a\xF0\xA0\xAE\xB7"
                                                           "a")
                                             << 0 << 0 << u"𠮷"_qs << QList<int> {0, 3, -1};
}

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
    f.text().setSelStart(selectedStart);
    for (int i = 0; i < selectedLength; ++i)
        QTest::keyClick(&f.text(), Qt::Key_Right, Qt::ShiftModifier);

    for (int i = 0; i < found.size(); ++i) {
        const qsizetype selectedBefore = f.text().selStart();
        const qsizetype lengthBefore = f.text().selLength();
        const qsizetype result = clickFindNext(f, dialog, key);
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
    // The main window comes to the front after the box as after a match.
    QTRY_COMPARE(QApplication::activeWindow(), f.main.get());
    QVERIFY(dialog->isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void FindTest::enterSearches()
{
    ToolsFixture f("abcabc");
    f.main->show();
    frmFind *dialog = openFind(f);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(dialog->txtFindkey, u"ca"_qs);
    QTest::keyClick(dialog->txtFindkey, Qt::Key_Return);
    QCOMPARE(f.text().selStart(), 2);
    QCOMPARE(f.text().selText(), u"ca"_qs);
    QTRY_COMPARE(QApplication::activeWindow(), f.main.get());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void FindTest::searchSeesEveryChange()
{
    // The text is read once and kept between searches; every kind of change must renew it.
    ToolsFixture f("ab");
    f.main->show();
    frmFind *dialog = openFind(f);
    TextBox &text = f.text();
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), -1);

    // Typing.
    text.setFocus();
    text.setSelStart(2);
    QTest::keyClicks(&text, u"x"_qs);
    text.setSelStart(0);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 2);

    // Undo takes the typing back.
    text.undo();
    text.setSelStart(0);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), -1);

    // Text placed by code.
    text.setText(u"yyx"_qs);
    QCOMPARE(clickFindNext(f, dialog, u"x"_qs), 2);
    text.setSelStart(0);
    text.appendText(u"\r\nx");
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
    QCOMPARE(f.module().lngFindStart, 1);

    // Ctrl+F again brings the same window with its key.
    QCOMPARE(openFind(f), first);
    QCOMPARE(first->txtFindkey->text(), u"bc"_qs);

    // Cancel unloads it; the next one starts afresh.
    QPointer<frmFind> closed = first;
    QTest::mouseClick(first->cmdCancel, Qt::LeftButton);
    QTRY_VERIFY(closed.isNull());
    frmFind *second = openFind(f);
    QVERIFY(second->isVisible());
    QCOMPARE(second->txtFindkey->text(), QString());
    QCOMPARE(f.module().lngFindStart, 0);
}

QTEST_MAIN(FindTest)
#include "tst_find.moc"
