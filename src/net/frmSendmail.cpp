#include "net/frmSendmail.h"

#include "core/Module1.h"

frmSendmail::frmSendmail(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, QStringLiteral("メール送信"), 6135, 4185)
    , m_module(module)
{
    setObjectName(QStringLiteral("frmSendmail"));
}
