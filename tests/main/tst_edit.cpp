// The Edit and View commands: select all, copy, paste, the three alignments, translucency; the
// version box of the Help menu.
#include "host/HostError.h"
#include "main/frmVersion.h"
#include "support/MainFixture.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Looks the item up by object name and fires its action directly, with no menu opened. trigger()
// runs the connected handler before it returns, so a test can check the result on its next line.
void click(Main &main, const char *item)
{
    main.menuItem(QString::fromLatin1(item))->trigger();
}

// Which of the three alignment items carry a mark, as "L", "C", "R" joined.
QString alignmentMarks(Main &main)
{
    // The marks are gathered in a fixed order, so two marked items give "LC" and none gives an
    // empty string. Comparing with a single letter therefore also proves that the other two items
    // are unmarked.
    QString marks;
    if (main.menuItem(QStringLiteral("mnuLeft"))->isChecked())
        marks += u'L';
    if (main.menuItem(QStringLiteral("mnuCenter"))->isChecked())
        marks += u'C';
    if (main.menuItem(QStringLiteral("mnuRight"))->isChecked())
        marks += u'R';
    return marks;
}

// The leftmost and rightmost columns of the text box's viewport that hold ink, as fractions of
// its width.
QPair<double, double> inkSpan(TextBox &box)
{
    // Grabbing the viewport rather than the box leaves the frame and the scroll bars out, which
    // would otherwise count as ink.
    const QImage image = box.viewport()->grab().toImage();
    // The bottom right pixel stands for the background, so the text must leave that corner free.
    // If it did not, nearly every pixel would differ and the span would cover the whole width.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    // With no ink found, these starting values give a left fraction of 1.0 and a right one just
    // below 0, which no check in alignmentShows accepts.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    // Fractions do not depend on the window's size or the screen's pixel ratio: ink from column 6
    // to column 30 of 600 gives 0.01 and 0.05.
    return {double(left) / image.width(), double(right) / image.width()};
}

} // namespace

// Each slot with a _data partner runs once per row of that table. Every test that needs the main
// window builds its own MainFixture, so no row sees the text, selection or marks of another.
class EditTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selectAll_data();
    void selectAll();
    void copy_data();
    void copy();
    void paste_data();
    void paste();
    void pasteWithoutText();
    void alignment_data();
    void alignment();
    void alignmentShows();
    void altKeys_data();
    void altKeys();
    void translucencyToggledTwice();
    void translucencyFails_data();
    void translucencyFails();
    void translucencyNeedsCompositor();
    void versionBox();
    void versionOption();
};

void EditTest::selectAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << QStringLiteral("abc");
    // Positions count UTF-16 units and breaks are kept as they stand, so this text is 8 long: CR
    // LF counts two, the lone LF and the lone CR one each.
    QTest::newRow("crlf counts two") << QStringLiteral("日本\r\n語\nx\r");
    // The emoji is a surrogate pair, so the length is 4, not 3.
    QTest::newRow("emoji") << QStringLiteral("a😀b");
}

void EditTest::selectAll()
{
    QFETCH(QString, text);
    MainFixture f;
    f.main->txtTextArea->setText(text);
    // The caret starts in the middle so that a selection start of 0 can only come from the
    // command. In the emoji row 4 / 2 = 2 falls between the two halves of the pair, and the
    // selection must still cover the whole text.
    f.main->txtTextArea->setSelStart(text.size() / 2);
    click(*f.main, "mnuSelectAll");
    QCOMPARE(f.main->txtTextArea->selStart(), 0);
    QCOMPARE(f.main->txtTextArea->selLength(), text.size());
    QCOMPARE(f.main->txtTextArea->selText(), text);
    QVERIFY(f.host.boxes.isEmpty());
    // Neither setting the text from code nor selecting it may count as an edit.
    QVERIFY(!f.module().blnTextChanged);
}

void EditTest::copy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("selection") << QStringLiteral("abcdef") << 1 << 3 << QStringLiteral("bcd");
    QTest::newRow("own breaks kept")
        << QStringLiteral("a\r\nb\nc") << 0 << 6 << QStringLiteral("a\r\nb\nc");
    // Copying nothing still replaces the clipboard: the expected content is empty, not the text
    // that copy() put there beforehand.
    QTest::newRow("empty selection") << QStringLiteral("abc") << 1 << 0 << QString();
    // An escaped byte has no place in the UTF-8 other programs read.
    QTest::newRow("escape") << QStringLiteral("a") + QChar(0xDC81) + QStringLiteral("b") << 0 << 3
                            << QStringLiteral("a\uFFFDb");
}

void EditTest::copy()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, clipboard);
    MainFixture f;
    // Without this earlier content a copy that did nothing would pass the row with the empty
    // selection.
    f.host.setClipboardText(QStringLiteral("before"));
    f.main->txtTextArea->setText(text);
    f.main->txtTextArea->setSelStart(start);
    f.main->txtTextArea->setSelLength(length);
    click(*f.main, "mnuCopy");
    QVERIFY(f.host.clipboardHoldsText);
    QCOMPARE(f.host.clipboardText(), clipboard);
    // Only the clipboard's copy is changed for other programs; in the "escape" row the document
    // keeps its U+DC81.
    QCOMPARE(f.main->txtTextArea->text(), text);
    QVERIFY(!f.module().blnTextChanged);
}

void EditTest::paste_data()
{
    QTest::addColumn<QByteArray>("file"); // the document, loaded; empty for a new one
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    // All three kinds of break are in the clipboard text. The CR LF before "w" must stay one break
    // and not turn into two.
    QTest::newRow("new document: breaks become CR LF")
        << QByteArray() << QStringLiteral("x\ny\rz\r\nw") << QStringLiteral("ax\r\ny\r\nz\r\nwbc");
    // The breaks of the loaded file decide what a pasted break becomes. Its final LF is not part
    // of the box's text, which is why the expected text ends in "bc" without a break.
    QTest::newRow("LF document: breaks become LF")
        << QByteArray("abc\n") << QStringLiteral("x\r\ny") << QStringLiteral("ax\nybc");
    QTest::newRow("plain text") << QByteArray() << QStringLiteral("日本")
                                << QStringLiteral("a日本bc");
}

void EditTest::paste()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    MainFixture f;
    if (file.isEmpty()) {
        f.main->txtTextArea->setText(QStringLiteral("abc"));
    } else {
        QFile out(f.path(QStringLiteral("doc.txt")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        // Closing writes out what QFile still buffers; LoadTextFile opens the file by name and
        // could otherwise find it empty.
        out.close();
        QVERIFY(f.module().LoadTextFile(out.fileName()));
    }
    // The caret stands between "a" and "b" with nothing selected, so the paste inserts and
    // replaces nothing.
    f.main->txtTextArea->setSelStart(1);
    f.main->txtTextArea->setSelLength(0);
    f.host.setClipboardText(clipboard);
    click(*f.main, "mnuPaste");
    QCOMPARE(f.main->txtTextArea->text(), expected);
    // A paste is an edit: closing now would ask before the text is lost.
    QVERIFY(f.module().blnTextChanged);
}

void EditTest::pasteWithoutText()
{
    MainFixture f;
    f.main->txtTextArea->setText(QStringLiteral("abc"));
    // The whole text is selected on purpose: a paste that took the missing text for an empty
    // string would delete it.
    f.main->txtTextArea->setSelStart(0);
    f.main->txtTextArea->setSelLength(3);
    f.host.clipboardHoldsText = false; // an image, say
    click(*f.main, "mnuPaste");
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("abc"));
    QCOMPARE(f.main->txtTextArea->selLength(), 3);
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(f.host.boxes.isEmpty());
}

void EditTest::alignment_data()
{
    QTest::addColumn<QStringList>("clicks");
    // The box's own alignment numbers do not follow the menu's order: 0 is left, 1 is right and 2
    // is centre.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<int>("qtAlignment");
    QTest::newRow("start-up") << QStringList() << 0 << QStringLiteral("L") << int(Qt::AlignLeft);
    QTest::newRow("centre") << QStringList {QStringLiteral("mnuCenter")} << 2 << QStringLiteral("C")
                            << int(Qt::AlignHCenter);
    QTest::newRow("centre then right")
        << QStringList {QStringLiteral("mnuCenter"), QStringLiteral("mnuRight")} << 1
        << QStringLiteral("R") << int(Qt::AlignRight);
    QTest::newRow("right then left")
        << QStringList {QStringLiteral("mnuRight"), QStringLiteral("mnuLeft")} << 0
        << QStringLiteral("L") << int(Qt::AlignLeft);
    // Clicking the checked item again keeps its mark: the handler sets it, not the click.
    QTest::newRow("right twice") << QStringList {QStringLiteral("mnuRight"),
        QStringLiteral("mnuRight")}
                                 << 1 << QStringLiteral("R") << int(Qt::AlignRight);
    QTest::newRow("left at start") << QStringList {QStringLiteral("mnuLeft")} << 0
                                   << QStringLiteral("L") << int(Qt::AlignLeft);
}

void EditTest::alignment()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, alignment);
    QFETCH(QString, marks);
    QFETCH(int, qtAlignment);
    MainFixture f;
    f.main->txtTextArea->setText(QStringLiteral("abc"));
    for (const QString &item : clicks)
        f.main->menuItem(item)->trigger();
    QCOMPARE(f.main->txtTextArea->alignment(), alignment);
    QCOMPARE(alignmentMarks(*f.main), marks);
    // Where the caret before the text is drawn shows where the line stands.
    const TextBox &box = *f.main->txtTextArea;
    // The caret stands before the text, so with right alignment its distance from the edge is the
    // width of "abc". That must stay below a quarter of the viewport: at 400 pixels, x below 100
    // reads as left, above 300 as right, anything else as centre.
    const int x = box.cursorRect().x();
    const int width = box.viewport()->width();
    const int shown = x < width / 4 ? Qt::AlignLeft
        : x > width * 3 / 4         ? Qt::AlignRight
                                    : Qt::AlignHCenter;
    QCOMPARE(shown, qtAlignment);
    QVERIFY(!f.module().blnTextChanged);
}

// The text really stands where the mark says, on the rendered box.
void EditTest::alignmentShows()
{
    MainFixture f;
    f.main->resize(600, 300);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    TextBox &box = *f.main->txtTextArea;
    // Lines of different length show that each line is aligned by itself. The span is taken over
    // all of them, so the longest line sets its width.
    box.setText(QStringLiteral("abc\r\nde\r\nf"));
    // A selection would be painted as a coloured area and measured as ink.
    box.setSelStart(0);
    box.clearFocus(); // no caret in the picture

    auto [left, right] = inkSpan(box);
    QVERIFY2(left < 0.1 && right < 0.3, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));

    click(*f.main, "mnuCenter");
    std::tie(left, right) = inkSpan(box);
    // The outer bounds alone would accept ink from 0.36 to 0.45, whose middle, 0.405, is clearly
    // off centre. The last condition limits the distance from the middle to 0.06.
    QVERIFY2(left > 0.35 && right < 0.65 && qAbs((left + right) / 2 - 0.5) < 0.06,
        qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));

    click(*f.main, "mnuRight");
    std::tie(left, right) = inkSpan(box);
    QVERIFY2(left > 0.7 && right > 0.9, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
}

void EditTest::altKeys_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text"); // what the keyboard layout makes of the key
    QTest::addColumn<QString>("typed"); // what reaches the document
    QTest::addColumn<QString>("menu"); // the menu the key opens
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // AltGr as X11 reports it: a modifier of its own, not Alt.
    const Qt::KeyboardModifiers altGr = Qt::GroupSwitchModifier;
    // The event carries the text "q" even though Alt is held, so the box has to judge by the
    // modifier and not by whether there is text.
    QTest::newRow("Alt+Q") << Qt::Key_Q << alt << u"q"_s << QString() << QString();
    QTest::newRow("Alt+Z") << Qt::Key_Z << alt << u"z"_s << QString() << QString();
    QTest::newRow("Alt+1") << Qt::Key_1 << alt << u"1"_s << QString() << QString();
    QTest::newRow("Alt+Shift+Q") << Qt::Key_Q << (alt | Qt::ShiftModifier) << u"Q"_s << QString()
                                 << QString();
    QTest::newRow("Alt+F: the File menu")
        << Qt::Key_F << alt << u"f"_s << QString() << u"mnuFile"_s;
    QTest::newRow("Alt+S: the Special menu")
        << Qt::Key_S << alt << u"s"_s << QString() << u"mnuSpecial"_s;
    QTest::newRow("AltGr+Q on a German layout")
        << Qt::Key_At << altGr << u"@"_s << u"@"_s << QString();
    QTest::newRow("AltGr+E on a German layout")
        << Qt::Key(0x20ac) << altGr << u"€"_s << u"€"_s << QString();
    // The key code says nothing here; only the text tells which character to insert.
    QTest::newRow("AltGr+Shift+7 on a Polish layout")
        << Qt::Key_unknown << (altGr | Qt::ShiftModifier) << u"ś"_s << u"ś"_s << QString();
    QTest::newRow("Q") << Qt::Key_Q << Qt::KeyboardModifiers() << u"q"_s << u"q"_s << QString();
    QTest::newRow("Shift+Q") << Qt::Key_Q << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"Q"_s
                             << u"Q"_s << QString();
}

void EditTest::altKeys()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, menu);
    MainFixture f;
    f.main->show();
    f.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get())); // access keys need the active window
    TextBox &box = *f.main->txtTextArea;
    box.setFocus();
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    // Cleared just before the key is sent, so that the flag checked below answers for the key
    // alone.
    f.module().blnTextChanged = false;

    QTest::sendKeyEvent(QTest::Press, &box, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, &box, key, text, modifiers);
    // The caret was between the two letters, so "@" gives "a@b", and a key that types nothing
    // leaves "ab".
    QCOMPARE(box.text(), u"a"_s + typed + u"b"_s);
    QCOMPARE(f.module().blnTextChanged, !typed.isEmpty());
    QWidget *popup = QApplication::activePopupWidget();
    QCOMPARE(popup, menu.isEmpty() ? nullptr : f.main->menuItem(menu)->menu());
    // An open popup holds keyboard and mouse for the whole application, so it is closed before the
    // fixture goes.
    if (popup)
        popup->close();
}

void EditTest::translucencyToggledTwice()
{
    MainFixture f;
    QAction *item = f.main->menuItem(QStringLiteral("mnuFormTrans"));
    QVERIFY(!item->isChecked());
    click(*f.main, "mnuFormTrans");
    QVERIFY(item->isChecked());
    // The fake host records every alpha it is given, in order; the second comparison below
    // therefore includes this first call.
    QCOMPARE(f.host.alphas, QList<int>({180}));
    click(*f.main, "mnuFormTrans");
    // Opaque again through the same call, and unmarked.
    QVERIFY(!item->isChecked());
    QCOMPARE(f.host.alphas, QList<int>({180, 255}));
    QVERIFY(f.host.boxes.isEmpty());
    QVERIFY(!f.module().blnTextChanged);
}

void EditTest::translucencyFails_data()
{
    QTest::addColumn<bool>("checkedBefore");
    QTest::newRow("making translucent") << false;
    QTest::newRow("making opaque") << true;
}

void EditTest::translucencyFails()
{
    QFETCH(bool, checkedBefore);
    MainFixture f;
    QAction *item = f.main->menuItem(QStringLiteral("mnuFormTrans"));
    if (checkedBefore)
        click(*f.main, "mnuFormTrans");
    // Set only after the preparing click, which has to succeed for the item to be marked.
    f.host.alphaFails = true;
    click(*f.main, "mnuFormTrans");
    // A failed call leaves the mark as it was, so it keeps telling the window's real state.
    QCOMPARE(item->isChecked(), checkedBefore);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(
        f.host.boxes[0].prompt, QStringLiteral("この機能は、Windows2000/XPのみ使用可能です。"));
    QCOMPARE(f.host.boxes[0].buttons, 16);
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
}

// Offscreen nothing is composed, so the real host refuses rather than claim a translucency
// nobody sees.
void EditTest::translucencyNeedsCompositor()
{
    // The refusal is expected only where nothing is composed, so another platform stops the test
    // here with a clear message.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QtHost host;
    QWidget window;
    QVERIFY_THROWS_EXCEPTION(HostError, host.setWindowAlpha(&window, 180));
    // The refusal comes without a side effect: the window is still fully opaque.
    QCOMPARE(window.windowOpacity(), 1.0);
}

void EditTest::versionBox()
{
    MainFixture f;
    bool seen = false;
    // The menu item does not return while the box is open, so the checks are queued first and run
    // in the box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<frmVersion *>(QApplication::activeModalWidget());
        // A failure in here leaves only the lambda, and the box stays open until the guard closes
        // it.
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->objectName(), QStringLiteral("frmVersion"));
        QCOMPARE(box->windowTitle(), QStringLiteral("バージョン情報"));
        QVERIFY(box->isModal());
        QCOMPARE(box->Label1->text(), QStringLiteral("Velmora"));
        QCOMPARE(box->Label2->text(), QStringLiteral("ver 1.3.4"));
        QVERIFY(!box->imgIcon->pixmap().isNull());
        QCOMPARE(box->cmdOK->text(), QStringLiteral("OK"));
        QTest::mouseClick(box->cmdOK, Qt::LeftButton);
    });
    // A box that did not close on OK must not hang the test; the guard ends with this test, so it
    // can never close a later test's box.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(60000);
    click(*f.main, "mnuVersion");
    // Proves that the queued checks found the box before the click returned.
    QVERIFY(seen);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(f.main->findChildren<frmVersion *>().isEmpty()); // unloaded when it closed
}

void EditTest::versionOption()
{
    QProcess velmora;
    velmora.start(QStringLiteral(VELMORA_BINARY), {QStringLiteral("--version")});
    // Also false when the program could not be started at all.
    QVERIFY(velmora.waitForFinished(30000));
    QCOMPARE(velmora.exitCode(), 0);
    // The same three numbers as in the version box, 1.3.4, here padded with zeros; the comparison
    // includes the single line end.
    QCOMPARE(velmora.readAllStandardOutput(), QByteArray("Velmora 1.03.0004\n"));
}

// Creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(EditTest)
#include "tst_edit.moc"
