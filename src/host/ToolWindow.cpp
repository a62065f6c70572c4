/*
 * A fixed-size tool dialog, sized in twips, that runs its unload handler once on finishing, before
 * QDialog hides and deletes it.
 */
#include "host/ToolWindow.h"

#include "host/Appearance.h"
#include "host/Twips.h"

ToolWindow::ToolWindow(
    QWidget *mainWindow, const QString &caption, int clientWidthTwips, int clientHeightTwips)
    : QDialog(mainWindow,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setWindowIcon(velmoraIcon());
    setFont(japaneseFont(9));
    setFixedSize(twipsToPixels(clientWidthTwips), twipsToPixels(clientHeightTwips));
}

void ToolWindow::done(int result)
{
    if (!m_unloaded) {
        // Set before the call, so that a Form_Unload which itself ends the dialog does not run
        // again.
        m_unloaded = true;
        Form_Unload();
    }
    QDialog::done(result);
}
