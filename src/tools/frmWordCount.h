#pragma once

#include "ui/ToolWindow.h"

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// Counts how often a key occurs in the main text, occurrences not overlapping. Shown modal.
class frmWordCount : public ToolWindow
{
    Q_OBJECT
public:
    // The key box holds this many characters; a longer text is cut after every change.
    static constexpr qsizetype MaxKeyLength = 384;

    frmWordCount(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1 = nullptr;
    QLineEdit *txtWord = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblResult = nullptr;
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdClose = nullptr;

private:
    void Form_Load();
    void txtWord_Change();
    void cmdStart_Click();
    void cmdClose_Click();

    Module1 &m_module;
};
