#pragma once

#include "ui/ToolWindow.h"

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// Moves the caret of the main text to the start of a line, numbered from 1 by the text's breaks,
// and scrolls it into view. Opens with the caret's line; a number the text has no line for is
// refused with a box and may be corrected.
class frmGoToLine : public ToolWindow
{
    Q_OBJECT
public:
    frmGoToLine(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1 = nullptr;
    QLineEdit *txtLine = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

private:
    void cmdOK_Click();

    Module1 &m_module;
};
