#pragma once

#include "host/ToolWindow.h"

class Module1;

class frmFind : public ToolWindow
{
    Q_OBJECT
public:
    frmFind(Module1 &module, QWidget *mainWindow);

private:
    Module1 &m_module;
};
