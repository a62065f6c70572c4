#pragma once

#include "host/ToolWindow.h"

class Module1;

class frmHTTP : public ToolWindow
{
    Q_OBJECT
public:
    frmHTTP(Module1 &module, QWidget *mainWindow);

private:
    Module1 &m_module;
};
