/*
 * Shows the connection settings of one mail server for editing and gives the edited values back.
 * The constructor fills the widgets from the settings passed in, and settings() reads them out
 * again at the moment of the call, so it needs the dialog to be still alive. Nothing is saved
 * here: the caller does that once the dialog is accepted, and a cancelled one changes nothing.
 */
#include "net/frmSmtpSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

frmSmtpSettings::frmSmtpSettings(
    const QString &host, const SmtpServerSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_security(settings.security)
{
    setObjectName(QStringLiteral("frmSmtpSettings"));
    setWindowTitle(QStringLiteral("詳細設定 - %1").arg(host));

    txtPort = new QSpinBox(this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    // The range shuts out port 0 and keeps the cast to quint16 in settings() lossless.
    txtPort->setRange(1, 65535);
    txtPort->setValue(settings.port);
    cboSecurity = new QComboBox(this);
    cboSecurity->setObjectName(QStringLiteral("cboSecurity"));
    // The order of the entries must follow the numeric values of SmtpSecurity, because the index
    // is cast to that type and back.
    cboSecurity->addItems(
        {QStringLiteral("なし"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    cboSecurity->setCurrentIndex(int(settings.security));
    txtUser = new QLineEdit(settings.user, this);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    chkRemember = new QCheckBox(QStringLiteral("パスワードを保存する(&R)"), this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setChecked(settings.rememberPassword);
    chkRemember->setToolTip(QStringLiteral(
        "デスクトップのパスワード保管庫に保存します。保管庫がないときは送信のたびに尋ねます。"));
    chkPlainAuth = new QCheckBox(QStringLiteral("暗号化しない接続でもログインする(&P)"), this);
    chkPlainAuth->setObjectName(QStringLiteral("chkPlainAuth"));
    chkPlainAuth->setChecked(settings.allowPlainAuth);

    auto *form = new QFormLayout;
    // The form makes each box the buddy of its label, so Alt+O moves the focus to the port.
    form->addRow(QStringLiteral("ポート(&O)："), txtPort);
    form->addRow(QStringLiteral("暗号化(&E)："), cboSecurity);
    form->addRow(QStringLiteral("ユーザ名(&U)："), txtUser);
    form->addRow(chkRemember);
    form->addRow(chkPlainAuth);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(
        cboSecurity, &QComboBox::currentIndexChanged, this, &frmSmtpSettings::cboSecurity_Changed);
}

// A port the user left at the one the old security is found on follows the new security.
void frmSmtpSettings::cboSecurity_Changed(int index)
{
    const auto security = SmtpSecurity(index);
    if (txtPort->value() == defaultSmtpPort(m_security))
        txtPort->setValue(defaultSmtpPort(security));
    // Updated only after the comparison, which needs the previous choice, and also when the port
    // was left alone, so that the next change is compared with this one.
    m_security = security;
}

SmtpServerSettings frmSmtpSettings::settings() const
{
    SmtpServerSettings settings;
    settings.port = quint16(txtPort->value());
    settings.security = SmtpSecurity(cboSecurity->currentIndex());
    // A name of nothing but spaces becomes empty, which frmSendmail treats as sending without a
    // password.
    settings.user = txtUser->text().trimmed();
    settings.rememberPassword = chkRemember->isChecked();
    settings.allowPlainAuth = chkPlainAuth->isChecked();
    return settings;
}
