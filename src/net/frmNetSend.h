#pragma once

#include "host/ToolWindow.h"

class Module1;

class frmNetSend : public ToolWindow
{
    Q_OBJECT
public:
    frmNetSend(Module1 &module, QWidget *mainWindow);

private:
    Module1 &m_module;
};
