// The substring count dialog, driven through the main window's menu and directly.
#include "tools/ToolsFixture.h"
#include "tools/frmWordCount.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// A dialog made as the menu makes it, shown without waiting in exec().
frmWordCount *openWordCount(ToolsFixture &f)
{
    auto *dialog = new frmWordCount(f.module(), f.main.get());
    dialog->show();
    return dialog;
}

// The label is read straight after the click, so the count must be finished by the time the
// button's handler returns.
QString countOf(frmWordCount *dialog, const QString &key)
{
    dialog->txtWord->setText(key);
    QTest::mouseClick(dialog->cmdStart, Qt::LeftButton);
    return dialog->lblResult->text();
}

} // namespace

// Works the dialog through its own widgets, as a user would. Each test builds its own fixture, so
// no text or dialog carries over from one row to the next.
class WordCountTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void count_data();
    void count();
    void countSeesEdits();
    void keyCut_data();
    void keyCut();
    void modalThroughMenu();
};

// The file column is raw bytes that the fixture loads, so decoding is covered too. The label is
// compared as text.
void WordCountTest::count_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::newRow("aaaa, aa: no overlaps") << QByteArray("aaaa") << u"aa"_qs << u"2"_qs;
    QTest::newRow("not found") << QByteArray("abc") << u"x"_qs << u"0"_qs;
    QTest::newRow("case counts") << QByteArray("aaa") << u"A"_qs << u"0"_qs;
    QTest::newRow("empty key") << QByteArray("abc") << QString() << u"0"_qs;
    QTest::newRow("empty text, empty key") << QByteArray() << QString() << u"0"_qs;
    // The four lines end in CR LF, LF, CR and CR LF, and no kind of break hides a match.
    QTest::newRow("over breaks") << QByteArray("ab\r\nab\nab\rab\r\n") << u"ab"_qs << u"4"_qs;
    // The x after the second character is no hex digit, so it ends the escape before it and the
    // literal needs no split.
    QTest::newRow("surrogate pairs")
        << QByteArray("\xF0\xA0\xAE\xB7\xF0\xA0\xAE\xB7x\xF0\xA0\xAE\xB7") << u"𠮷"_qs << u"3"_qs;
    QTest::newRow("Japanese") << QByteArray("日本語の日本") << u"日本"_qs << u"2"_qs;
}

void WordCountTest::count()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, label);
    ToolsFixture f(file);
    frmWordCount *dialog = openWordCount(f);
    QCOMPARE(dialog->lblResult->text(), u"0"_qs);
    QCOMPARE(countOf(dialog, key), label);
    // Counting again starts from 0, not from the last result.
    QCOMPARE(countOf(dialog, key), label);
    // Counting leaves no trace, even when nothing is found: no message box, no change mark on the
    // text and no override cursor left set.
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(!f.module().blnTextChanged);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    dialog->close();
}

// The dialog stays open while the text changes under it, so each click must count the text as it
// is then: "ab" gives 1, "abb" gives 2 and an emptied text 0.
void WordCountTest::countSeesEdits()
{
    ToolsFixture f("ab");
    frmWordCount *dialog = openWordCount(f);
    QCOMPARE(countOf(dialog, u"b"_qs), u"1"_qs);
    f.text().setSelStart(2);
    f.text().setSelText(u"b"_qs);
    QCOMPARE(countOf(dialog, u"b"_qs), u"2"_qs);
    f.text().setText(QString());
    QCOMPARE(countOf(dialog, u"b"_qs), u"0"_qs);
    dialog->close();
}

void WordCountTest::keyCut_data()
{
    QTest::addColumn<QString>("before"); // the box before the change
    QTest::addColumn<int>("caret"); // where the change is made
    QTest::addColumn<QString>(
        "typed"); // typed there, or pasted when it has more than one character
    QTest::addColumn<QString>("after");

    // The box holds 384 units. The closing z differs from the rest, so a result shows whether the
    // last character was dropped.
    const QString full = QString(383, u'a') + u'z';
    QTest::newRow("typing at the end of a full box") << full << 384 << u"b"_qs << full;
    // Ten letters, the new b and the 374 units after it make 385. The cut takes the z and leaves
    // 373 letters behind the b.
    QTest::newRow("typing in the middle of a full box drops the last")
        << full << 10 << u"b"_qs << QString(10, u'a') + u'b' + QString(373, u'a');
    QTest::newRow("typing in the middle of a short box") << u"abc"_qs << 1 << u"x"_qs << u"axbc"_qs;
    QTest::newRow("pasting too much") << QString() << 0 << QString(500, u'p') << QString(384, u'p');
    QTest::newRow("pasting into the middle")
        << u"ab"_qs << 1 << QString(390, u'p') << u'a' + QString(383, u'p');
    // 383 letters and a pair make 385 units. Cutting at 384 would leave half a character, so the
    // whole pair goes.
    QTest::newRow("a surrogate pair is not cut in two")
        << QString() << 0 << QString(383, u'a') + u"𠮷"_qs << QString(383, u'a');
}

void WordCountTest::keyCut()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    ToolsFixture f;
    frmWordCount *dialog = openWordCount(f);
    // Keys and the paste shortcut need an active window to reach the box reliably.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QLineEdit *box = dialog->txtWord;
    box->setText(before);
    box->setCursorPosition(caret);
    // A longer string goes in as one paste, so the limit is met by a single change and not letter
    // by letter.
    if (typed.size() == 1) {
        QTest::keyClicks(box, typed);
    } else {
        QGuiApplication::clipboard()->setText(typed);
        QTest::keySequence(box, QKeySequence::Paste);
    }
    QCOMPARE(box->text(), after);
    // The caret goes to the end after the change even when nothing was cut: typing x into "abc" at
    // 1 leaves it at 4, not at 2.
    QCOMPARE(box->cursorPosition(), after.size());
    dialog->close();
}

void WordCountTest::modalThroughMenu()
{
    ToolsFixture f("abab");
    f.main->show();
    QString seen;
    bool wasModal = false;
    // Must be set before the menu item is triggered, since that call blocks. The timer then fires
    // inside the dialog's own event loop, while the captured locals are still alive.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<frmWordCount *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        wasModal = dialog->isModal();
        seen = countOf(dialog, u"ab"_qs);
        // Closing the dialog is what lets the blocked trigger() return.
        QTest::mouseClick(dialog->cmdClose, Qt::LeftButton);
    });
    f.main->menuItem(u"mnuWordCount"_qs)->trigger(); // returns when the dialog is closed
    QVERIFY(wasModal);
    QCOMPARE(seen, u"2"_qs);
    // Waits with the event loop running, because the dialog may be deleted only some time after it
    // closes.
    QTRY_VERIFY(!f.main->findChild<frmWordCount *>());
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(WordCountTest)
#include "tst_wordcount.moc"
