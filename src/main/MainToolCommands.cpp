#include "main/Main.h"

#include "tools/CountCommand.h"
#include "tools/frmWordCount.h"

// The counts of the Edit menu and the substring count dialog.

void Main::mnuLineCount_Click()
{
    runCountCommand(m_module, CountCommand::lineCount());
}

void Main::mnuCharCount_Click()
{
    runCountCommand(m_module, CountCommand::characterCount());
}

void Main::mnuWordCount_Click()
{
    // Modal: the main window waits until the dialog closes. The dialog deletes itself on closing,
    // and exec() knows to do that only once it has returned.
    auto *dialog = new frmWordCount(m_module, this);
    dialog->exec();
}
