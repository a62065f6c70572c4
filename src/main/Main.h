#pragma once

#include "core/Module1.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QAction;
class QMenu;
class TextBox;
class Backup;
class frmFind;
class frmWordCount;
class frmHTTP;
class frmSendmail;
class frmNetSend;

// The main window: the one document in txtTextArea under the menu bar. Every command is a menu
// item; each handler is named after its item.
class Main : public QMainWindow
{
    Q_OBJECT
public:
    Main(HostServices &host, const QString &programFolder, QWidget *parent = nullptr);
    ~Main() override;

    Module1 &module() { return m_module; }
    TextBox *txtTextArea = nullptr;
    QTimer tmrBackup;

    // Start-up: resets the state, loads the document named on the command line (argument as the
    // shell passed it; empty for none), reads "config.ini".
    void Form_Load(const QString &commandLineArgument);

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
    void txtTextArea_OLEDragDrop(const QList<QUrl> &urls);
    // Edit menu.
    void mnuSelectAll_Click();
    void mnuCopy_Click();
    void mnuPaste_Click();
    void mnuFind_Click();
    void mnuLineCount_Click();
    void mnuCharCount_Click();
    void mnuWordCount_Click();
    // View menu.
    void mnuFormTrans_Click();
    void mnuLeft_Click();
    void mnuCenter_Click();
    void mnuRight_Click();
    void mnuWrap_Click();
    // Special menu.
    void mnuHTTP_Click();
    void mnuSendmail_Click();
    void mnuNetSend_Click();
    void mnuCalc_Click();
    void mnuNote_Click();
    // Help menu.
    void mnuVersion_Click();

    void tmrBackup_Timer();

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
    void setCaption(const QString &caption);
    void unloadDialogs();
    void printWithDialog(HostServices::PrintDialog kind);
    void setWrap(bool on);
    // Shows the dialog, making it (and running its Load) when it is not open.
    template<class Dialog>
    Dialog *showDialog(QPointer<Dialog> &dialog);

    Module1 m_module;
    QHash<QString, QAction *> m_menuItems;
    Backup *m_backup = nullptr;
    QPointer<frmFind> m_frmFind;
    QPointer<frmHTTP> m_frmHTTP;
    QPointer<frmSendmail> m_frmSendmail;
    QPointer<frmNetSend> m_frmNetSend;
    bool m_closing = false;
    // A close request came while a box held the window.
    bool m_closeWaiting = false;
};
