#include "editor/DocumentSearch.h"
#include "support/EditCases.h"
#include "text/LineBreaks.h"
#include "ui/TextBox.h"
#include "ui/TextBoxAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethod>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

Q_DECLARE_METATYPE(LineBreak)

using namespace editcases;

namespace {

using Action = std::function<void(TextBox &)>;

// Shows the box at the tests' usual size, waits until it is on the screen.
bool showOnScreen(TextBox &box)
{
    box.resize(400, 200);
    box.show();
    return QTest::qWaitForWindowExposed(&box);
}

// Where a click puts the caret before position: just right of the caret's middle there.
QPoint pointAt(TextBox &box, qsizetype position)
{
    box.setSelStart(position);
    return box.cursorRect().center() + QPoint(1, 0);
}

} // namespace

class TextBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enterInsertsDocumentBreak_data();
    void enterInsertsDocumentBreak();
    void userRemovalFromLineStart_data();
    void userRemovalFromLineStart();
    void contextMenuCut();
    void pasteNormalisesBreaks_data();
    void pasteNormalisesBreaks();
    void inputMethodBreakIsDocumentBreak();
    void userEditSignal_data();
    void userEditSignal();
    void keyDownForEveryKey();
    void copyPutsTextOnClipboard();
    void dropOfFilesAndOfText();
    void longLinesAreCut();
    void alignment_data();
    void alignment();
    void compositionShownAtCaret();
    void inputMethodFollowsTheCaret();
    void mouseSelects();
    void doubleClickDragsByWords();
    void screenReaderSeesTheText();
    void editsInLongRowsMatchAFreshLayout();
    void tabsInLongRowsStopAtTabStops();
};

// ---- the text model ----

void TextBoxTest::enterInsertsDocumentBreak_data()
{
    QTest::addColumn<LineBreak>("kind");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Positions in Mixed: inside the CR LF line, the LF line, the CR line, at a line start, at the
    // start and at the end of the text.
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        for (const qsizetype at : {1, 5, 8, 7, 0, 12}) {
            QTest::addRow("document %d at %d", int(kind), int(at))
                << kind << at << Qt::KeyboardModifiers();
        }
        QTest::addRow("document %d, shift", int(kind))
            << kind << qsizetype(5) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
}

void TextBoxTest::enterInsertsDocumentBreak()
{
    QFETCH(LineBreak, kind);
    QFETCH(qsizetype, at);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Document boxDocument;
    TextBox box(boxDocument);
    load(box, Mixed, kind);
    box.setSelStart(at);
    QTest::keyClick(&box, Qt::Key_Return, modifiers);
    const QString once = replaced(Mixed, at, 0, lineBreakText(kind).toString());
    QCOMPARE(box.text(), once);
    QCOMPARE(box.selStart(), at + lineBreakLength(kind));
    // A second line started from the new one keeps to the document's break too.
    QTest::keyClicks(&box, QStringLiteral("n"));
    QTest::keyClick(&box, Qt::Key_Enter);
    const QString twice
        = replaced(once, at + lineBreakLength(kind), 0, u'n' + lineBreakText(kind).toString());
    QCOMPARE(box.text(), twice);
    for (int step = 0; step < 3; ++step) // break, "n", break
        QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.text(), Mixed);
    for (int step = 0; step < 3; ++step)
        box.redo();
    QCOMPARE(box.text(), twice);
}

void TextBoxTest::userRemovalFromLineStart_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("typed");
    // A selection from a line start through a break: the widget drops the first line whole and
    // keeps the format of the next, yet the break before the selection stays.
    QTest::newRow("cut lf line") << qsizetype(4) << qsizetype(3) << Qt::Key_X << "";
    QTest::newRow("cut into next line") << qsizetype(4) << qsizetype(5) << Qt::Key_X << "";
    QTest::newRow("type over lines") << qsizetype(7) << qsizetype(5) << Qt::Key_Z << "z";
    QTest::newRow("delete to the end") << qsizetype(4) << qsizetype(8) << Qt::Key_Delete << "";
}

void TextBoxTest::userRemovalFromLineStart()
{
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(Qt::Key, key);
    QFETCH(QString, typed);
    for (const LineBreak kind : {LineBreak::CrLf, LineBreak::Lf, LineBreak::Cr}) {
        Document boxDocument;
        TextBox box(boxDocument);
        load(box, Mixed, kind);
        select(box, start, length);
        QTest::keyClick(&box, key, key == Qt::Key_X ? Qt::ControlModifier : Qt::NoModifier);
        const QString expected = replaced(Mixed, start, length, typed);
        QCOMPARE(box.text(), expected);
        QCOMPARE(box.length(), expected.size());
        // The line's format goes into the undo history with the next edit and comes back with its
        // undo: it must hold the right break by then.
        box.setSelStart(start);
        QTest::keyClick(&box, Qt::Key_Backspace);
        box.undo();
        QCOMPARE(box.text(), expected);
        box.undo();
        QCOMPARE(box.text(), Mixed);
        box.redo();
        QCOMPARE(box.text(), expected);
    }
}

void TextBoxTest::contextMenuCut()
{
    Document boxDocument;
    TextBox box(boxDocument);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    load(box, Mixed, LineBreak::CrLf);
    select(box, 4, 3); // "cd\n", from a line start
    bool cut = false;
    QTimer::singleShot(0, &box, [&cut] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String("edit-cut")) {
                action->trigger();
                cut = true;
            }
        }
        menu->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QApplication::sendEvent(box.viewport(), &event);
    QVERIFY(cut);
    QCOMPARE(box.text(), QStringLiteral("ab\r\nef\rgh"));
    box.setSelStart(4);
    QTest::keyClick(&box, Qt::Key_Backspace);
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("ab\r\nef\rgh"));
    box.undo();
    QCOMPARE(box.text(), Mixed);
}

void TextBoxTest::pasteNormalisesBreaks_data()
{
    QTest::addColumn<LineBreak>("kind");
    QTest::addColumn<QString>("expected");
    // "x\r\ny\rz\n" pasted over the "cd" of Mixed.
    QTest::newRow("crlf") << LineBreak::CrLf << "ab\r\nx\r\ny\r\nz\r\n\nef\rgh";
    QTest::newRow("lf") << LineBreak::Lf << "ab\r\nx\ny\nz\n\nef\rgh";
    QTest::newRow("cr") << LineBreak::Cr << "ab\r\nx\ry\rz\r\nef\rgh";
}

void TextBoxTest::pasteNormalisesBreaks()
{
    QFETCH(LineBreak, kind);
    QFETCH(QString, expected);
    const QString pasted = QStringLiteral("x\r\ny\rz\n");
    {
        Document boxDocument;
        TextBox box(boxDocument);
        load(box, Mixed, kind);
        select(box, 4, 2);
        box.pasteFromUser(pasted);
        QCOMPARE(box.text(), expected);
        box.undo();
        QCOMPARE(box.text(), Mixed);
    }
    {
        Document boxDocument;
        TextBox box(boxDocument);
        load(box, Mixed, kind);
        select(box, 4, 2);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box.text(), expected);
    }
}

void TextBoxTest::inputMethodBreakIsDocumentBreak()
{
    // The block split off by a commit would copy the own kind of the CR LF line it came from.
    Document boxDocument;
    TextBox box(boxDocument);
    load(box, QStringLiteral("a\r\nbc"), LineBreak::Lf);
    box.setSelStart(4);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("x\ny"));
    QApplication::sendEvent(&box, &commit);
    QCOMPARE(box.text(), QStringLiteral("a\r\nbx\nyc"));
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.text(), QStringLiteral("a\r\nbc"));
    box.redo();
    QCOMPARE(box.text(), QStringLiteral("a\r\nbx\nyc"));
}

// ---- signals ----

void TextBoxTest::userEditSignal_data()
{
    QTest::addColumn<Action>("prepare");
    QTest::addColumn<Action>("act");
    QTest::addColumn<bool>("userEdit");
    QTest::addColumn<bool>("change");
    const Action nothing = [](TextBox &) {};
    const Action typed = [](TextBox &box) { QTest::keyClicks(&box, QStringLiteral("xy")); };
    const Action selectAll = [](TextBox &box) { select(box, 0, box.length()); };
    auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        return Action([=](TextBox &box) { QTest::keyClick(&box, key, modifiers); });
    };

    QTest::newRow("typing") << nothing << typed << true << true;
    QTest::newRow("enter") << nothing << key(Qt::Key_Return) << true << true;
    QTest::newRow("backspace") << nothing << key(Qt::Key_Backspace) << true << true;
    QTest::newRow("delete") << nothing << key(Qt::Key_Delete) << false << false; // caret at end
    QTest::newRow("input method commit") << nothing << Action([](TextBox &box) {
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(&box, &event);
    }) << true << true;
    QTest::newRow("input method preedit") << nothing << Action([](TextBox &box) {
        QInputMethodEvent event(QStringLiteral("にほん"), {});
        QApplication::sendEvent(&box, &event);
    }) << false << false;
    QTest::newRow("undo") << typed << key(Qt::Key_Z, Qt::ControlModifier) << true << true;
    QTest::newRow("redo") << Action([](TextBox &box) {
        QTest::keyClicks(&box, QStringLiteral("xy"));
        box.undo();
    }) << key(Qt::Key_Y, Qt::ControlModifier)
                          << true << true;
    QTest::newRow("undo with nothing to undo")
        << nothing << key(Qt::Key_Z, Qt::ControlModifier) << false << false;
    QTest::newRow("cut") << selectAll << key(Qt::Key_X, Qt::ControlModifier) << true << true;
    QTest::newRow("paste") << Action(
        [](TextBox &) { QGuiApplication::clipboard()->setText(QStringLiteral("p")); })
                           << key(Qt::Key_V, Qt::ControlModifier) << true << true;
    QTest::newRow("paste from the menu")
        << nothing << Action([](TextBox &box) { box.pasteFromUser(QStringLiteral("p\nq")); })
        << true << true;
    QTest::newRow("copy") << selectAll << key(Qt::Key_C, Qt::ControlModifier) << false << false;
    QTest::newRow("select all") << nothing << key(Qt::Key_A, Qt::ControlModifier) << false << false;
    QTest::newRow("arrows") << nothing << Action([](TextBox &box) {
        for (const Qt::Key arrow : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
            QTest::keyClick(&box, arrow);
    }) << false << false;
    QTest::newRow("ctrl alone") << nothing << key(Qt::Key_Control, Qt::ControlModifier) << false
                                << false;
    QTest::newRow("shift alone") << nothing << key(Qt::Key_Shift, Qt::ShiftModifier) << false
                                 << false;
    QTest::newRow("setText") << nothing << Action([](TextBox &box) {
        box.setText(QStringLiteral("new\ntext"));
    }) << false << true;
    QTest::newRow("setText of the same text")
        << nothing << Action([](TextBox &box) { box.setText(box.text()); }) << false << false;
    QTest::newRow("setSelText") << selectAll << Action([](TextBox &box) {
        box.setSelText(QStringLiteral("s\r\nt"));
    }) << false << true;
    QTest::newRow("appendText") << nothing
                                << Action([](TextBox &box) { box.appendText(u"\r\nmore"); })
                                << false << true;
    QTest::newRow("font") << nothing << Action([](TextBox &box) {
        box.setFont(QFont(QStringLiteral("Monospace"), 20));
    }) << false << false;
    QTest::newRow("selection by code")
        << nothing << Action([](TextBox &box) { select(box, 1, 4); }) << false << false;
    QTest::newRow("alignment") << nothing << Action([](TextBox &box) { box.setAlignment(2); })
                               << false << false;
    QTest::newRow("document break")
        << nothing << Action([](TextBox &box) { box.setDocumentBreak(LineBreak::Cr); }) << false
        << false;
}

void TextBoxTest::userEditSignal()
{
    QFETCH(Action, prepare);
    QFETCH(Action, act);
    QFETCH(bool, userEdit);
    QFETCH(bool, change);
    Document boxDocument;
    TextBox box(boxDocument);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    load(box, Mixed, LineBreak::Lf);
    box.setSelStart(box.length());
    prepare(box);
    QSignalSpy userEdits(&box, &TextBox::userEdit);
    QSignalSpy changes(&box, &TextBox::change);
    act(box);
    QCOMPARE(userEdits.isEmpty(), !userEdit);
    QCOMPARE(changes.isEmpty(), !change);
}

void TextBoxTest::keyDownForEveryKey()
{
    Document boxDocument;
    TextBox box(boxDocument);
    QSignalSpy keys(&box, &TextBox::keyDown);
    QSignalSpy userEdits(&box, &TextBox::userEdit);
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyPress(&box, Qt::Key_Control);
    QTest::keyRelease(&box, Qt::Key_Control);
    QTest::keyClick(&box, Qt::Key_A);
    QCOMPARE(keys.size(), 3);
    QCOMPARE(userEdits.size(), 1);
}

void TextBoxTest::copyPutsTextOnClipboard()
{
    // The text's own breaks go out, and an escaped byte becomes U+FFFD there.
    Document boxDocument;
    TextBox box(boxDocument);
    load(
        box, QStringLiteral("ab\r\ncd\ne") + Escape + QStringLiteral("f\r") + Emoji, LineBreak::Lf);
    select(box, 1, 12);
    box.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b\r\ncd\ne\uFFFDf\r") + Emoji);
    QCOMPARE(box.selText(), QStringLiteral("b\r\ncd\ne") + Escape + QStringLiteral("f\r") + Emoji);
    // The clipboard reads the text when asked: edits after the copy do not reach it.
    box.setReadOnly(false);
    QTest::keyClick(&box, Qt::Key_X);
    QCOMPARE(box.text(), QStringLiteral("ax"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b\r\ncd\ne\uFFFDf\r") + Emoji);
}

void TextBoxTest::dropOfFilesAndOfText()
{
    Document boxDocument;
    TextBox box(boxDocument);
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    load(box, QStringLiteral("ab"), LineBreak::Lf);
    QSignalSpy files(&box, &TextBox::filesDropped);
    QSignalSpy userEdits(&box, &TextBox::userEdit);
    const QPoint inside = box.viewport()->rect().center();
    // A drop arrives after the drag has entered, as the platform sends them.
    auto drop = [&](const QMimeData &data) {
        QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &enter);
        QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &drop);
    };

    QMimeData fileDrag;
    fileDrag.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/one.txt")),
        QUrl(QStringLiteral("https://example.com/")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/two.txt"))});
    fileDrag.setText(QStringLiteral("/tmp/one.txt"));
    drop(fileDrag);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().first().value<QList<QUrl>>(),
        (QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/one.txt")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/two.txt"))}));
    QCOMPARE(box.text(), QStringLiteral("ab"));
    QCOMPARE(userEdits.size(), 0);

    QMimeData textDrag;
    textDrag.setText(QStringLiteral("x\r\ny"));
    drop(textDrag);
    QCOMPARE(files.size(), 1);
    QVERIFY2(box.text().contains(QStringLiteral("x\ny")), qPrintable(box.text()));
    QCOMPARE(box.length(), 5);
    QCOMPARE(userEdits.size(), 1);
}

void TextBoxTest::longLinesAreCut()
{
    const qsizetype limit = TextBox::LongLineLimit;
    // A surrogate pair that would straddle the cut moves to the next piece whole.
    const QString line = QString(limit - 1, u'a') + Emoji + QString(2 * limit, u'b');
    Document boxDocument;
    TextBox box(boxDocument);
    load(box, line + QStringLiteral("\r\nshort"), LineBreak::Lf);
    QCOMPARE(box.rowCount(), 5);
    QCOMPARE(box.rowLength(0), limit - 1);
    QCOMPARE(box.breakCount(), 1);
    QCOMPARE(box.text(), line + QStringLiteral("\r\nshort"));
    QCOMPARE(box.length(), line.size() + 7);
    select(box, limit - 2, 4);
    QCOMPARE(box.selText(), u'a' + Emoji + u'b');
    QCOMPARE(box.selStart(), limit - 2);
    QCOMPARE(box.selLength(), 4);

    // Backspace at the start of a piece deletes the character before the cut.
    box.setSelStart(limit - 1);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), line.left(limit - 2) + line.mid(limit - 1) + QStringLiteral("\r\nshort"));

    // Home and End go to the ends of the line, not of the row shown.
    box.setText(line + QStringLiteral("\r\nshort"));
    box.setSelStart(5);
    QTest::keyClick(&box, Qt::Key_End);
    QCOMPARE(box.selStart(), line.size());
    QTest::keyClicks(&box, QStringLiteral("z"));
    QCOMPARE(box.text(), line + QStringLiteral("z\r\nshort"));
    QTest::keyClick(&box, Qt::Key_Home);
    QCOMPARE(box.selStart(), 0);

    // A click past the end of a row that a cut follows stays on that row.
    QVERIFY(showOnScreen(box));
    box.setSelStart(limit - 2);
    const QRect lastOfRow = box.cursorRect();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, lastOfRow.center() + QPoint(150, 0));
    QCOMPARE(box.selStart(), limit - 2);
    QCOMPARE(box.cursorRect().y(), lastOfRow.y());

    // Loading in pieces cuts the same way.
    Document piecesDocument;
    TextBox pieces(piecesDocument);
    for (qsizetype at = 0; at < line.size(); at += 4096)
        pieces.appendText(QStringView(line).mid(at, 4096));
    QCOMPARE(pieces.text(), line);
    for (qsizetype row = 0; row < pieces.rowCount(); ++row)
        QVERIFY(pieces.rowLength(row) <= limit);
}

void TextBoxTest::alignment_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("left") << 0;
    QTest::newRow("right") << 1;
    QTest::newRow("centre") << 2;
}

void TextBoxTest::alignment()
{
    QFETCH(int, value);
    Document boxDocument;
    TextBox box(boxDocument);
    QVERIFY(showOnScreen(box));
    box.setText(QStringLiteral("abc"));
    box.setAlignment(value);
    box.setText(QStringLiteral("abc\r\nd")); // kept when the text is replaced
    QCOMPARE(box.alignment(), value);
    box.setAlignment(7);
    QCOMPARE(box.alignment(), value);
    // The caret before the text stands where the alignment puts the line.
    const int width = box.viewport()->width();
    const int x = box.cursorRect().x();
    if (value == 0)
        QVERIFY(x < width / 4);
    else if (value == 1)
        QVERIFY(x > width * 3 / 4);
    else
        QVERIFY(x > width / 4 && x < width * 3 / 4);
}

void TextBoxTest::compositionShownAtCaret()
{
    // The input method's composition stands at the caret, ahead of the text after it, and only its
    // commit goes into the text.
    Document boxDocument;
    TextBox box(boxDocument);
    QVERIFY(showOnScreen(box));
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    const int before = box.cursorRect().x();
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent compose(QStringLiteral("にほん"),
        {{QInputMethodEvent::TextFormat, 0, 3, underline}, {QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(&box, &compose);
    QCOMPARE(box.text(), QStringLiteral("ab"));
    const QRect composing = box.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(composing.x() > before + 20, qPrintable(QString::number(composing.x() - before)));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&box, &commit);
    QCOMPARE(box.text(), QStringLiteral("a日本b"));
    QCOMPARE(box.selStart(), 3);
    QVERIFY(box.cursorRect().x() > before);
}

// The input method opens its candidate list where it was last told the caret is, on the screen:
// every change of that place tells it again.
void TextBoxTest::inputMethodFollowsTheCaret()
{
    QWidget window;
    window.resize(420, 240);
    Document boxDocument;
    TextBox box(boxDocument, &window);
    box.setGeometry(10, 10, 400, 220);
    QString text;
    for (int line = 1; line <= 60; ++line)
        text += QStringLiteral("line %1 %2\r\n").arg(line).arg(QString(line, u'x'));
    box.setText(text);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    QInputMethod *inputMethod = QGuiApplication::inputMethod();
    QPoint told; // the caret's top left on the screen, as the input method last heard it
    connect(inputMethod, &QInputMethod::cursorRectangleChanged, &box, [&] {
        told = QGuiApplication::focusWindow()->mapToGlobal(
            inputMethod->cursorRectangle().toRect().topLeft());
    });
    const auto caretOnScreen = [&box] {
        return box.mapToGlobal(box.cursorRect().translated(box.viewport()->pos()).topLeft());
    };
    const QList<std::pair<const char *, Action>> changes = {
        {"caret moved by a key", [](TextBox &b) { QTest::keyClick(&b, Qt::Key_Down); }},
        {"end of a long line", [](TextBox &b) { QTest::keyClick(&b, Qt::Key_End); }},
        {"scrolled to the end", [](TextBox &b) { b.setSelStart(b.length()); }},
        {"scrolled by the bar", [](TextBox &b) { b.verticalScrollBar()->setValue(20); }},
        {"zoomed",
            [](TextBox &b) {
                QFont bigger = b.font();
                bigger.setPointSizeF(bigger.pointSizeF() * 2);
                b.setFont(bigger);
            }},
        {"wrapped",
            [](TextBox &b) {
                b.setSelStart(b.length() - 3);
                b.setWrap(true);
            }},
        {"window moved", [](TextBox &b) { b.window()->move(b.window()->pos() + QPoint(40, 30)); }},
    };
    for (const auto &[name, change] : changes) {
        const QPoint before = caretOnScreen();
        change(box);
        QTRY_VERIFY2(caretOnScreen() != before, name);
        QTRY_COMPARE(told, caretOnScreen());
    }
}

void TextBoxTest::mouseSelects()
{
    // A click places the caret, Shift extends, a double click takes a word, a third the line.
    Document boxDocument;
    TextBox box(boxDocument);
    QVERIFY(showOnScreen(box));
    box.setText(QStringLiteral("alpha beta gamma\r\nsecond"));
    const QPoint inBeta = pointAt(box, 8);
    const QPoint inSecond = pointAt(box, 21);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, inBeta);
    QCOMPARE(box.selStart(), 8);
    QCOMPARE(box.selLength(), 0);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ShiftModifier, inSecond);
    QCOMPARE(box.selText(), QStringLiteral("ta gamma\r\nsec"));
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, inBeta);
    QCOMPARE(box.selText(), QStringLiteral("beta"));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, inBeta);
    QCOMPARE(box.selText(), QStringLiteral("alpha beta gamma"));
}

void TextBoxTest::doubleClickDragsByWords()
{
    // With the button of a double click held, the selection grows by whole words on either side
    // of the first one; a drag after a single click still goes by characters.
    Document boxDocument;
    TextBox box(boxDocument);
    QVERIFY(showOnScreen(box));
    box.setText(QStringLiteral("alpha beta gamma\r\nsecond"));
    const QPoint inAlpha = pointAt(box, 2);
    const QPoint inBeta = pointAt(box, 8);
    const QPoint inGamma = pointAt(box, 13);
    const QPoint inSecond = pointAt(box, 21);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, box.viewport()->mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, inBeta, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inBeta, Qt::NoButton);
    send(QEvent::MouseButtonPress, inBeta, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, inBeta, Qt::LeftButton);
    QCOMPARE(box.selText(), QStringLiteral("beta"));
    const struct
    {
        QPoint to;
        const char16_t *selected;
    } drags[] = {
        {inGamma, u"beta gamma"},
        {inAlpha, u"alpha beta"},
        {inBeta, u"beta"},
        {inSecond, u"beta gamma\r\nsecond"},
    };
    for (const auto &drag : drags) {
        send(QEvent::MouseMove, drag.to, Qt::LeftButton);
        QCOMPARE(box.selText(), QString::fromUtf16(drag.selected));
    }
    send(QEvent::MouseButtonRelease, inSecond, Qt::NoButton);
    // Away from the double click, so no third click of it.
    send(QEvent::MouseButtonPress, inAlpha, Qt::LeftButton);
    send(QEvent::MouseMove, inGamma, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inGamma, Qt::NoButton);
    QCOMPARE(box.selText(), QStringLiteral("pha beta ga"));
}

void TextBoxTest::screenReaderSeesTheText()
{
    // The text, the caret and the selection, through the interface assistive tools read.
    Document boxDocument;
    TextBox box(boxDocument);
    QVERIFY(showOnScreen(box));
    box.setText(QStringLiteral("日本語\r\nline"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().multiLine);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 9);
    QCOMPARE(text->text(1, 7), QStringLiteral("本語\r\nli"));
    text->setSelection(0, 5, 7);
    QCOMPARE(box.selText(), QStringLiteral("li"));
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 7);
    text->setCursorPosition(2);
    QCOMPARE(text->cursorPosition(), 2);
    QCOMPARE(text->selectionCount(), 0);
    // A point on a character gives that character back.
    const QRect second = text->characterRect(6);
    QCOMPARE(text->offsetAtPoint(second.center() - QPoint(second.width() / 4, 0)), 6);
    // Lines and words are read around the offset, a line with its break.
    QCOMPARE(text->textAtOffset(7, QAccessible::LineBoundary, &start, &end), u"line");
    QCOMPARE(start, 5);
    QCOMPARE(end, 9);
    QCOMPARE(text->textBeforeOffset(7, QAccessible::LineBoundary, &start, &end),
        QStringLiteral("日本語\r\n"));
    QCOMPARE(text->textAtOffset(0, QAccessible::CharBoundary, &start, &end), u"日");
    QCOMPARE(text->textAfterOffset(0, QAccessible::CharBoundary, &start, &end), u"本");
    // Edits by assistive technology are the user's, in the document's break.
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(editable);
    QSignalSpy userEdits(&box, &TextBox::userEdit);
    editable->insertText(9, QStringLiteral("\nmore"));
    QCOMPARE(box.text(), QStringLiteral("日本語\r\nline\r\nmore"));
    editable->replaceText(0, 3, QStringLiteral("x"));
    editable->deleteText(1, 3);
    QCOMPARE(box.text(), QStringLiteral("xline\r\nmore"));
    QCOMPARE(userEdits.size(), 3);
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("x\r\nline\r\nmore"));
    box.setReadOnly(true);
    QVERIFY(accessible->state().readOnly);
    editable->deleteText(0, 1);
    QCOMPARE(box.text(), QStringLiteral("x\r\nline\r\nmore"));
    // A large document's value is the caret's line, not a copy of the whole text.
    box.setText(QString(TextBoxAccessible::WholeValueLimit, u'a') + QStringLiteral("\r\nlast"));
    box.setSelStart(box.length());
    QCOMPARE(accessible->text(QAccessible::Value), u"last");
}

void TextBoxTest::editsInLongRowsMatchAFreshLayout()
{
    // A long row is laid out in pieces, and an edit lays out only its piece again (a replace-all
    // the pieces it touched): the caret must stand where a layout of the whole new text puts it.
    QString line;
    for (int i = 0; i < 150; ++i)
        line += QStringLiteral("日本語 text ") + QString::number(i);
    Document boxDocument;
    TextBox box(boxDocument);
    box.resize(600, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(line);
    QRandomGenerator random(7);
    for (int step = 0; step < 60; ++step) {
        const qsizetype at = random.bounded(int(box.length() + 1));
        box.setSelStart(at);
        if (step % 10 == 9) {
            // A replace-all in place over every piece: wider characters, or narrower again.
            const bool wider = box.text().contains(u"text");
            QVERIFY(DocumentSearch::replaceAll(*box.document(), wider ? u"text" : u"漢字漢字",
                        wider ? QStringLiteral("漢字漢字") : QStringLiteral("text"))
                > 100);
        } else if (step % 3 == 2 && at > 0) {
            QTest::keyClick(&box, Qt::Key_Backspace);
        } else if (step % 2) {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("漢"));
            QApplication::sendEvent(&box, &commit);
        } else {
            QTest::keyClicks(&box, QStringLiteral("xy"));
        }
        Document freshDocument;
        TextBox fresh(freshDocument);
        fresh.setText(box.text());
        fresh.setSelStart(box.selStart());
        // Where the caret stands in the row, whatever either view scrolled to.
        const auto caretX = [](const TextBox &shown) {
            return shown.cursorRect().x() + shown.horizontalScrollBar()->value();
        };
        QVERIFY2(qAbs(caretX(fresh) - caretX(box)) <= 2,
            qPrintable(QStringLiteral("step %1: %2 against %3")
                           .arg(step)
                           .arg(caretX(box))
                           .arg(caretX(fresh))));
    }
}

void TextBoxTest::tabsInLongRowsStopAtTabStops()
{
    // A long row of tab-separated columns: after every tab the caret stands on a tab stop, before
    // and after an edit near the row's start.
    QString row;
    for (int i = 0; i < 40; ++i)
        row += QStringLiteral("abc\t日本語xyz\t");
    Document boxDocument;
    TextBox box(boxDocument);
    box.resize(600, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(row);
    // Eight columns unless set, as the printed page has them: widths of a space.
    const qreal stop = 8 * QFontMetricsF(box.font()).horizontalAdvance(u' ');
    const auto checkTabStops = [&] {
        const QString text = box.text();
        box.setSelStart(0);
        const int start = box.cursorRect().x() + box.horizontalScrollBar()->value();
        for (qsizetype at = text.indexOf(u'\t'); at >= 0; at = text.indexOf(u'\t', at + 1)) {
            box.setSelStart(at + 1);
            const int x = box.cursorRect().x() + box.horizontalScrollBar()->value() - start;
            const qreal offStop = std::fmod(x, stop);
            QVERIFY2(offStop <= 1.5 || offStop >= stop - 1.5,
                qPrintable(QStringLiteral("after the tab at %1: x %2").arg(at).arg(x)));
        }
    };
    checkTabStops();
    box.setSelStart(1);
    QTest::keyClicks(&box, QStringLiteral("wide"));
    checkTabStops();
}

QTEST_MAIN(TextBoxTest)
#include "tst_textbox.moc"
