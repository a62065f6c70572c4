#pragma once

#include "core/Module1.h"
#include "core/RecentFiles.h"
#include "text/TextConversions.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QAction;
class QMenu;
class TextBox;
class ViewZoom;
class Backup;
class frmFind;
class frmReplace;
class frmWordCount;
class frmHTTP;
class frmSendmail;
class frmNetSend;
class DocumentStatus;

// The main window: the one document in txtTextArea under the menu bar. Every command is a menu
// item; each handler is named after its item.
class Main : public QMainWindow
{
    Q_OBJECT
public:
    Main(HostServices &host, const QString &programFolder, QWidget *parent = nullptr);
    // The size of the text's font by default (MS Gothic 9.75 pt, or the nearest Japanese face).
    static constexpr qreal TextPointSize = 9.75;
    ~Main() override;

    Module1 &module() { return m_module; }
    TextBox *txtTextArea = nullptr;
    QTimer tmrBackup;

    // Start-up: resets the state, loads the document named on the command line (argument as the
    // shell passed it; empty for none), reads "config.ini".
    // startLine: the 1-based line to show (0: the start); readOnly: typing refused from the start.
    void Form_Load(
        const QString &commandLineArgument, qsizetype startLine = 0, bool readOnly = false);

    QAction *menuItem(const QString &name) const;

    // File menu.
    void mnuNew_Click();
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuSaveAs_Click();
    void mnuPrint_Click();
    void mnuPrintPreview_Click();
    void mnuPrintDialog_Click();
    void mnuClose_Click();
    void mnuNewWindow_Click();
    void mnuReadOnly_Click();
    void setReadOnlyMode(bool readOnly);
    // The recent documents: each item opens its file as Open does (after the save question); a
    // file that is gone is dropped from the list with a word.
    void openRecent(const QString &path);
    void mnuRecentClear_Click();
    const RecentFiles &recentFiles() const { return m_recent; }
    void txtTextArea_OLEDragDrop(const QList<QUrl> &urls);
    // Edit menu.
    void mnuSelectAll_Click();
    void mnuCopy_Click();
    void mnuPaste_Click();
    void mnuFind_Click();
    void mnuLineCount_Click();
    void mnuCharCount_Click();
    void mnuWordCount_Click();
    void mnuUndo_Click();
    void mnuRedo_Click();
    void mnuCut_Click();
    void mnuDelete_Click();
    void mnuFindNext_Click();
    void mnuFindPrevious_Click();
    void mnuReplace_Click();
    void mnuGoToLine_Click();
    // View menu.
    void mnuFormTrans_Click();
    void mnuLeft_Click();
    void mnuCenter_Click();
    void mnuRight_Click();
    void mnuStatusBar_Click();
    // Encoding menu: the file read again in an encoding, the encoding the next save writes, and
    // every break of the document made one kind.
    void reopenIn(Encoding encoding);
    void saveIn(Encoding encoding);
    void convertBreaksTo(LineBreak kind);
    void mnuFont_Click();
    void mnuZoomIn_Click();
    void mnuZoomOut_Click();
    void mnuZoomReset_Click();
    ViewZoom *zoom() const { return m_zoom; }
    void mnuWrap_Click();
    // 行番号, 現在行の強調, 編集記号を表示 and タブ幅, each remembered (MainViewMarks.cpp).
    void mnuLineNumbers_Click();
    void mnuCurrentLine_Click();
    void mnuShowMarks_Click();
    void mnuTabWidth2_Click();
    void mnuTabWidth4_Click();
    void mnuTabWidth8_Click();
    // Convert menu (MainConvertCommands.cpp): each on the selection, or the whole text when
    // nothing is selected, as one undo step.
    void mnuToHalfWidth_Click();
    void mnuToFullWidth_Click();
    void mnuWidthSymbols_Click();
    void mnuKanaToFull_Click();
    void mnuKanaToHalf_Click();
    void mnuToKatakana_Click();
    void mnuToHiragana_Click();
    void mnuToLower_Click();
    void mnuToUpper_Click();
    void mnuSortLines_Click();
    void mnuSortLinesDescending_Click();
    void mnuRemoveDuplicateLines_Click();
    void mnuTrimTrailing_Click();
    void mnuInsertDateTime_Click();
    void mnuInsertIsoDateTime_Click();
    // Special menu.
    void mnuHTTP_Click();
    void mnuSendmail_Click();
    void mnuNetSend_Click();
    void mnuCalc_Click();
    void mnuNote_Click();
    // Help menu.
    void mnuVersion_Click();

    void tmrBackup_Timer();
    Backup *backup() const { return m_backup; }

    // Closing: returns false when the closing is refused (the window stays open).
    bool Form_Unload();

    // On activation: offers to load the document again when another program changed its file.
    void reloadIfChangedOutside();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct MenuRow;
    void createMenu();
    void goToStartLine(qsizetype line);
    void createEncodingMenu();
    void showEncodingMenu();
    void createStatusBar();
    void setCaption(const QString &caption);
    void unloadDialogs();
    // The edit menu's items that depend on the document, kept enabled as it allows (MainEditItems).
    void watchEditItems();
    void updateEditItems();
    void findAgain(bool forward);
    void printWithDialog(HostServices::PrintDialog kind);
    void setWrap(bool on);
    void restoreViewMarks();
    void setTabWidth(int columns);
    // Shows the dialog, making it (and running its Load) when it is not open.
    template<class Dialog>
    Dialog *showDialog(QPointer<Dialog> &dialog);
    // What the window remembers between runs (MainPrefs.cpp).
    void restorePrefs();
    void writePrefs(bool tellFailure);
    void documentNamed(const QString &path);
    // Loads path as Open does once its file is chosen.
    void openDocument(const QString &path);
    void updateRecentMenu();
    void updateZoomItems();
    void convertText(TextConversion conversion);
    void insertDateTime(DateTimeStyle style);
    void restoreConvertPrefs();

    Module1 m_module;
    QHash<QString, QAction *> m_menuItems;
    Backup *m_backup = nullptr;
    DocumentStatus *m_status = nullptr;
    QPointer<frmFind> m_frmFind;
    QPointer<frmReplace> m_frmReplace;
    QPointer<frmHTTP> m_frmHTTP;
    QPointer<frmSendmail> m_frmSendmail;
    QPointer<frmNetSend> m_frmNetSend;
    ViewZoom *m_zoom = nullptr;
    RecentFiles m_recent;
    FailureNotice m_prefsFailure;
    bool m_closing = false;
    // A close request came while a box held the window.
    bool m_closeWaiting = false;
};
