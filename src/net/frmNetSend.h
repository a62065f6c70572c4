#pragma once

#include "ui/ToolWindow.h"

class Module1;
class NetSendJob;
class QLabel;
class QLineEdit;
class QPushButton;

// Sends a one-line pop-up message to a computer on the network and tells whether it arrived.
class frmNetSend : public ToolWindow
{
    Q_OBJECT
public:
    frmNetSend(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *txtHostName;
    QLabel *Label3;
    QLineEdit *txtData;
    QPushButton *cmdCancel;
    QPushButton *cmdSend;

    // The running of the command; tests add arguments to it.
    NetSendJob &sendJob() { return *m_job; }

protected:
    void Form_Unload() override;

private:
    void Form_Load();
    void cmdSend_Click();
    void cmdCancel_Click();
    void job_finished(bool delivered, const QString &reason);
    void setSending(bool sending);
    void showError(const QString &prompt);

    Module1 &m_module;
    NetSendJob *m_job;
};
