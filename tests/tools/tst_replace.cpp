// The edit menu's find again, replace and go to line, and its undo, redo, cut and delete, driven
// through the main window.
#include "tools/ToolsFixture.h"
#include "tools/frmFind.h"
#include "tools/frmGoToLine.h"
#include "tools/frmReplace.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

namespace {

void click(ToolsFixture &f, const char *item)
{
    f.main->menuItem(QString::fromLatin1(item))->trigger();
}

bool enabled(ToolsFixture &f, const char *item)
{
    return f.main->menuItem(QString::fromLatin1(item))->isEnabled();
}

QVariant setting(ToolsFixture &f, const char *key)
{
    return QSettings(f.module().folders.userSettingsFile(), QSettings::IniFormat)
        .value(QLatin1StringView(key));
}

frmReplace *openReplace(ToolsFixture &f)
{
    click(f, "mnuReplace");
    return f.main->findChild<frmReplace *>();
}

// F3 or Shift+F3 through the menu; the selection start afterwards, or -1 when a box came.
qsizetype searchAgain(ToolsFixture &f, const char *item)
{
    const qsizetype boxesBefore = f.host.boxes.size();
    click(f, item);
    return f.host.boxes.size() > boxesBefore ? -1 : f.text().selStart();
}

// Runs the go-to-line dialog that item opens (modal), doing with it what act does.
void withGoToLine(ToolsFixture &f, const std::function<void(frmGoToLine *)> &act)
{
    bool acted = false;
    QTimer::singleShot(0, f.main.get(), [&] {
        auto *dialog = f.main->findChild<frmGoToLine *>();
        QVERIFY(dialog);
        act(dialog);
        acted = true;
        if (dialog->isVisible())
            dialog->reject();
    });
    click(f, "mnuGoToLine");
    QVERIFY(acted);
}

} // namespace

class ReplaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findAgain();
    void findAgainWithoutKeyOpensFind();
    void replaceOneByOne();
    void replaceAll();
    void replaceAllNotFound();
    void replaceWithOptions_data();
    void replaceWithOptions();
    void optionsAreRemembered();
    void replaceDialog();
    void goToLine();
    void editItemsFollowTheDocument();
    void keysActOnce_data();
    void keysActOnce();
    void redoKeysActOnce_data();
    void redoKeysActOnce();
};

void ReplaceTest::findAgain()
{
    // The key searched last, by either dialog, forward from the selection's end and backward to
    // its start; kept in the settings file.
    ToolsFixture f("abcabcabc");
    f.main->show();
    click(f, "mnuFind");
    auto *find = f.main->findChild<frmFind *>();
    find->txtFindkey->setText(u"bc"_qs);
    QTest::mouseClick(find->cmdFindNext, Qt::LeftButton);
    QCOMPARE(f.text().selStart(), 1);
    QCOMPARE(setting(f, "find/findWhat").toString(), u"bc"_qs);
    QCOMPARE(searchAgain(f, "mnuFindNext"), 4);
    QCOMPARE(searchAgain(f, "mnuFindNext"), 7);
    QCOMPARE(f.text().selText(), u"bc"_qs);
    QCOMPARE(searchAgain(f, "mnuFindNext"), -1);
    QCOMPARE(f.host.boxes.last().prompt, u"\"bc\"が見つかりませんでした。"_qs);
    QCOMPARE(f.host.boxes.last().title, u"検索"_qs);
    QCOMPARE(f.host.boxes.last().buttons, 64);
    QCOMPARE(f.text().selStart(), 7); // the selection stays
    QCOMPARE(searchAgain(f, "mnuFindPrevious"), 4);
    QCOMPARE(searchAgain(f, "mnuFindPrevious"), 1);
    QCOMPARE(searchAgain(f, "mnuFindPrevious"), -1);
    QCOMPARE(f.text().selStart(), 1);

    // The replace dialog's key becomes the one too; the find dialog still opens empty.
    frmReplace *replace = openReplace(f);
    replace->txtFindkey->setText(u"ca"_qs);
    f.text().setSelStart(0);
    QTest::mouseClick(replace->cmdFindNext, Qt::LeftButton);
    QCOMPARE(f.text().selStart(), 2);
    QCOMPARE(searchAgain(f, "mnuFindNext"), 5);
    replace->close();
    QPointer<frmFind> closed = find;
    find->close();
    QTRY_VERIFY(closed.isNull());
    click(f, "mnuFind");
    QCOMPARE(f.main->findChild<frmFind *>()->txtFindkey->text(), QString());
    QVERIFY(!f.module().blnTextChanged);
}

void ReplaceTest::findAgainWithoutKeyOpensFind()
{
    ToolsFixture f("abc");
    f.main->show();
    for (const char *item : {"mnuFindNext", "mnuFindPrevious"}) {
        click(f, item);
        auto *find = f.main->findChild<frmFind *>();
        QVERIFY(find);
        QVERIFY(find->isVisible());
        QVERIFY(f.host.boxes.isEmpty());
        QPointer<frmFind> closed = find;
        find->close();
        QTRY_VERIFY(closed.isNull());
    }
}

void ReplaceTest::replaceOneByOne()
{
    // 置換 replaces the selection only when it is the key, then selects the next one.
    ToolsFixture f("abXab");
    f.main->show();
    frmReplace *dialog = openReplace(f);
    dialog->txtFindkey->setText(u"ab"_qs);
    dialog->txtReplaceWith->setText(u"置換"_qs);
    f.text().setSelStart(1);
    f.text().setSelLength(1);
    QTest::mouseClick(dialog->cmdReplace, Qt::LeftButton); // "b" is not the key
    QCOMPARE(f.text().text(), u"abXab"_qs);
    QCOMPARE(f.text().selStart(), 3);
    QTest::mouseClick(dialog->cmdReplace, Qt::LeftButton);
    QCOMPARE(f.text().text(), u"abX置換"_qs);
    QCOMPARE(f.host.boxes.size(), 1); // no next one
    f.text().setSelStart(0);
    QTest::mouseClick(dialog->cmdFindNext, Qt::LeftButton);
    QTest::mouseClick(dialog->cmdReplace, Qt::LeftButton);
    QCOMPARE(f.text().text(), u"置換X置換"_qs);
    QVERIFY(f.module().blnTextChanged);
    click(f, "mnuUndo");
    QCOMPARE(f.text().text(), u"abX置換"_qs);
    QCOMPARE(setting(f, "find/findWhat").toString(), u"ab"_qs);
    QCOMPARE(setting(f, "find/replaceWith").toString(), u"置換"_qs);
}

void ReplaceTest::replaceAll()
{
    // All at once, one undo step, with a box that says how many.
    const QByteArray file("\x8c\x9f\x8d\xf5\r\nabc\x8c\x9f\x8d\xf5\r\n\x8c\x9f\x8d\xf5"); // 検索
    ToolsFixture f(file);
    f.main->show();
    const QString before = f.text().text();
    frmReplace *dialog = openReplace(f);
    dialog->txtFindkey->setText(u"検索"_qs);
    dialog->txtReplaceWith->setText(u"x"_qs);
    QTest::mouseClick(dialog->cmdReplaceAll, Qt::LeftButton);
    QCOMPARE(f.text().text(), u"x\r\nabcx\r\nx"_qs);
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, u"3 個の文字列を置換しました。"_qs);
    QCOMPARE(f.host.boxes[0].title, u"置換"_qs);
    QCOMPARE(f.host.boxes[0].buttons, 64);
    QVERIFY(f.module().blnTextChanged);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    click(f, "mnuUndo");
    QCOMPARE(f.text().text(), before);
    QVERIFY(!enabled(f, "mnuUndo"));
    click(f, "mnuRedo");
    QCOMPARE(f.text().text(), u"x\r\nabcx\r\nx"_qs);
}

void ReplaceTest::replaceWithOptions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("box");
    const QString counted = u"%1 個の文字列を置換しました。"_qs;
    QTest::newRow("without case") << u"abc"_qs << u"x"_qs << false << false << false
                                  << u"x x\r\nx xd"_qs << counted.arg(4);
    QTest::newRow("whole words") << u"abc"_qs << u"x"_qs << true << true << false
                                 << u"x ABC\r\nAbc abcd"_qs << counted.arg(1);
    QTest::newRow("groups") << u"(a)(b)c"_qs << u"[$2\\1]"_qs << true << false << true
                            << u"[ba] ABC\r\nAbc [ba]d"_qs << counted.arg(2);
    QTest::newRow("line starts") << u"^\\w"_qs << u"#"_qs << true << false << true
                                 << u"#bc ABC\r\n#bc abcd"_qs << counted.arg(2);
    QTest::newRow("bad pattern") << u"a("_qs << u"x"_qs << true << false << true
                                 << u"abc ABC\r\nAbc abcd"_qs << QString();
}

// すべて置換 with the options: every match, one undo step; a pattern that does not compile says so
// and changes nothing.
void ReplaceTest::replaceWithOptions()
{
    QFETCH(QString, key);
    QFETCH(QString, replacement);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regex);
    QFETCH(QString, after);
    QFETCH(QString, box);
    ToolsFixture f("abc ABC\r\nAbc abcd");
    const QString before = f.text().text();
    frmReplace *dialog = openReplace(f);
    dialog->txtFindkey->setText(key);
    dialog->txtReplaceWith->setText(replacement);
    dialog->findChild<QCheckBox *>(u"chkMatchCase"_qs)->setChecked(matchCase);
    dialog->findChild<QCheckBox *>(u"chkWholeWord"_qs)->setChecked(wholeWord);
    dialog->findChild<QCheckBox *>(u"chkRegex"_qs)->setChecked(regex);
    QTest::mouseClick(dialog->cmdReplaceAll, Qt::LeftButton);
    QCOMPARE(f.text().text(), after);
    QCOMPARE(f.host.boxes.size(), 1);
    if (box.isEmpty()) {
        QVERIFY2(f.host.boxes[0].prompt.startsWith(u"正規表現が正しくありません"_qs),
            qPrintable(f.host.boxes[0].prompt));
        QVERIFY(!f.module().blnTextChanged);
        return;
    }
    QCOMPARE(f.host.boxes[0].prompt, box);
    click(f, "mnuUndo");
    QCOMPARE(f.text().text(), before);
    QVERIFY(!enabled(f, "mnuUndo"));
    click(f, "mnuRedo");
    QCOMPARE(f.text().text(), after);
}

// The options outlive the dialog, and 次を検索 searches with them.
void ReplaceTest::optionsAreRemembered()
{
    ToolsFixture f("xx ABC abc");
    frmReplace *dialog = openReplace(f);
    dialog->txtFindkey->setText(u"abc"_qs);
    dialog->findChild<QCheckBox *>(u"chkMatchCase"_qs)->setChecked(false);
    dialog->findChild<QCheckBox *>(u"chkWrap"_qs)->setChecked(true);
    QTest::mouseClick(dialog->cmdFindNext, Qt::LeftButton);
    QCOMPARE(f.text().selStart(), 3);
    QCOMPARE(setting(f, "find/matchCase").toBool(), false);
    dialog->close();
    QTRY_VERIFY(!f.main->findChild<frmReplace *>());
    QCOMPARE(searchAgain(f, "mnuFindNext"), 7);
    QCOMPARE(searchAgain(f, "mnuFindNext"), 3); // round to the first again
    QVERIFY(f.host.boxes.isEmpty());
    dialog = openReplace(f);
    QVERIFY(!dialog->findChild<QCheckBox *>(u"chkMatchCase"_qs)->isChecked());
    QVERIFY(dialog->findChild<QCheckBox *>(u"chkWrap"_qs)->isChecked());
    QVERIFY(dialog->findChild<QCheckBox *>(u"chkMatchWidth"_qs)->isChecked());
}

void ReplaceTest::replaceAllNotFound()
{
    ToolsFixture f("abc");
    f.main->show();
    frmReplace *dialog = openReplace(f);
    dialog->txtFindkey->setText(u"d"_qs);
    QTest::mouseClick(dialog->cmdReplaceAll, Qt::LeftButton);
    QCOMPARE(f.host.lastBoxPrompt(), u"\"d\"が見つかりませんでした。"_qs);
    QVERIFY(!f.module().blnTextChanged);
    QVERIFY(!enabled(f, "mnuUndo"));
    // No key: nothing is searched for, and no box.
    dialog->txtFindkey->clear();
    QTest::mouseClick(dialog->cmdReplaceAll, Qt::LeftButton);
    QTest::mouseClick(dialog->cmdFindNext, Qt::LeftButton);
    QCOMPARE(f.host.boxes.size(), 1);
}

void ReplaceTest::replaceDialog()
{
    // Opens with the keys kept last; modeless; replacing waits while the document is read-only.
    ToolsFixture f("abc");
    {
        QSettings settings(f.module().folders.userSettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("find/findWhat"), u"前の鍵"_qs);
        settings.setValue(QStringLiteral("find/replaceWith"), u"後"_qs);
    }
    frmReplace *dialog = openReplace(f);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->txtFindkey->text(), u"前の鍵"_qs);
    QCOMPARE(dialog->txtReplaceWith->text(), u"後"_qs);
    QCOMPARE(openReplace(f), dialog); // one window
    f.text().setReadOnly(true);
    QVERIFY(!dialog->cmdReplace->isEnabled());
    QVERIFY(!dialog->cmdReplaceAll->isEnabled());
    QVERIFY(dialog->cmdFindNext->isEnabled());
    f.text().setReadOnly(false);
    QVERIFY(dialog->cmdReplaceAll->isEnabled());
}

void ReplaceTest::goToLine()
{
    // Lines by the breaks; the caret goes to the line's start and into view. A number the text
    // has no line for is refused, and the dialog stays for another.
    QByteArray file;
    for (int line = 1; line <= 201; ++line) // the load takes the final break off
        file += "line " + QByteArray::number(line) + (line % 2 ? "\r\n" : "\n");
    ToolsFixture f(file);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    f.text().setSelStart(file.indexOf("line 3\r"));
    withGoToLine(f, [&](frmGoToLine *dialog) {
        QCOMPARE(dialog->windowTitle(), u"行へ移動"_qs);
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->txtLine->text(), u"3"_qs); // the caret's line
        for (const QString &wrong : {u"0"_qs, u"202"_qs, u"-1"_qs, u"x"_qs, QString()}) {
            dialog->txtLine->setText(wrong);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            QCOMPARE(
                f.host.lastBoxPrompt(), u"行番号は 1 から 201 までの数で指定してください。"_qs);
            QVERIFY(dialog->isVisible());
        }
        dialog->txtLine->setText(u"150"_qs);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(f.text().selStart(), file.indexOf("line 150\n"));
    QCOMPARE(f.text().selLength(), 0);
    const QScrollBar *rows = f.text().verticalScrollBar();
    QVERIFY(rows->value() > 0);
    QVERIFY(rows->value() <= 149 && 149 < rows->value() + rows->pageStep());
    QCOMPARE(f.host.boxes.size(), 5);
    withGoToLine(f, [&](frmGoToLine *dialog) {
        dialog->txtLine->setText(u" 201 "_qs);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    });
    QCOMPARE(f.text().selStart(), file.indexOf("line 201"));
    QVERIFY(!f.module().blnTextChanged);
}

void ReplaceTest::editItemsFollowTheDocument()
{
    ToolsFixture f("abc");
    const auto states = [&f] {
        QString out;
        for (const char *item : {"mnuUndo", "mnuRedo", "mnuCut", "mnuDelete", "mnuReplace",
                 "mnuFindNext", "mnuFindPrevious", "mnuGoToLine"})
            out += enabled(f, item) ? u'1' : u'0';
        return out;
    };
    QCOMPARE(states(), u"00001111"_qs);
    f.text().setSelStart(1);
    f.text().setSelLength(1);
    QCOMPARE(states(), u"00111111"_qs);
    click(f, "mnuDelete");
    QCOMPARE(f.text().text(), u"ac"_qs);
    QCOMPARE(states(), u"10001111"_qs);
    click(f, "mnuUndo");
    QCOMPARE(f.text().text(), u"abc"_qs);
    QCOMPARE(states(), u"01111111"_qs); // undo leaves the selection as it was
    f.text().setReadOnly(true);
    QCOMPARE(states(), u"00000111"_qs);
}

void ReplaceTest::keysActOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("result");

    // "abcd" with "b" typed over by "x" and then "c" selected: each key once.
    QTest::newRow("Del") << int(Qt::Key_Delete) << int(Qt::NoModifier) << u"axd"_qs;
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << u"axd"_qs;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << u"abcd"_qs;
}

void ReplaceTest::keysActOnce()
{
    // The text box and the menu both know these keys; one press does its work once.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, result);
    ToolsFixture f("abcd");
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    TextBox &text = f.text();
    text.setFocus();
    text.setSelStart(1);
    QTest::keyClick(&text, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(&text, u"x"_qs); // one undo step, the next ones its own
    QTest::keyClick(&text, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(text.selText(), u"c"_qs);
    QTest::keyClick(&text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(text.text(), result);
    // Without the selection, Del still takes the character after the caret.
    text.setText(u"ab"_qs);
    QTest::keyClick(&text, Qt::Key_Delete);
    QCOMPARE(text.text(), u"b"_qs);
}

void ReplaceTest::redoKeysActOnce_data()
{
    QTest::addColumn<int>("modifiers"); // with Z or Y
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Y") << int(Qt::ControlModifier) << int(Qt::Key_Y);
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z);
}

void ReplaceTest::redoKeysActOnce()
{
    // Both redo keys, whichever of them the platform gives the box: two steps undone, one redone.
    QFETCH(int, modifiers);
    QFETCH(int, key);
    ToolsFixture f("ab");
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    TextBox &text = f.text();
    text.setFocus();
    text.setSelStart(0);
    QTest::keyClicks(&text, u"x"_qs);
    QTest::keyClick(&text, Qt::Key_End);
    QTest::keyClicks(&text, u"y"_qs);
    QCOMPARE(text.text(), u"xaby"_qs);
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text.text(), u"ab"_qs);
    QTest::keyClick(&text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(text.text(), u"xab"_qs);
}

QTEST_MAIN(ReplaceTest)
#include "tst_replace.moc"
