// The line and character counts of the Edit menu, driven through the main window's menu.
#include "tools/DocumentCounts.h"
#include "tools/TextCounts.h"
#include "tools/ToolsFixture.h"

#include <QAction>

namespace {

// Drives the line and character counts through the main window's menu against a fake host that
// records each message box and answers it. A Command ties a menu item to the label and title its
// box must show, so the same checks run for both counts. Each test builds a fresh ToolsFixture
// from file bytes, queues an answer, triggers the item, then compares the box, the text, the
// changed flag or the files on disk. The answer must be queued before the trigger, because the box
// is answered while the trigger runs. The last test skips the menu and compares the counts taken
// from the document with those of its text.
struct Command
{
    const char *menuItem;
    QString promptLabel;
    QString title;
};

const Command lineCount {"mnuLineCount", u"行数："_qs, u"行数カウント"_qs};
const Command charCount {"mnuCharCount", u"文字数："_qs, u"文字数カウント"_qs};

// Builds the whole expected question, so a test compares wording and number together: for
// lineCount and 2 it is 行数：2, an empty line, then the offer to copy the result.
QString prompt(const Command &command, int count)
{
    return command.promptLabel + QString::number(count)
        + u"\r\n\r\nテキストに結果をコピーしますか？"_qs;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data, so the two names must change together.
class CountsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void counts_data();
    void counts();
    void appendOnOk_data();
    void appendOnOk();
    void flagUntouched_data();
    void flagUntouched();
    void countsSeeEdits();
    void boxCountsMatchText_data();
    void boxCountsMatchText();
};

void CountsTest::counts_data()
{
    QTest::addColumn<QByteArray>("file"); // its final break is no part of the text
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("characters");
    QTest::newRow("empty") << QByteArray() << 1 << 0;
    // Breaks separate lines but are not characters: the text held is ab CR LF cd, hence 2 lines
    // and 4 characters.
    QTest::newRow("ab CR LF cd") << QByteArray("ab\r\ncd\r\n") << 2 << 4;
    // Only one final break is taken off. The other stays and opens an empty third line.
    QTest::newRow("trailing break") << QByteArray("ab\r\ncd\r\n\r\n") << 3 << 4;
    QTest::newRow("LF file") << QByteArray("ab\ncd\nef\n") << 3 << 6;
    QTest::newRow("lone CR") << QByteArray("ab\rcd") << 2 << 4;
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << 4 << 4;
    QTest::newRow("surrogate pairs count two")
        << QByteArray("\xF0\xA0\xAE\xB7\n\xF0\xA0\xAE\xB7\n") << 2 << 4;
    // The window shows a very long line in pieces; the pieces are one line.
    QTest::newRow("long line") << QByteArray(25000, 'x') + "\r\n" + QByteArray(3, 'y') << 2
                               << 25003;
}

void CountsTest::counts()
{
    QFETCH(QByteArray, file);
    QFETCH(int, lines);
    QFETCH(int, characters);
    for (const auto &[command, expected] :
        {std::pair {lineCount, lines}, {charCount, characters}}) {
        // Built anew for each command, so the box list starts empty and the size check below sees
        // this command's box alone.
        ToolsFixture f(file);
        const QString before = f.text().text();
        f.host.boxAnswers = {vbCancel};
        f.main->menuItem(QString::fromLatin1(command.menuItem))->trigger();
        QCOMPARE(f.host.boxes.size(), 1);
        QCOMPARE(f.host.boxes[0].prompt, prompt(command, expected));
        QCOMPARE(f.host.boxes[0].buttons, 1);
        QCOMPARE(f.host.boxes[0].title, command.title);
        // Cancel: the text stays, and nothing was written beside the program.
        QCOMPARE(f.text().text(), before);
        QCOMPARE(f.programFolderFiles(), QStringList());
    }
}

void CountsTest::appendOnOk_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("lines"); // else characters
    QTest::addColumn<QString>("expected");
    // The count is the one before the append: 2 lines, though the result adds more. The appended
    // label also differs from the question's, with a wide space inside 行数.
    QTest::newRow("lines, CR LF") << QByteArray("ab\r\ncd\r\n") << true
                                  << u"ab\r\ncd\r\n行\u3000数：2 行\r\n"_qs;
    QTest::newRow("characters, CR LF")
        << QByteArray("ab\r\ncd\r\n") << false << u"ab\r\ncd\r\n文字数：4 文字\r\n"_qs;
    QTest::newRow("LF stays LF") << QByteArray("ab\ncd\n") << true
                                 << u"ab\ncd\n行\u3000数：2 行\n"_qs;
    // Even an empty text gets a break before the result.
    QTest::newRow("new document") << QByteArray() << false << u"\r\n文字数：0 文字\r\n"_qs;
}

void CountsTest::appendOnOk()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, lines);
    QFETCH(QString, expected);
    ToolsFixture f(file);
    // A cursor still overridden when the question comes is answered with Cancel; nothing is
    // appended then, and the text comparison below fails.
    f.host.answerBox = [](const FakeHost::Box &) {
        // The question waits for the user with the normal cursor.
        return QGuiApplication::overrideCursor() ? vbCancel : vbOK;
    };
    f.main->menuItem(QString::fromLatin1(lines ? "mnuLineCount" : "mnuCharCount"))->trigger();
    QCOMPARE(f.text().text(), expected);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.programFolderFiles(), QStringList());
}

void CountsTest::flagUntouched_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::newRow("modified, OK") << true << int(vbOK);
    QTest::newRow("modified, Cancel") << true << int(vbCancel);
    QTest::newRow("unmodified, OK") << false << int(vbOK);
    QTest::newRow("unmodified, Cancel") << false << int(vbCancel);
}

void CountsTest::flagUntouched()
{
    // Counting is no save: unsaved typing stays unsaved, and the saved file stays as it was. An
    // appended result is new text the user asked for: closing must ask before it is lost.
    QFETCH(bool, modified);
    QFETCH(int, answer);
    for (const Command &command : {lineCount, charCount}) {
        ToolsFixture f("abc\r\n");
        f.module().blnTextChanged = modified;
        f.host.boxAnswers = {answer};
        f.main->menuItem(QString::fromLatin1(command.menuItem))->trigger();
        // Only unmodified with Cancel ends false; OK sets the flag by appending, and a flag
        // already set is never cleared.
        QCOMPARE(f.module().blnTextChanged, modified || answer == vbOK);
        QFile saved(f.path(u"document.txt"_qs));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("abc\r\n"));
    }
}

void CountsTest::countsSeeEdits()
{
    // The text is read once and kept; typing, undo and an appended count each renew it.
    ToolsFixture f("ab");
    f.main->show();
    const auto countLines = [&f] {
        // Cleared first, so that value(0) is the box of this run; if none came, it yields an empty
        // box and the comparison fails.
        f.host.boxes.clear();
        f.host.boxAnswers = {vbCancel};
        f.main->menuItem(u"mnuLineCount"_qs)->trigger();
        return f.host.boxes.value(0).prompt;
    };
    QCOMPARE(countLines(), prompt(lineCount, 1));
    f.text().setFocus();
    f.text().setSelStart(1);
    QTest::keyClick(&f.text(), Qt::Key_Return);
    QCOMPARE(countLines(), prompt(lineCount, 2));
    f.text().undo();
    QCOMPARE(countLines(), prompt(lineCount, 1));

    f.host.boxAnswers = {vbOK};
    f.main->menuItem(u"mnuLineCount"_qs)->trigger();
    // ab, the appended result and the empty line after its closing break make 3.
    QCOMPARE(countLines(), prompt(lineCount, 3));
}

void CountsTest::boxCountsMatchText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("typed"); // typed at the caret, after it is put at typedAt
    QTest::addColumn<int>("typedAt");
    const QByteArray longLine(25000, 'x');
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd\r\n") << QString() << 0;
    QTest::newRow("LF") << QByteArray("ab\ncd\n") << QString() << 0;
    QTest::newRow("CR") << QByteArray("ab\rcd\r") << QString() << 0;
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\r\n") << QString() << 0;
    QTest::newRow("long line alone") << longLine << QString() << 0;
    QTest::newRow("long line among CR LF")
        << QByteArray("a\r\n") + longLine + "\r\nb" << QString() << 0;
    QTest::newRow("Enter in an LF document") << QByteArray("ab\ncd\n") << u"\n"_qs << 1;
    // Offsets count CR LF as two, so 5 lies between c and d.
    QTest::newRow("Enter in a CR LF document") << QByteArray("ab\r\ncd") << u"x\ny"_qs << 5;
    // 10003 is 3 units of a CR LF plus 10000 of the long line, so Enter parts it well inside.
    QTest::newRow("Enter in a long line") << QByteArray("a\r\n") + longLine << u"\n"_qs << 10003;
}

void CountsTest::boxCountsMatchText()
{
    // The counts read from the widget's sizes must be those of its text.
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(int, typedAt);
    ToolsFixture f(file);
    f.main->show();
    f.text().setFocus();
    f.text().setSelStart(typedAt);
    // Each character goes in as a key press, a line feed as Return, so the document's sizes are
    // updated by real edits. Rows with nothing typed check the sizes as loaded.
    for (const QChar ch : typed) {
        if (ch == u'\n')
            QTest::keyClick(&f.text(), Qt::Key_Return);
        else
            QTest::keyClicks(&f.text(), QString(ch));
    }
    // Taken after the typing, from the full text, as the reference for the two counts below.
    const TextCounts expected = TextCounts::of(f.text().text());
    QCOMPARE(lineCountOf(*f.text().document()), expected.lines);
    QCOMPARE(characterCountOf(*f.text().document()), expected.characters);
}

QTEST_MAIN(CountsTest)
#include "tst_counts.moc"
