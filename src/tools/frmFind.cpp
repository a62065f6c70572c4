#include "tools/frmFind.h"

#include "core/Module1.h"

frmFind::frmFind(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("検索"), 7035, 945)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmFind"));
}
