#pragma once

#include "host/ToolWindow.h"

class Module1;

class frmSendmail : public ToolWindow
{
    Q_OBJECT
public:
    frmSendmail(Module1 &module, QWidget *mainWindow);

private:
    Module1 &m_module;
};
