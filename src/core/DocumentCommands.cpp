#include "core/Module1.h"

#include "host/ErrorText.h"
#include "host/FileSystem.h"

#include "editor/Document.h"
#include "host/HostError.h"

#include <QFileInfo>

// Replacing the document: a new untitled one, the one of the command line at start-up, and the
// question before unsaved typing is lost.

namespace {

// The closing save lists all files first and writes すべて in kana; the File menu's dialogs list
// text files first.
const QString allFilesFirst
    = QStringLiteral("すべてのファイル(*.*)|*.*|テキストファイル(*.txt)|*.txt");

} // namespace

void Module1::NewDocument()
{
    document->setText(QString());
    resetDocument();
    nameDocument(untitledName());
    showCaption(untitledName());
    markSaved();
}

void Module1::startUp(const QString &commandLineArgument)
{
    NewDocument();
    const QString path = commandLinePath(commandLineArgument);
    // A missing file keeps its name, so that saving creates it; any other refusal leaves 無題.
    // (The name is the system's bytes: one that is not UTF-8 is found as it was given.)
    if (!path.isEmpty() && !LoadTextFile(path) && !FileSystem::identityOf(path).exists)
        nameDocument(path);
    readSettings();
}

bool Module1::QuerySaveChanges()
{
    if (!blnTextChanged)
        return true;
    for (;;) {
        const int answer = host.MsgBox(QStringLiteral("テキストが変更されています。保存しますか？"),
            MsgBoxCode::YesNoCancel, QStringLiteral("確認"));
        if (answer == vbCancel)
            return false;
        if (answer != vbYes)
            return true;

        // Every way this save can fail leads back to the question, so the typing is never lost
        // without the user's word.
        cdiag.CancelError = true;
        cdiag.DialogTitle = QStringLiteral("保存");
        cdiag.FileName = strFileName;
        cdiag.Filter = allFilesFirst;
        try {
            cdiag.ShowSave();
        } catch (const DialogCancelled &) {
            continue;
        }
        const QString path = cdiag.FileName;
        if (path.isEmpty())
            continue;
        try {
            SaveTextFile(path);
        } catch (const OperationCancelled &) {
            continue;
        } catch (const HostError &error) {
            showSaveError(path, error.reason());
            continue;
        } catch (const std::bad_alloc &) {
            showSaveError(path, Reason::outOfMemory);
            continue;
        }
        // The name changes only once the file is written, so a refusal after a failed write
        // leaves the document as it was.
        nameDocument(path);
        showCaption(path);
        return true;
    }
}
