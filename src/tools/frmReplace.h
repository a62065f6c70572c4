#pragma once

#include "tools/FindOptionBoxes.h"
#include "ui/ToolWindow.h"

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// Replaces occurrences of a key in the main text, one at a time or all at once, matching as the
// find dialog's options say (with a pattern, a replacement may name its groups: $1, \1, ${12}, $&).
// すべて置換 is one undo step. Opens with the last key, replacement and options; modeless, and the
// main window keeps one instance.
class frmReplace : public ToolWindow
{
    Q_OBJECT
public:
    frmReplace(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1 = nullptr;
    QLineEdit *txtFindkey = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *txtReplaceWith = nullptr;
    QPushButton *cmdFindNext = nullptr;
    QPushButton *cmdReplace = nullptr;
    QPushButton *cmdReplaceAll = nullptr;
    QPushButton *cmdCancel = nullptr;

private:
    void Form_Load();
    void cmdFindNext_Click();
    void cmdReplace_Click();
    void cmdReplaceAll_Click();
    void cmdCancel_Click();
    // The keys become the last ones; false when there is no key to search for.
    bool rememberKeys();
    void readOnlyChanged(bool readOnly);

    Module1 &m_module;
    FindOptionBoxes m_options;
};
