#include "main/Main.h"

#include "tools/FindAgain.h"
#include "tools/FindKeys.h"
#include "tools/frmGoToLine.h"
#include "ui/TextBox.h"

#include <QAction>

// The edit menu's later items: undo, redo, cut, delete, find again, go to line (replace opens
// beside find in Main.cpp). Their keys are the text box's own too; the box takes them first while
// it has the focus (see TextBox::event), so a key acts once, and the items do the same elsewhere.

void Main::watchEditItems()
{
    Document *document = txtTextArea->document();
    for (const auto signal : {&Document::changed, &Document::loadingEnded, &Document::stepApplied})
        connect(document, signal, this, &Main::updateEditItems);
    connect(document, &Document::readOnlyChanged, this, &Main::updateEditItems);
    connect(document, &Document::selectionChanged, this, &Main::updateEditItems);
    updateEditItems();
}

void Main::updateEditItems()
{
    const Document &document = *txtTextArea->document();
    // Read-only while a load runs, too.
    const bool editable = !document.isReadOnly();
    const bool selection = document.selLength() > 0;
    menuItem(QStringLiteral("mnuUndo"))->setEnabled(editable && document.isUndoAvailable());
    menuItem(QStringLiteral("mnuRedo"))->setEnabled(editable && document.isRedoAvailable());
    menuItem(QStringLiteral("mnuCut"))->setEnabled(editable && selection);
    menuItem(QStringLiteral("mnuDelete"))->setEnabled(editable && selection);
    menuItem(QStringLiteral("mnuReplace"))->setEnabled(editable);
}

void Main::mnuUndo_Click()
{
    txtTextArea->undo();
}

void Main::mnuRedo_Click()
{
    txtTextArea->redo();
}

void Main::mnuCut_Click()
{
    txtTextArea->cut();
}

// What the Delete key does in the text: the selection goes, or the character after the caret.
void Main::mnuDelete_Click()
{
    Document &document = *txtTextArea->document();
    if (document.removeByKey(true, false))
        txtTextArea->setSelStart(document.caret()); // in view
}

void Main::findAgain(bool forward)
{
    const QString key = FindKeys::findWhat(m_module.folders.userSettingsFile());
    if (key.isEmpty()) {
        mnuFind_Click();
        return;
    }
    ::findAgain(m_module, key, FindKeys::options(m_module.folders.userSettingsFile()), forward);
}

void Main::mnuFindNext_Click()
{
    findAgain(true);
}

void Main::mnuFindPrevious_Click()
{
    findAgain(false);
}

void Main::mnuGoToLine_Click()
{
    // The box deletes itself when it closes.
    (new frmGoToLine(m_module, this))->exec();
}
