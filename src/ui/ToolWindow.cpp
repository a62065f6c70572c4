#include "ui/ToolWindow.h"

#include "ui/Appearance.h"
#include "ui/Twips.h"

ToolWindow::ToolWindow(QWidget *mainWindow, const DialogTable &table)
    // A dialog owned by the main window: no taskbar entry, and no minimise or maximise button. Not
    // Qt::Tool: Qt gives the main window's shortcuts to an active tool window too, so its menu
    // would take Alt+S or Ctrl+S from the dialog.
    : QDialog(mainWindow,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QLatin1StringView(table.name));
    setWindowTitle(QString::fromUtf16(table.title));
    setWindowIcon(velmoraIcon());
    setFont(japaneseFont(9));
    setFixedSize(twipsToPixels(table.widthTwips), twipsToPixels(table.heightTwips));
    m_controls = buildControls(this, table.rows);
}

void ToolWindow::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        Form_Unload();
    }
    QDialog::done(result);
}
