#pragma once

#include "host/ToolWindow.h"

class Module1;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SmtpClient;

// Sends one plain-text mail to one recipient. The dialogue with the server is SmtpClient's; the
// window checks the boxes, starts it, and shows how it ended.
class frmSendmail : public ToolWindow
{
    Q_OBJECT
public:
    frmSendmail(Module1 &module, QWidget *mainWindow);

    // The client, for tests that shorten its timeouts.
    SmtpClient &smtpClient() { return *m_smtpClient; }

protected:
    void Form_Unload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void cmdSend_Click();
    void cmdCancel_Click();
    void smtpClient_Sent();
    void smtpClient_Failed(const QString &reason);
    void showError(const QString &reason);

    Module1 &m_module;
    QLabel *Label1;
    QLineEdit *txtSmtpIP;
    QGroupBox *Frame1;
    QLabel *Label2;
    QLineEdit *txtRcptTo;
    QLabel *Label4;
    QLineEdit *txtMailFrom;
    QLabel *Label3;
    QLineEdit *txtSubject;
    QLabel *Label5;
    QPlainTextEdit *txtData;
    QPushButton *cmdCancel;
    QPushButton *cmdSend;
    SmtpClient *m_smtpClient;
};
