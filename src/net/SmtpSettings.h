#pragma once

#include "net/SmtpClient.h"

#include <QString>

// What the user set for one mail server in the 詳細設定 dialog. The password is not here: it lives
// in the desktop's secret store or is asked for at each send.
struct SmtpServerSettings
{
    quint16 port = SmtpServerAddress::DefaultPort;
    SmtpSecurity security = SmtpSecurity::None;
    QString user;
    bool rememberPassword = false;
    bool allowPlainAuth = false; // a login over a connection without TLS
};

// The port each kind of security is normally found on: 25, 587 (submission), 465.
quint16 defaultSmtpPort(SmtpSecurity security);

// The settings kept for host (as typed, case ignored); the defaults when there are none, which
// keep the dialogue of old.
SmtpServerSettings loadSmtpSettings(const QString &file, const QString &host);
// Throws nothing; a settings file that cannot be written leaves the old settings.
void saveSmtpSettings(const QString &file, const QString &host, const SmtpServerSettings &settings);

// Whether the server box names a port itself ("host:port", "[v6]:port"); it wins over the
// settings' port.
bool serverBoxHasPort(const QString &text);

// The name the password of user at host is kept under in the secret store.
QString smtpSecretKey(const QString &host, const QString &user);
