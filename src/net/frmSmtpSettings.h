#pragma once

#include "net/SmtpSettings.h"
#include "ui/DialogTable.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The 詳細設定 of one mail server: port, security, user name, whether the password is kept in the
// desktop's secret store, and whether a login may cross a connection without TLS.
class frmSmtpSettings : public QDialog
{
    Q_OBJECT
public:
    frmSmtpSettings(const QString &host, const SmtpServerSettings &settings, QWidget *parent);
    // Its controls, one row each; the title takes the server's name for %1.
    static const DialogTable &table();

    SmtpServerSettings settings() const;

private:
    void cboSecurity_Changed(int index);

    QSpinBox *txtPort;
    QComboBox *cboSecurity;
    QLineEdit *txtUser;
    QCheckBox *chkRemember;
    QCheckBox *chkPlainAuth;
    SmtpSecurity m_security;
};
