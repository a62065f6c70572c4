#include "host/ErrorText.h"
#include "main/Main.h"

#include "editor/Document.h"
#include "host/HostError.h"
#include "ui/PrintLayout.h"
#include "ui/TextBox.h"

#include <QCoreApplication>

// File menu, dropped files and closing.

namespace {

const QString textFilesFirst
    = QStringLiteral("テキストファイル(*.txt)|*.txt|全てのファイル(*.*)|*.*");
const QString crlf = QStringLiteral("\r\n");

// Shows the dialog and returns the chosen path, or an empty string when the user cancelled,
// whatever CancelError was left at by an earlier dialog. A cancelled dialog leaves FileName as it
// was set, and a chosen path is always a full path, so an unchanged initial name is a cancel too.
QString askFileName(CommonDialog &cdiag, FileDialogKind kind, const QString &title,
    const QString &initialName, const QString &filter)
{
    cdiag.DialogTitle = title;
    cdiag.FileName = initialName;
    cdiag.Filter = filter;
    try {
        if (kind == FileDialogKind::Open)
            cdiag.ShowOpen();
        else
            cdiag.ShowSave();
    } catch (const DialogCancelled &) {
        return QString();
    }
    if (cdiag.FileName == initialName)
        return QString();
    return cdiag.FileName;
}

// Writes the document to path and names it so; a failed write shows why and changes nothing.
// Returns whether the file was written.
bool saveDocumentAs(Module1 &module, const QString &path)
{
    try {
        module.SaveTextFile(path);
    } catch (const OperationCancelled &) {
        return false; // the user declined to lose characters: nothing to report
    } catch (const HostError &error) {
        module.showSaveError(path, error.reason());
        return false;
    } catch (const std::bad_alloc &) {
        module.showSaveError(path, Reason::outOfMemory);
        return false;
    }
    module.nameDocument(path);
    return true;
}

// Loads path, which names the document once it is loaded; a failed load changes nothing. The load
// shows its own boxes.
void loadDocument(Module1 &module, const QString &path)
{
    try {
        module.LoadTextFile(path);
    } catch (const std::bad_alloc &) {
        module.host.MsgBox(
            QStringLiteral("メモリが足りないため、ファイルを開けませんでした。") + crlf + path,
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("Error"));
    }
}

} // namespace

void Main::mnuNew_Click()
{
    if (!m_module.QuerySaveChanges())
        return;
    m_module.NewDocument();
}

void Main::mnuOpen_Click()
{
    if (!m_module.QuerySaveChanges())
        return;
    const QString path = askFileName(
        m_module.cdiag, FileDialogKind::Open, QStringLiteral("開く"), QString(), textFilesFirst);
    if (path.isEmpty())
        return;
    loadDocument(m_module, path);
}

void Main::mnuSave_Click()
{
    QString path = m_module.strFileName;
    // A document opened read-only keeps its file as it is: its text goes under another name.
    if (path == Module1::untitledName() || menuItem(QStringLiteral("mnuReadOnly"))->isChecked()) {
        path = askFileName(m_module.cdiag, FileDialogKind::Save, QStringLiteral("保存"),
            Module1::untitledName(), textFilesFirst);
        if (path.isEmpty())
            return;
    }
    if (saveDocumentAs(m_module, path))
        m_module.showCaption(m_module.strFileName);
}

void Main::mnuSaveAs_Click()
{
    m_module.cdiag.CancelError = true;
    const QString path = askFileName(m_module.cdiag, FileDialogKind::Save,
        QStringLiteral("名前を付けて保存"), QString(), textFilesFirst);
    if (path.isEmpty())
        return;
    if (saveDocumentAs(m_module, path))
        m_module.showCaption(Module1::bareFileName(m_module.strFileName));
}

void Main::mnuPrint_Click()
{
    try {
        HostPrinter &printer = m_module.host.printer();
        printer.setCurrentX(0);
        printer.setCurrentY(0);
        printer.setTabColumns(txtTextArea->tabWidth()); // the pages as the view shows the text
        // The print call ends every line itself, so an empty line follows the name.
        printer.print(m_module.strFileName + crlf);
        printer.print(txtTextArea->text());
        printer.endDoc();
    } catch (const NoPrinterError &error) {
        m_module.host.MsgBox(QStringLiteral("プリンタエラー\r\n\r\n") + error.reason()
                + QStringLiteral(
                    "\r\nファイル → 印刷 (ダイアログ) で、PDF ファイルに印刷できます。"),
            MsgBoxCode::OkOnly, QStringLiteral("Error"));
    } catch (const std::exception &) {
        m_module.host.MsgBox(
            QStringLiteral("プリンタエラー"), MsgBoxCode::OkOnly, QStringLiteral("Error"));
    }
}

void Main::openDocument(const QString &path)
{
    loadDocument(m_module, path);
}

// The preview and the dialog show the pages 印刷 prints: the name, an empty line, the text.
void Main::printWithDialog(HostServices::PrintDialog kind)
{
    try {
        const QStringList lines = PrintLayout::linesOf(m_module.strFileName + crlf)
            + PrintLayout::linesOf(txtTextArea->text());
        m_module.host.printWithDialog(kind, this, lines, txtTextArea->tabWidth());
    } catch (const std::bad_alloc &) {
        // The printed lines are a copy of the text: a document of most of the memory has no room
        // for it.
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、印刷できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    } catch (const std::exception &) {
        m_module.host.MsgBox(
            QStringLiteral("プリンタエラー"), MsgBoxCode::OkOnly, QStringLiteral("Error"));
    }
}

void Main::mnuPrintPreview_Click()
{
    printWithDialog(HostServices::PrintDialog::Preview);
}

void Main::mnuPrintDialog_Click()
{
    printWithDialog(HostServices::PrintDialog::Printer);
}

void Main::mnuClose_Click()
{
    close();
}

// Another process of this program with an untitled document: a window of its own, its own backup
// name (Backup claims the next free one), and a crash of one never takes the other with it.
void Main::mnuNewWindow_Click()
{
    try {
        m_module.host.startDetached(QCoreApplication::applicationFilePath(), {}, false);
    } catch (const HostError &) {
        m_module.host.MsgBox(QStringLiteral("新しいウィンドウを開けませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
}

void Main::mnuReadOnly_Click()
{
    setReadOnlyMode(!menuItem(QStringLiteral("mnuReadOnly"))->isChecked());
}

void Main::setReadOnlyMode(bool readOnly)
{
    menuItem(QStringLiteral("mnuReadOnly"))->setChecked(readOnly);
    m_module.document->setReadOnly(readOnly);
}

void Main::txtTextArea_OLEDragDrop(const QList<QUrl> &urls)
{
    // Only the first file counts; a drop without a file is no command.
    QString path;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            path = url.toLocalFile();
            break;
        }
    }
    if (path.isEmpty())
        return;
    if (!m_module.QuerySaveChanges())
        return;
    loadDocument(m_module, path);
}

void Main::reloadIfChangedOutside()
{
    if (m_module.askToReloadChangedFile())
        loadDocument(m_module, m_module.strFileName);
}

bool Main::Form_Unload()
{
    // The dialogs go first: the mail dialog's Unload stores its server box, which the settings
    // file then holds.
    unloadDialogs();
    const bool configWritten = m_module.writeSettings();
    if (!m_module.QuerySaveChanges())
        return false;
    // After the question, whose save names the document: it is among the recent ones. A folder
    // that refused config.ini has been told of already.
    writePrefs(configWritten);
    return true;
}
