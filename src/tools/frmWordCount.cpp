#include "tools/frmWordCount.h"

#include "core/Module1.h"

frmWordCount::frmWordCount(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("単語数カウント"), 5580, 1440)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmWordCount"));
}
