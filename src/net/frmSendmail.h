#pragma once

#include "net/SmtpClient.h"
#include "ui/ToolWindow.h"

#include <functional>
#include <memory>
#include <optional>

class Module1;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SecretStore;

// Sends one plain-text mail to one recipient. The dialogue with the server is SmtpClient's; the
// window checks the boxes, starts it, and shows how it ended.
class frmSendmail : public ToolWindow
{
    Q_OBJECT
public:
    frmSendmail(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    ~frmSendmail() override;

    // The client, for tests that shorten its timeouts.
    SmtpClient &smtpClient() { return *m_smtpClient; }

    // Where remembered passwords are kept (the desktop's store by default).
    void setSecretStore(std::unique_ptr<SecretStore> store);
    // Asks for the password of user at host; nothing when the user cancels. A modal input box by
    // default.
    std::function<std::optional<QString>(const QString &host, const QString &user)> askPassword;

protected:
    void Form_Unload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void cmdSend_Click();
    void cmdCancel_Click();
    void cmdSettings_Click();
    void startSending(const QString &password, bool fromStore);
    void smtpClient_AuthRefused();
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
    QPushButton *cmdSettings;
    SmtpClient *m_smtpClient;
    std::unique_ptr<SecretStore> m_secrets;

    // The send under way, between the Send click and the client's report.
    SmtpServerAddress m_server;
    SmtpEnvelope m_envelope;
    SmtpSession m_session;
    QString m_secretKey;
    bool m_passwordFromStore = false;
    bool m_storePassword = false; // asked for, to be kept once the server has taken it
};
