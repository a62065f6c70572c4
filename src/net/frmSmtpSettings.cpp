/*
 * Shows one server's settings for editing and gives them back as a value; it saves nothing itself,
 * which is left to the caller once the dialog is accepted. The constructor fills the controls from
 * the settings passed in, a change of security may move the port along, and settings() reads the
 * controls as they stand.
 */
#include "net/frmSmtpSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

const DialogTable &frmSmtpSettings::table()
{
    // Laid out: the fields in a form, the check boxes under them, then OK and キャンセル.
    static const ControlRow rows[] = {
        {ControlKind::SpinBox, "txtPort", u"ポート(&O)：", {}},
        {ControlKind::ComboBox, "cboSecurity", u"暗号化(&E)：", {}},
        {ControlKind::LineEdit, "txtUser", u"ユーザ名(&U)：", {}},
        {ControlKind::CheckBox, "chkRemember", u"パスワードを保存する(&R)", {}},
        {ControlKind::CheckBox, "chkPlainAuth", u"暗号化しない接続でもログインする(&P)", {}},
        {ControlKind::OkButton, "cmdOK", nullptr, {}},
        {ControlKind::CancelButton, "cmdCancel", u"キャンセル", {}},
    };
    static const DialogTable table {"frmSmtpSettings", u"詳細設定 - %1", 0, 0, rows};
    return table;
}

frmSmtpSettings::frmSmtpSettings(
    const QString &host, const SmtpServerSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_security(settings.security)
{
    setObjectName(QLatin1StringView(table().name));
    setWindowTitle(QString::fromUtf16(table().title).arg(host));
    const DialogControls controls = buildControls(this, table().rows);

    txtPort = controls.get<QSpinBox>("txtPort");
    // The range has to come first: a spin box starts with 0 to 99 and would cut a port such as 587
    // down to 99.
    txtPort->setRange(1, 65535);
    txtPort->setValue(settings.port);
    cboSecurity = controls.get<QComboBox>("cboSecurity");
    // The order must follow the values of SmtpSecurity, because the index is cast to and from that
    // type.
    cboSecurity->addItems(
        {QStringLiteral("なし"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    cboSecurity->setCurrentIndex(int(settings.security));
    txtUser = controls.get<QLineEdit>("txtUser");
    txtUser->setText(settings.user);
    chkRemember = controls.get<QCheckBox>("chkRemember");
    chkRemember->setChecked(settings.rememberPassword);
    chkRemember->setToolTip(QStringLiteral(
        "デスクトップのパスワード保管庫に保存します。保管庫がないときは送信のたびに尋ねます。"));
    chkPlainAuth = controls.get<QCheckBox>("chkPlainAuth");
    chkPlainAuth->setChecked(settings.allowPlainAuth);

    // Connected only after the boxes are filled: addItems selects the first entry, and the handler
    // would take that for a user's change and could replace the kept port.
    connect(
        cboSecurity, &QComboBox::currentIndexChanged, this, &frmSmtpSettings::cboSecurity_Changed);
}

// A port the user left at the one the old security is found on follows the new security.
void frmSmtpSettings::cboSecurity_Changed(int index)
{
    const auto security = SmtpSecurity(index);
    if (txtPort->value() == defaultSmtpPort(m_security))
        txtPort->setValue(defaultSmtpPort(security));
    // Updated even when the port was left alone, so that the next change compares with the
    // security now shown.
    m_security = security;
}

SmtpServerSettings frmSmtpSettings::settings() const
{
    SmtpServerSettings settings;
    // The range set in the constructor, 1 to 65535, makes the cast lossless.
    settings.port = quint16(txtPort->value());
    settings.security = SmtpSecurity(cboSecurity->currentIndex());
    // A name of blanks becomes empty, which frmSendmail takes as a send without asking for a
    // password.
    settings.user = txtUser->text().trimmed();
    settings.rememberPassword = chkRemember->isChecked();
    settings.allowPlainAuth = chkPlainAuth->isChecked();
    return settings;
}
