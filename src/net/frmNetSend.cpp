#include "net/frmNetSend.h"

#include "core/Module1.h"

frmNetSend::frmNetSend(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("簡易メッセージ送信"), 4350, 3015)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmNetSend"));
}
