#include "main/Main.h"

#include "core/MemoryBudget.h"
#include "core/UserSettings.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "host/FileSystem.h"
#include "main/Backup.h"
#include "main/DocumentStatus.h"
#include "net/frmHTTP.h"
#include "net/frmNetSend.h"
#include "net/frmSendmail.h"
#include "tools/FindKeys.h"
#include "tools/frmFind.h"
#include "tools/frmReplace.h"
#include "ui/Appearance.h"
#include "ui/BlockedClose.h"
#include "ui/TextBox.h"
#include "ui/Twips.h"
#include "ui/ViewZoom.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

// The whole menu at a glance, in display order. Level 1 items are the menu bar, level 2 items open
// under the level 1 item above them, level 3 under the level 2 submenu above them.
struct Main::MenuRow
{
    int level;
    const char *name;
    const char16_t *caption; // u"-" for a separator
    QKeySequence shortcut;
    void (Main::*handler)();
};

void Main::createMenu()
{
    static const MenuRow rows[] = {
        {1, "mnuFile", u"ファイル(&F)", {}, nullptr},
        {2, "mnuNew", u"新規作成(&N)", QKeySequence(Qt::CTRL | Qt::Key_N), &Main::mnuNew_Click},
        {2, "line1", u"-", {}, nullptr},
        {2, "mnuOpen", u"開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O), &Main::mnuOpen_Click},
        {2, "mnuSave", u"上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S), &Main::mnuSave_Click},
        {2, "mnuSaveAs", u"名前を付けて保存(&A)...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
            &Main::mnuSaveAs_Click},
        {2, "line2", u"-", {}, nullptr},
        {2, "mnuPrint", u"印刷(&P)", QKeySequence(Qt::CTRL | Qt::Key_P), &Main::mnuPrint_Click},
        {2, "line3", u"-", {}, nullptr},
        {2, "mnuClose", u"閉じる(&X)", QKeySequence(Qt::CTRL | Qt::Key_W), &Main::mnuClose_Click},
        {2, "line4", u"-", {}, nullptr},
        {2, "mnuRecent", u"最近使ったファイル(&F)", {}, nullptr},
        {2, "linePrint", u"-", {}, nullptr},
        {2, "mnuPrintPreview", u"印刷プレビュー(&V)...", {}, &Main::mnuPrintPreview_Click},
        {2, "mnuPrintDialog", u"印刷 (ダイアログ)(&D)...", {}, &Main::mnuPrintDialog_Click},
        {2, "lineWindow", u"-", {}, nullptr},
        {2, "mnuNewWindow", u"新しいウィンドウ(&W)", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
            &Main::mnuNewWindow_Click},
        {2, "mnuReadOnly", u"読み取り専用(&R)", {}, &Main::mnuReadOnly_Click},
        {1, "mnuEdit", u"編集(&E)", {}, nullptr},
        {2, "mnuSelectAll", u"すべて選択(&A)", QKeySequence(Qt::CTRL | Qt::Key_A),
            &Main::mnuSelectAll_Click},
        {2, "mnuCopy", u"コピー(&C)", QKeySequence(Qt::CTRL | Qt::Key_C), &Main::mnuCopy_Click},
        {2, "mnuPaste", u"貼り付け(&P)", QKeySequence(Qt::CTRL | Qt::Key_V), &Main::mnuPaste_Click},
        {2, "linee1", u"-", {}, nullptr},
        {2, "mnuFind", u"検索(&F)", QKeySequence(Qt::CTRL | Qt::Key_F), &Main::mnuFind_Click},
        {2, "linee2", u"-", {}, nullptr},
        {2, "mnuLineCount", u"行数カウント(&L)...", {}, &Main::mnuLineCount_Click},
        {2, "mnuCharCount", u"文字数カウント(&R)...", {}, &Main::mnuCharCount_Click},
        {2, "mnuWordCount", u"単語数カウント(&W)...", {}, &Main::mnuWordCount_Click},
        {2, "linee3", u"-", {}, nullptr},
        {2, "mnuUndo", u"元に戻す(&U)", QKeySequence(Qt::CTRL | Qt::Key_Z), &Main::mnuUndo_Click},
        {2, "mnuRedo", u"やり直し(&Y)", QKeySequence(Qt::CTRL | Qt::Key_Y), &Main::mnuRedo_Click},
        {2, "mnuCut", u"切り取り(&T)", QKeySequence(Qt::CTRL | Qt::Key_X), &Main::mnuCut_Click},
        {2, "mnuDelete", u"削除(&D)", QKeySequence(Qt::Key_Delete), &Main::mnuDelete_Click},
        {2, "mnuFindNext", u"次を検索(&N)", QKeySequence(Qt::Key_F3), &Main::mnuFindNext_Click},
        {2, "mnuFindPrevious", u"前を検索(&V)", QKeySequence(Qt::SHIFT | Qt::Key_F3),
            &Main::mnuFindPrevious_Click},
        {2, "mnuReplace", u"置換(&E)...", QKeySequence(Qt::CTRL | Qt::Key_R),
            &Main::mnuReplace_Click},
        {2, "mnuGoToLine", u"行へ移動(&G)...", QKeySequence(Qt::CTRL | Qt::Key_G),
            &Main::mnuGoToLine_Click},
        {1, "mnuView", u"表示(&V)", {}, nullptr},
        {2, "mnuFormTrans", u"ウィンドウの半透明化(&T)", {}, &Main::mnuFormTrans_Click},
        {2, "mnuAlign", u"文字位置(&A)", {}, nullptr},
        {3, "mnuLeft", u"左揃え(&L)", {}, &Main::mnuLeft_Click},
        {3, "mnuCenter", u"中央揃え(&C)", {}, &Main::mnuCenter_Click},
        {3, "mnuRight", u"右揃え(&R)", {}, &Main::mnuRight_Click},
        {2, "linev1", u"-", {}, nullptr},
        {2, "mnuFont", u"フォント(&F)...", {}, &Main::mnuFont_Click},
        {2, "mnuZoomIn", u"拡大(&I)", QKeySequence(Qt::CTRL | Qt::Key_Plus),
            &Main::mnuZoomIn_Click},
        {2, "mnuZoomOut", u"縮小(&O)", QKeySequence(Qt::CTRL | Qt::Key_Minus),
            &Main::mnuZoomOut_Click},
        {2, "mnuZoomReset", u"元のサイズ(&Z)", QKeySequence(Qt::CTRL | Qt::Key_0),
            &Main::mnuZoomReset_Click},
        {2, "mnuWrap", u"右端で折り返す(&W)", {}, &Main::mnuWrap_Click},
        {2, "lineViewStatus", u"-", {}, nullptr},
        {2, "mnuStatusBar", u"ステータスバー(&S)", {}, &Main::mnuStatusBar_Click},
        {2, "lineViewMarks", u"-", {}, nullptr},
        {2, "mnuLineNumbers", u"行番号(&N)", {}, &Main::mnuLineNumbers_Click},
        {2, "mnuCurrentLine", u"現在行の強調(&H)", {}, &Main::mnuCurrentLine_Click},
        {2, "mnuShowMarks", u"編集記号を表示(&M)", {}, &Main::mnuShowMarks_Click},
        {2, "mnuTabWidth", u"タブ幅(&B)", {}, nullptr},
        {3, "mnuTabWidth2", u"2(&2)", {}, &Main::mnuTabWidth2_Click},
        {3, "mnuTabWidth4", u"4(&4)", {}, &Main::mnuTabWidth4_Click},
        {3, "mnuTabWidth8", u"8(&8)", {}, &Main::mnuTabWidth8_Click},
        {1, "mnuSpecial", u"スペシャル(&S)", {}, nullptr},
        {2, "mnuHTTP", u"HTTPアクセス(&H)...", QKeySequence(Qt::CTRL | Qt::Key_H),
            &Main::mnuHTTP_Click},
        {2, "mnuSendmail", u"メール送信(&M)...", QKeySequence(Qt::CTRL | Qt::Key_M),
            &Main::mnuSendmail_Click},
        {2, "lines1", u"-", {}, nullptr},
        {2, "mnuNetSend", u"簡易メッセージ(&S)...", {}, &Main::mnuNetSend_Click},
        {2, "mnuCalc", u"電卓(&D)", {}, &Main::mnuCalc_Click},
        {2, "mnuNote", u"メモ帳(&N)", {}, &Main::mnuNote_Click},
        {1, "mnuEncoding", u"文字コード(&C)", {}, nullptr},
        {2, "mnuReopen", u"開き直す(&R)", {}, nullptr},
        {2, "mnuSaveEncoding", u"保存する文字コード(&S)", {}, nullptr},
        {2, "lineEncoding", u"-", {}, nullptr},
        {2, "mnuLineBreak", u"改行コードを変換(&L)", {}, nullptr},
        {1, "mnuConvert", u"変換(&O)", {}, nullptr},
        {2, "mnuToHalfWidth", u"全角英数字→半角(&H)", {}, &Main::mnuToHalfWidth_Click},
        {2, "mnuToFullWidth", u"半角英数字→全角(&Z)", {}, &Main::mnuToFullWidth_Click},
        {2, "mnuWidthSymbols", u"スペースと￥＼～も変換(&W)", {}, &Main::mnuWidthSymbols_Click},
        {2, "lineConvert1", u"-", {}, nullptr},
        {2, "mnuKanaToFull", u"半角カナ→全角(&K)", {}, &Main::mnuKanaToFull_Click},
        {2, "mnuKanaToHalf", u"全角カナ→半角(&N)", {}, &Main::mnuKanaToHalf_Click},
        {2, "mnuToKatakana", u"ひらがな→カタカナ(&A)", {}, &Main::mnuToKatakana_Click},
        {2, "mnuToHiragana", u"カタカナ→ひらがな(&I)", {}, &Main::mnuToHiragana_Click},
        {2, "lineConvert2", u"-", {}, nullptr},
        {2, "mnuToLower", u"大文字→小文字(&L)", {}, &Main::mnuToLower_Click},
        {2, "mnuToUpper", u"小文字→大文字(&U)", {}, &Main::mnuToUpper_Click},
        {2, "lineConvert3", u"-", {}, nullptr},
        {2, "mnuSortLines", u"行を並べ替え(&S)", {}, &Main::mnuSortLines_Click},
        {2, "mnuSortLinesDescending", u"行を並べ替え (降順)(&B)", {},
            &Main::mnuSortLinesDescending_Click},
        {2, "mnuRemoveDuplicateLines", u"重複行を削除(&D)", {},
            &Main::mnuRemoveDuplicateLines_Click},
        {2, "mnuTrimTrailing", u"行末の空白を削除(&T)", {}, &Main::mnuTrimTrailing_Click},
        {2, "lineConvert4", u"-", {}, nullptr},
        {2, "mnuInsertDateTime", u"日付と時刻を挿入(&E)", {}, &Main::mnuInsertDateTime_Click},
        {2, "mnuInsertIsoDateTime", u"日付と時刻を挿入 (ISO 8601)(&F)", {},
            &Main::mnuInsertIsoDateTime_Click},
        {1, "mnuHelp", u"ヘルプ(&H)", {}, nullptr},
        {2, "mnuVersion", u"バージョン情報(&V)...", {}, &Main::mnuVersion_Click},
    };

    QMenu *parents[4] = {};
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const MenuRow &row = rows[i];
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf16(row.caption);
        const bool isSubmenu = !row.handler && caption != u"-";
        QAction *action = nullptr;
        if (isSubmenu) {
            QMenu *menu = row.level == 1 ? menuBar()->addMenu(caption)
                                         : parents[row.level - 1]->addMenu(caption);
            menu->setObjectName(name);
            parents[row.level] = menu;
            action = menu->menuAction();
        } else if (caption == u"-") {
            action = parents[row.level - 1]->addSeparator();
        } else {
            action = parents[row.level - 1]->addAction(caption);
            action->setShortcut(row.shortcut);
            connect(action, &QAction::triggered, this, [this, action, handler = row.handler] {
                // A check mark is its handler's to set (it may refuse to change it): undo the
                // toggle Qt makes on a click before the handler runs.
                if (action->isCheckable())
                    action->setChecked(!action->isChecked());
                (this->*handler)();
                if (m_status)
                    m_status->refresh();
            });
        }
        action->setObjectName(name);
        m_menuItems.insert(name, action);
    }
    for (const char *name : {"mnuFormTrans", "mnuLeft", "mnuCenter", "mnuRight", "mnuStatusBar",
             "mnuWrap", "mnuReadOnly", "mnuWidthSymbols", "mnuLineNumbers", "mnuCurrentLine",
             "mnuShowMarks", "mnuTabWidth2", "mnuTabWidth4", "mnuTabWidth8"})
        menuItem(QString::fromLatin1(name))->setCheckable(true);
    createEncodingMenu();
    // One window, one document: closing the window is quitting, and both keys do it.
    menuItem(QStringLiteral("mnuClose"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    menuItem(QStringLiteral("mnuRedo"))
        ->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // Keyboards give "+" as Shift with "=" (US) or with ";" (Japanese); both reach the item.
    menuItem(QStringLiteral("mnuZoomIn"))
        ->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Semicolon)});
}

Main::Main(HostServices &host, const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_module(host, programFolder)
{
    setObjectName(QStringLiteral("Main"));
    setWindowIcon(velmoraIcon());
    setFont(japaneseFont(9));

    txtTextArea = new TextBox(*m_module.document, this);
    txtTextArea->setObjectName(QStringLiteral("txtTextArea"));
    txtTextArea->setFont(japaneseFont(TextPointSize));
    setCentralWidget(txtTextArea);
    m_zoom = new ViewZoom(txtTextArea);
    createMenu();
    // The client area below the menu bar is the text's.
    resize(twipsToPixels(6975), twipsToPixels(5430) + menuBar()->sizeHint().height());
    connect(m_zoom, &ViewZoom::changed, this, &Main::updateZoomItems);
    restorePrefs(); // before the window is shown, so that it opens where it was

    m_module.setCaption = [this](const QString &caption) { setCaption(caption); };
    m_module.documentNamed = [this](const QString &path) { documentNamed(path); };
    m_module.document->setMemoryLeft(&memoryAvailableToProcess);
    connect(
        m_module.document, &Document::memoryRefused, this, [this] { m_module.showEditRefused(); });
    connect(txtTextArea, &TextBox::filesDropped, this, &Main::txtTextArea_OLEDragDrop);
    watchEditItems();

    createStatusBar();
    restoreViewMarks();

    m_backup = new Backup(m_module, this);
    tmrBackup.setObjectName(QStringLiteral("tmrBackup"));
    tmrBackup.setInterval(60000);
    connect(&tmrBackup, &QTimer::timeout, this, &Main::tmrBackup_Timer);

    // A close asked for while a box holds the window is carried out once the box is answered, so
    // that it is never lost. During the closing's own question it is that same closing.
    watchBlockedCloses(this, [this] {
        if (!m_closing)
            m_closeWaiting = true;
    });
}

Main::~Main()
{
    // The box shows the module's document, which goes with the module, before the window's
    // children.
    delete txtTextArea;
}

QAction *Main::menuItem(const QString &name) const
{
    return m_menuItems.value(name);
}

void Main::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    // The caption follows loads and saves, which the status bar shows too.
    if (m_status)
        m_status->refresh();
}

void Main::Form_Load(const QString &commandLineArgument, qsizetype startLine, bool readOnly)
{
    menuItem(QStringLiteral("mnuLeft"))->setChecked(true);
    m_module.startUp(commandLineArgument);
    setWrap(UserSettings(m_module.folders.userSettingsFile())
                .value(QStringLiteral("view/wrap"), false)
                .toBool());
    restoreConvertPrefs();
    m_backup->start(); // claims this instance's backup and offers the one a crash left
    tmrBackup.start();
    if (readOnly)
        setReadOnlyMode(true);
    if (startLine > 0)
        goToStartLine(startLine);
}

// The line the command line named, once the whole text is in (a large file loads in pieces); a
// line past the end is the last one, as other editors take it.
void Main::goToStartLine(qsizetype line)
{
    Document &document = *m_module.document;
    const auto go = [&document, line] {
        const TextStore &store = document.store();
        document.setSelStart(
            DocumentSearch::lineStart(store, qMin(line, DocumentSearch::lineCount(store))));
    };
    if (document.isLoading())
        connect(&document, &Document::loadingEnded, this, go, Qt::SingleShotConnection);
    else
        go();
}

template<class Dialog>
Dialog *Main::showDialog(QPointer<Dialog> &dialog)
{
    if (!dialog)
        dialog = new Dialog(m_module, this);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void Main::mnuFind_Click()
{
    const bool opens = !m_frmFind;
    showDialog(m_frmFind);
    // Its key becomes the one 次を検索 searches for once it was searched for.
    if (opens) {
        frmFind *dialog = m_frmFind;
        connect(dialog->cmdFindNext, &QPushButton::clicked, this, [this, dialog] {
            FindKeys::setFindWhat(m_module.folders.userSettingsFile(), dialog->txtFindkey->text());
        });
        connect(
            dialog, &frmFind::highlightAll, this, [this](std::shared_ptr<const TextFinder> finder) {
                txtTextArea->setHighlightSearch([finder](QStringView rows, qsizetype start) {
                    std::vector<std::pair<qsizetype, qsizetype>> found;
                    for (const TextMatch &match : finder->allIn(rows, start))
                        found.emplace_back(match.start, match.length);
                    return found;
                });
            });
    }
}

void Main::mnuReplace_Click()
{
    showDialog(m_frmReplace);
}

void Main::mnuHTTP_Click()
{
    showDialog(m_frmHTTP);
}

void Main::mnuSendmail_Click()
{
    showDialog(m_frmSendmail);
}

void Main::mnuNetSend_Click()
{
    showDialog(m_frmNetSend);
}

void Main::unloadDialogs()
{
    const QList<QPointer<QDialog>> open = {m_frmFind.data(), m_frmReplace.data(), m_frmHTTP.data(),
        m_frmSendmail.data(), m_frmNetSend.data()};
    for (const QPointer<QDialog> &dialog : open) {
        if (dialog)
            dialog->close();
    }
}

bool Main::event(QEvent *event)
{
    // After the activation is done with: the question is a window of its own.
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, &Main::reloadIfChangedOutside);
    if (event->type() == QEvent::WindowUnblocked && m_closeWaiting) {
        m_closeWaiting = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
    return QMainWindow::event(event);
}

void Main::closeEvent(QCloseEvent *event)
{
    m_closeWaiting = false; // this is the closing it waited for
    // A second close request while the question or the save dialog is up is the same closing.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    bool closes = false;
    try {
        closes = Form_Unload();
    } catch (const std::exception &) {
        m_module.host.MsgBox(QStringLiteral("ウィンドウを閉じられませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
    m_closing = false;
    if (closes)
        event->accept();
    else
        event->ignore();
}
