// The main window: its menu tree, its size, fonts and icon, how dialog windows come and go, and
// the platform's own texts in Japanese.
#include "host/JapaneseTranslations.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"
#include "ui/Twips.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

namespace {

// One expected action. The rows lie flat in the order shownMenu() walks the menus, so a row is
// matched to an action by its index alone, and a new menu item needs its row at the very same
// place.
struct Row
{
    // The object name of the menu that directly holds the item: mnuLeft has mnuAlign here, not
    // mnuView.
    const char *parent; // "" for the menu bar
    const char *name;
    // Compared with the whole text of the action, so the access key in (&N) and the trailing dots
    // count too.
    const char16_t *caption; // u"-" for a separator
    // An empty string stands for an empty key sequence, so an item that gains a shortcut by
    // mistake fails as well.
    const char *shortcut;
};

// The menu as a user sees it, in display order.
const Row expectedMenu[] = {
    {"", "mnuFile", u"ファイル(&F)", ""},
    {"mnuFile", "mnuNew", u"新規作成(&N)", "Ctrl+N"},
    {"mnuFile", "line1", u"-", ""},
    {"mnuFile", "mnuOpen", u"開く(&O)...", "Ctrl+O"},
    {"mnuFile", "mnuSave", u"上書き保存(&S)", "Ctrl+S"},
    {"mnuFile", "mnuSaveAs", u"名前を付けて保存(&A)...", "Ctrl+Shift+S"},
    {"mnuFile", "line2", u"-", ""},
    {"mnuFile", "mnuPrint", u"印刷(&P)", "Ctrl+P"},
    {"mnuFile", "line3", u"-", ""},
    {"mnuFile", "mnuClose", u"閉じる(&X)", "Ctrl+W"},
    {"mnuFile", "line4", u"-", ""},
    {"mnuFile", "mnuRecent", u"最近使ったファイル(&F)", ""},
    {"mnuFile", "linePrint", u"-", ""},
    {"mnuFile", "mnuPrintPreview", u"印刷プレビュー(&V)...", ""},
    {"mnuFile", "mnuPrintDialog", u"印刷 (ダイアログ)(&D)...", ""},
    {"mnuFile", "lineWindow", u"-", ""},
    {"mnuFile", "mnuNewWindow", u"新しいウィンドウ(&W)", "Ctrl+Shift+N"},
    {"mnuFile", "mnuReadOnly", u"読み取り専用(&R)", ""},
    {"", "mnuEdit", u"編集(&E)", ""},
    {"mnuEdit", "mnuSelectAll", u"すべて選択(&A)", "Ctrl+A"},
    {"mnuEdit", "mnuCopy", u"コピー(&C)", "Ctrl+C"},
    {"mnuEdit", "mnuPaste", u"貼り付け(&P)", "Ctrl+V"},
    {"mnuEdit", "linee1", u"-", ""},
    {"mnuEdit", "mnuFind", u"検索(&F)", "Ctrl+F"},
    {"mnuEdit", "linee2", u"-", ""},
    {"mnuEdit", "mnuLineCount", u"行数カウント(&L)...", ""},
    {"mnuEdit", "mnuCharCount", u"文字数カウント(&R)...", ""},
    {"mnuEdit", "mnuWordCount", u"単語数カウント(&W)...", ""},
    {"mnuEdit", "linee3", u"-", ""},
    {"mnuEdit", "mnuUndo", u"元に戻す(&U)", "Ctrl+Z"},
    {"mnuEdit", "mnuRedo", u"やり直し(&Y)", "Ctrl+Y"},
    {"mnuEdit", "mnuCut", u"切り取り(&T)", "Ctrl+X"},
    {"mnuEdit", "mnuDelete", u"削除(&D)", "Del"},
    {"mnuEdit", "mnuFindNext", u"次を検索(&N)", "F3"},
    {"mnuEdit", "mnuFindPrevious", u"前を検索(&V)", "Shift+F3"},
    {"mnuEdit", "mnuReplace", u"置換(&E)...", "Ctrl+R"},
    {"mnuEdit", "mnuGoToLine", u"行へ移動(&G)...", "Ctrl+G"},
    {"", "mnuView", u"表示(&V)", ""},
    {"mnuView", "mnuFormTrans", u"ウィンドウの半透明化(&T)", ""},
    {"mnuView", "mnuAlign", u"文字位置(&A)", ""},
    {"mnuAlign", "mnuLeft", u"左揃え(&L)", ""},
    {"mnuAlign", "mnuCenter", u"中央揃え(&C)", ""},
    {"mnuAlign", "mnuRight", u"右揃え(&R)", ""},
    {"mnuView", "linev1", u"-", ""},
    {"mnuView", "mnuFont", u"フォント(&F)...", ""},
    {"mnuView", "mnuZoomIn", u"拡大(&I)", "Ctrl++"},
    {"mnuView", "mnuZoomOut", u"縮小(&O)", "Ctrl+-"},
    {"mnuView", "mnuZoomReset", u"元のサイズ(&Z)", "Ctrl+0"},
    {"mnuView", "mnuWrap", u"右端で折り返す(&W)", ""},
    {"mnuView", "lineViewStatus", u"-", ""},
    {"mnuView", "mnuStatusBar", u"ステータスバー(&S)", ""},
    {"mnuView", "lineViewMarks", u"-", ""},
    {"mnuView", "mnuLineNumbers", u"行番号(&N)", ""},
    {"mnuView", "mnuCurrentLine", u"現在行の強調(&H)", ""},
    {"mnuView", "mnuShowMarks", u"編集記号を表示(&M)", ""},
    {"mnuView", "mnuTabWidth", u"タブ幅(&B)", ""},
    {"mnuTabWidth", "mnuTabWidth2", u"2(&2)", ""},
    {"mnuTabWidth", "mnuTabWidth4", u"4(&4)", ""},
    {"mnuTabWidth", "mnuTabWidth8", u"8(&8)", ""},
    {"", "mnuSpecial", u"スペシャル(&S)", ""},
    {"mnuSpecial", "mnuHTTP", u"HTTPアクセス(&H)...", "Ctrl+H"},
    {"mnuSpecial", "mnuSendmail", u"メール送信(&M)...", "Ctrl+M"},
    {"mnuSpecial", "lines1", u"-", ""},
    {"mnuSpecial", "mnuNetSend", u"簡易メッセージ(&S)...", ""},
    {"mnuSpecial", "mnuCalc", u"電卓(&D)", ""},
    {"mnuSpecial", "mnuNote", u"メモ帳(&N)", ""},
    {"", "mnuEncoding", u"文字コード(&C)", ""},
    {"mnuEncoding", "mnuReopen", u"開き直す(&R)", ""},
    {"mnuReopen", "mnuReopenCp932", u"Shift_JIS (CP932)(&S)", ""},
    {"mnuReopen", "mnuReopenUtf8", u"UTF-8(&U)", ""},
    {"mnuReopen", "mnuReopenUtf8Bom", u"UTF-8 (BOM)(&M)", ""},
    {"mnuReopen", "mnuReopenUtf16LE", u"UTF-16 LE(&L)", ""},
    {"mnuReopen", "mnuReopenUtf16BE", u"UTF-16 BE(&B)", ""},
    {"mnuReopen", "mnuReopenEucJp", u"EUC-JP(&E)", ""},
    {"mnuReopen", "mnuReopenIso2022Jp", u"ISO-2022-JP(&J)", ""},
    {"mnuEncoding", "mnuSaveEncoding", u"保存する文字コード(&S)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingCp932", u"Shift_JIS (CP932)(&S)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingUtf8", u"UTF-8(&U)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingUtf8Bom", u"UTF-8 (BOM)(&M)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingUtf16LE", u"UTF-16 LE(&L)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingUtf16BE", u"UTF-16 BE(&B)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingEucJp", u"EUC-JP(&E)", ""},
    {"mnuSaveEncoding", "mnuSaveEncodingIso2022Jp", u"ISO-2022-JP(&J)", ""},
    {"mnuEncoding", "lineEncoding", u"-", ""},
    {"mnuEncoding", "mnuLineBreak", u"改行コードを変換(&L)", ""},
    {"mnuLineBreak", "mnuLineBreakCrLf", u"CR LF(&C)", ""},
    {"mnuLineBreak", "mnuLineBreakLf", u"LF(&L)", ""},
    {"mnuLineBreak", "mnuLineBreakCr", u"CR(&R)", ""},
    {"", "mnuConvert", u"変換(&O)", ""},
    {"mnuConvert", "mnuToHalfWidth", u"全角英数字→半角(&H)", ""},
    {"mnuConvert", "mnuToFullWidth", u"半角英数字→全角(&Z)", ""},
    {"mnuConvert", "mnuWidthSymbols", u"スペースと￥＼～も変換(&W)", ""},
    {"mnuConvert", "lineConvert1", u"-", ""},
    {"mnuConvert", "mnuKanaToFull", u"半角カナ→全角(&K)", ""},
    {"mnuConvert", "mnuKanaToHalf", u"全角カナ→半角(&N)", ""},
    {"mnuConvert", "mnuToKatakana", u"ひらがな→カタカナ(&A)", ""},
    {"mnuConvert", "mnuToHiragana", u"カタカナ→ひらがな(&I)", ""},
    {"mnuConvert", "lineConvert2", u"-", ""},
    {"mnuConvert", "mnuToLower", u"大文字→小文字(&L)", ""},
    {"mnuConvert", "mnuToUpper", u"小文字→大文字(&U)", ""},
    {"mnuConvert", "lineConvert3", u"-", ""},
    {"mnuConvert", "mnuSortLines", u"行を並べ替え(&S)", ""},
    {"mnuConvert", "mnuSortLinesDescending", u"行を並べ替え (降順)(&B)", ""},
    {"mnuConvert", "mnuRemoveDuplicateLines", u"重複行を削除(&D)", ""},
    {"mnuConvert", "mnuTrimTrailing", u"行末の空白を削除(&T)", ""},
    {"mnuConvert", "lineConvert4", u"-", ""},
    {"mnuConvert", "mnuInsertDateTime", u"日付と時刻を挿入(&E)", ""},
    {"mnuConvert", "mnuInsertIsoDateTime", u"日付と時刻を挿入 (ISO 8601)(&F)", ""},
    {"", "mnuHelp", u"ヘルプ(&H)", ""},
    {"mnuHelp", "mnuVersion", u"バージョン情報(&V)...", ""},
};

// Every action of the window's menus in display order, with the name of the menu it is in.
void collect(QMenu *menu, QList<QPair<QString, QAction *>> &out)
{
    // Depth first: a submenu's own action comes before the items inside it, as mnuAlign comes
    // before mnuLeft, mnuCenter and mnuRight. A submenu with no actions adds nothing beyond its
    // own entry.
    for (QAction *action : menu->actions()) {
        out << qMakePair(menu->objectName(), action);
        if (action->menu())
            collect(action->menu(), out);
    }
}

// Flattens the whole menu tree into pairs of menu name and action. The top level is walked here
// and collect() goes down from each entry; the actions stay owned by the window, so the list must
// not outlive it.
QList<QPair<QString, QAction *>> shownMenu(Main &main)
{
    QList<QPair<QString, QAction *>> out;
    for (QAction *action : main.menuBar()->actions()) {
        // A null QString equals an empty one under ==, so this matches the "" parent in the table.
        out << qMakePair(QString(), action);
        if (action->menu())
            collect(action->menu(), out);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once before
// the others. The tests that need a window each build their own MainFixture, so no window state
// passes from one to the next.
class MenuTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void menuTree();
    void windowLayout();
    void startUpShowsTheModule();
    void dialogWindowsComeAndGo();
    void reopenedDialogLoadsAgain();
    void platformTextsAreJapanese();
    void documentsNameEveryItem();
};

void MenuTest::initTestCase()
{
    // The translations go onto the application object, which must exist by now; QTEST_MAIN creates
    // it. If this check fails, Qt Test runs none of the test functions.
    QVERIFY(installJapaneseTranslations(*QCoreApplication::instance()));
}

// Walks the live menu and the table side by side, then checks which alignment is ticked at the
// start.
void MenuTest::menuTree()
{
    MainFixture f;
    const QList<QPair<QString, QAction *>> shown = shownMenu(*f.main);
    // QCOMPARE leaves the function on a mismatch, so this check also keeps the index in the loop
    // below within expectedMenu.
    QCOMPARE(shown.size(), qsizetype(std::size(expectedMenu)));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Row &row = expectedMenu[i];
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf16(row.caption);
        QAction *action = shown[i].second;
        QCOMPARE(action->objectName(), name);
        QCOMPARE(shown[i].first, QString::fromLatin1(row.parent));
        // Compares pointers: the lookup by name must lead to this very action, not to another one
        // that bears the same name.
        QCOMPARE(f.main->menuItem(name), action);
        // Separators have neither caption nor shortcut to compare; they need only their name,
        // their place and the separator flag.
        if (caption == u"-") {
            QVERIFY2(action->isSeparator(), row.name);
            continue;
        }
        QVERIFY2(!action->isSeparator(), row.name);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        // The menu and the action that opens it share one name. The parent column relies on this,
        // since collect() reports the name of the menu, not of the action.
        if (action->menu())
            QCOMPARE(action->menu()->objectName(), name);
    }
    QVERIFY(f.main->menuItem(QStringLiteral("mnuLeft"))->isChecked());
    QVERIFY(!f.main->menuItem(QStringLiteral("mnuCenter"))->isChecked());
    QVERIFY(!f.main->menuItem(QStringLiteral("mnuRight"))->isChecked());
}

// The start-up itself is the module's (tests/core/tst_startup.cpp); the window shows its caption
// and starts left-aligned.
void MenuTest::startUpShowsTheModule()
{
    MainFixture f;
    QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    QCOMPARE(f.main->txtTextArea->text(), QString());
    QVERIFY(f.main->menuItem(QStringLiteral("mnuLeft"))->isChecked());
}

// Checks sizes first as the window opens, then after a resize, then that minimizing and restoring
// brings up no message box.
void MenuTest::windowLayout()
{
    MainFixture f;
    f.main->show();
    // The layout is settled only once the window is on screen, so the geometry is read after this
    // wait.
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    // The text fills the client area below the menu bar, which is 6975 × 5430 twips.
    const QRect text = f.main->txtTextArea->geometry();
    QCOMPARE(text.width(), twipsToPixels(6975));
    QCOMPARE(text.height(), twipsToPixels(5430));
    // QRect::bottom() is the last row inside the rectangle, so the row below the menu bar is one
    // further.
    QCOMPARE(text.top(), f.main->menuBar()->geometry().bottom() + 1);

    f.main->resize(800, 600);
    // The new size may arrive through the event loop, so this check is retried until it holds or
    // times out.
    QTRY_COMPARE(f.main->txtTextArea->width(), 800);
    // The rows of a window 600 high run from 0 to 599: the text reaches the lower edge, and the
    // menu bar takes its height from the text.
    QCOMPARE(f.main->txtTextArea->geometry().bottom(), 599);

    f.main->showMinimized();
    f.main->showNormal();
    QVERIFY(f.host.boxes.isEmpty());

    QVERIFY(!f.main->windowIcon().isNull());
    const QFont textFont = f.main->txtTextArea->font();
    // The text has a font size of its own, apart from the 9 points of the window.
    QCOMPARE(textFont.pointSizeF(), 9.75);
    QCOMPARE(f.main->font().pointSizeF(), 9.0);
    // A Japanese face: every kana and kanji of the menu has a glyph in it.
    QVERIFY(QFontMetrics(textFont).inFontUcs4(U'揃'));
    // One kanji and one katakana stand as samples for the rest.
    QVERIFY(QFontMetrics(textFont).inFontUcs4(U'ゴ'));
}

void MenuTest::dialogWindowsComeAndGo()
{
    MainFixture f;
    f.main->show();
    // Each round starts with no dialog under the main window and must end that way, because the
    // counts below take in every QDialog child, whichever item opened it.
    for (const char *item : {"mnuFind", "mnuHTTP", "mnuSendmail", "mnuNetSend"}) {
        QAction *action = f.main->menuItem(QString::fromLatin1(item));
        action->trigger();
        const QList<QDialog *> first = f.main->findChildren<QDialog *>();
        QCOMPARE(first.size(), 1);
        // QPointer turns null when the dialog is destroyed, which tells a real unloading from mere
        // hiding.
        QPointer<QDialog> dialog = first.first();
        QVERIFY(dialog->isVisible());

        // Opening it again shows the very same window.
        action->trigger();
        // The lists hold pointers, so equality means the same object and no second one.
        QCOMPARE(f.main->findChildren<QDialog *>(), first);

        // Its own close unloads it; the next opening makes a new one.
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        action->trigger();
        const QList<QDialog *> second = f.main->findChildren<QDialog *>();
        QCOMPARE(second.size(), 1);
        QVERIFY(second.first()->isVisible());
        second.first()->close();
        // Without this wait a dialog still to be deleted could be counted in the next item's
        // round.
        QTRY_VERIFY(f.main->findChildren<QDialog *>().isEmpty());
    }
}

// Takes three different server names through two openings, so that each value seen can have come
// from one source only.
void MenuTest::reopenedDialogLoadsAgain()
{
    // The mail dialog's Load fills the server box from the setting, its Unload stores the box.
    MainFixture f;
    f.main->show();
    // Must be set before the trigger, since the box is filled while the dialog loads.
    f.module().strSmtpServer = QStringLiteral("first.example.jp");
    QAction *mail = f.main->menuItem(QStringLiteral("mnuSendmail"));
    mail->trigger();
    QPointer<QLineEdit> server = f.main->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"));
    QVERIFY(server);
    QCOMPARE(server->text(), QStringLiteral("first.example.jp"));
    server->setText(QStringLiteral("second.example.jp"));
    server->window()->close();
    // The box goes with its dialog, so a null pointer here shows that the dialog has been
    // destroyed, and the setting can be read.
    QTRY_VERIFY(server.isNull());
    QCOMPARE(f.module().strSmtpServer, QStringLiteral("second.example.jp"));

    // Differs from the name the first closing stored: a box that kept its old text would show
    // second.example.jp and fail below.
    f.module().strSmtpServer = QStringLiteral("third.example.jp");
    mail->trigger();
    server = f.main->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"));
    QVERIFY(server);
    QCOMPARE(server->text(), QStringLiteral("third.example.jp"));
    server->window()->close();
}

void MenuTest::platformTextsAreJapanese()
{
    // The file dialog Qt draws itself: its buttons and labels.
    QFileDialog dialog(nullptr, QStringLiteral("開く"));
    // Only the dialog drawn by Qt has labels and buttons as child widgets; a native one would
    // leave nothing for findChildren() to read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        texts << button->text();
    // Joined into one string so that a failure prints every text found. The checks look for a part
    // of it, which leaves room for access keys and punctuation around the words.
    const QString joined = texts.join(u'|');
    QVERIFY2(joined.contains(QStringLiteral("ファイル名")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("キャンセル")), qPrintable(joined));

    // The text's context menu.
    Document boxDocument;
    // The document is declared before the box, so it is destroyed after it.
    TextBox box(boxDocument);
    box.setText(QStringLiteral("abc"));
    box.selectAll();
    // The caller owns the menu this returns; the unique_ptr deletes it, and does so before the box
    // goes.
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            items << action->text();
    }
    const QString menuTexts = items.join(u'|');
    for (const QString &expected :
        {QStringLiteral("元に戻す"), QStringLiteral("切り取り"), QStringLiteral("コピー"),
            QStringLiteral("貼り付け"), QStringLiteral("すべてを選択")}) {
        QVERIFY2(menuTexts.contains(expected), qPrintable(menuTexts));
    }
}

// The README's key table and both manual pages name every item the menu shows, so that a new
// command cannot be left out of them.
void MenuTest::documentsNameEveryItem()
{
    MainFixture f;
    const auto read = [](const char *path) {
        QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/") + QLatin1StringView(path));
        // A file that cannot be opened reads as empty, so the test then fails with every item
        // listed as missing from it.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString readme = read("README.md");
    const qsizetype table = readme.indexOf(u"## Menus and keys");
    // Cuts the README down to the one section, up to the next heading of the same level, so that a
    // mention elsewhere does not count. A deeper heading with three # signs does not end it.
    const QString keys = readme.mid(table, readme.indexOf(u"\n## ", table + 1) - table);
    const QList<QPair<const char *, QString>> documents = {
        {"README.md (Menus and keys)", keys},
        {"man/velmora.1.in", read("man/velmora.1.in")},
        {"man/ja/velmora.1.in", read("man/ja/velmora.1.in")},
    };
    // Strips what the documents leave out: an access key in brackets, a lone & and the dots at the
    // end. 開く(&O)... becomes 開く, while 印刷 (ダイアログ)(&D)... keeps its first brackets.
    static const QRegularExpression accessKey(QStringLiteral(R"(\(&.\)|&|\.\.\.$)"));
    // Gathered over all items and documents, so one run names every gap instead of stopping at the
    // first.
    QStringList missing;
    for (const auto &[parent, action] : shownMenu(*f.main)) {
        // text() returns a copy, so the menu itself keeps its caption.
        const QString caption = action->text().remove(accessKey).trimmed();
        // The digit test also passes over the tab widths, since 2(&2) comes down to 2. The check
        // for an empty caption has to come before front(), which needs at least one character.
        if (action->isSeparator() || caption.isEmpty() || caption.front().isDigit())
            continue; // the recent files are numbered entries, not items of their own
        for (const auto &[name, text] : documents) {
            if (!text.contains(caption))
                missing << QStringLiteral("%1 in %2").arg(caption, QLatin1StringView(name));
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
}

// Supplies main() with the application object. The moc output is included after it because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MenuTest)
#include "tst_menu.moc"
