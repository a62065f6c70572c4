#pragma once

#include "ui/DialogTable.h"

#include <QDialog>

// The look shared by the dialog windows: a fixed border without minimise or maximise buttons, not
// in the taskbar, centred on the main window, MS Gothic 9 pt, the program's icon, a
// client area given in twips. Closing the window unloads it: Form_Unload runs and the window is
// deleted, so the next opening makes it anew.
class ToolWindow : public QDialog
{
    Q_OBJECT
public:
    // The window of a table: its name, title and size, and its controls made.
    ToolWindow(QWidget *mainWindow, const DialogTable &table);

protected:
    const DialogControls &controls() const { return m_controls; }

    // Runs when the window is unloaded (its own close, or the main window closing).
    virtual void Form_Unload() { }

    // Every way of closing (the close control, Escape, accept/reject, close()) ends here.
    void done(int result) override;

private:
    DialogControls m_controls;
    bool m_unloaded = false;
};
