#pragma once

#include "ui/ToolWindow.h"

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// Finds the next occurrence of a key in the main text, searching forward from just after the
// selection, and selects it. Modeless; the main window keeps one instance.
class frmFind : public ToolWindow
{
    Q_OBJECT
public:
    frmFind(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1 = nullptr;
    QLineEdit *txtFindkey = nullptr;
    QPushButton *cmdFindNext = nullptr;
    QPushButton *cmdCancel = nullptr;

private:
    void Form_Load();
    void cmdFindNext_Click();
    void cmdCancel_Click();
    void bringMainToFront();

    Module1 &m_module;
    QWidget *m_mainWindow;
};
