#include "main/Main.h"

#include "core/UserSettings.h"
#include "editor/Document.h"
#include "host/HostError.h"
#include "main/Backup.h"
#include "main/Launchers.h"
#include "main/frmVersion.h"
#include "text/Encoding.h"
#include "ui/TextBox.h"

#include <QAction>

#include <new>

// Edit and view commands, launchers, the version box and the backup tick.

void Main::mnuSelectAll_Click()
{
    txtTextArea->setSelStart(0);
    txtTextArea->setSelLength(txtTextArea->length());
}

void Main::mnuCopy_Click()
{
    m_module.finishLoading(); // as the box's own Copy does
    m_module.host.offerClipboardText(txtTextArea->selectionForClipboard());
}

void Main::mnuPaste_Click()
{
    // A paste is the user's edit like any other: it marks the document modified, and its breaks
    // become the document's break.
    if (!m_module.host.clipboardHasText())
        return;
    try {
        txtTextArea->pasteFromUser(m_module.host.clipboardText());
    } catch (const std::bad_alloc &) {
        m_module.document->refuseForMemory(); // the clipboard's text itself did not fit
    }
}

void Main::mnuFormTrans_Click()
{
    QAction *item = menuItem(QStringLiteral("mnuFormTrans"));
    try {
        // The mark changes only once the window did: where translucency cannot be had, the call
        // throws first and the mark keeps its state.
        if (!item->isChecked()) {
            m_module.host.setWindowAlpha(this, 180);
            item->setChecked(true);
        } else {
            m_module.host.setWindowAlpha(this, 255);
            item->setChecked(false);
        }
    } catch (const std::exception &) {
        m_module.host.MsgBox(QStringLiteral("この機能は、Windows2000/XPのみ使用可能です。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
}

// The alignment first, then the marks in menu order.
void Main::mnuLeft_Click()
{
    txtTextArea->setAlignment(0);
    menuItem(QStringLiteral("mnuLeft"))->setChecked(true);
    menuItem(QStringLiteral("mnuCenter"))->setChecked(false);
    menuItem(QStringLiteral("mnuRight"))->setChecked(false);
}

void Main::mnuCenter_Click()
{
    txtTextArea->setAlignment(2);
    menuItem(QStringLiteral("mnuLeft"))->setChecked(false);
    menuItem(QStringLiteral("mnuCenter"))->setChecked(true);
    menuItem(QStringLiteral("mnuRight"))->setChecked(false);
}

void Main::mnuRight_Click()
{
    txtTextArea->setAlignment(1);
    menuItem(QStringLiteral("mnuLeft"))->setChecked(false);
    menuItem(QStringLiteral("mnuCenter"))->setChecked(false);
    menuItem(QStringLiteral("mnuRight"))->setChecked(true);
}

void Main::mnuCalc_Click()
{
    Launchers::startFirst(m_module.host, Launchers::calculators());
}

void Main::mnuNote_Click()
{
    // Finding the user's default editor asks a child process; the launcher finishes on its own.
    (new EditorLauncher(m_module.host, this))->start();
}

void Main::mnuVersion_Click()
{
    // The box deletes itself when it closes.
    (new frmVersion(this))->exec();
}

void Main::tmrBackup_Timer()
{
    m_backup->write();
}

void Main::setWrap(bool on)
{
    txtTextArea->setWrap(on);
    menuItem(QStringLiteral("mnuWrap"))->setChecked(on);
}

// The choice is the user's for every window from now on.
void Main::mnuWrap_Click()
{
    const bool on = !txtTextArea->wraps();
    setWrap(on);
    UserSettings settings(m_module.folders.userSettingsFile());
    settings.setValue(QStringLiteral("view/wrap"), on);
}
