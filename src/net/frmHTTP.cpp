#include "net/frmHTTP.h"

#include "core/Module1.h"

frmHTTP::frmHTTP(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("HTTPアクセス"), 6930, 630)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmHTTP"));
}
