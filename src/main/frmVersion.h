#pragma once

#include "ui/ToolWindow.h"

class QLabel;
class QPushButton;

// The version box of the Help menu: the program's icon, its name and version, and OK.
class frmVersion : public ToolWindow
{
    Q_OBJECT
public:
    explicit frmVersion(QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *imgIcon = nullptr;
    QLabel *Label1 = nullptr; // the name
    QLabel *Label2 = nullptr; // the version
    QPushButton *cmdOK = nullptr;

private:
    void cmdOK_Click();
};
