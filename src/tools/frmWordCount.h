#pragma once

#include "host/ToolWindow.h"

class Module1;

class frmWordCount : public ToolWindow
{
    Q_OBJECT
public:
    frmWordCount(Module1 &module, QWidget *mainWindow);

private:
    Module1 &m_module;
};
