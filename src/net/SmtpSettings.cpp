#include "net/SmtpSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString group(const QString &host)
{
    // A slash would open a subgroup; a host name has none, but the box may hold anything.
    QString name = host.trimmed().toLower();
    name.replace(u'/', u'_');
    return QStringLiteral("smtp/") + name;
}

} // namespace

quint16 defaultSmtpPort(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls:
        return 587;
    case SmtpSecurity::Tls:
        return 465;
    case SmtpSecurity::None:
        break;
    }
    return SmtpServerAddress::DefaultPort;
}

SmtpServerSettings loadSmtpSettings(const QString &file, const QString &host)
{
    SmtpServerSettings settings;
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(group(host));
    const int security = store.value(QStringLiteral("security"), 0).toInt();
    if (security >= 0 && security <= int(SmtpSecurity::Tls))
        settings.security = SmtpSecurity(security);
    bool ok = false;
    const int port = store.value(QStringLiteral("port")).toInt(&ok);
    settings.port
        = ok && port >= 1 && port <= 65535 ? quint16(port) : defaultSmtpPort(settings.security);
    settings.user = store.value(QStringLiteral("user")).toString();
    settings.rememberPassword = store.value(QStringLiteral("rememberPassword"), false).toBool();
    settings.allowPlainAuth = store.value(QStringLiteral("allowPlainAuth"), false).toBool();
    return settings;
}

void saveSmtpSettings(const QString &file, const QString &host, const SmtpServerSettings &settings)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(group(host));
    store.setValue(QStringLiteral("port"), settings.port);
    store.setValue(QStringLiteral("security"), int(settings.security));
    store.setValue(QStringLiteral("user"), settings.user);
    store.setValue(QStringLiteral("rememberPassword"), settings.rememberPassword);
    store.setValue(QStringLiteral("allowPlainAuth"), settings.allowPlainAuth);
    store.endGroup();
    store.sync();
}

bool serverBoxHasPort(const QString &text)
{
    const QString box = text.trimmed();
    if (box.startsWith(u'['))
        return box.contains(QStringLiteral("]:"));
    return box.count(u':') == 1;
}

QString smtpSecretKey(const QString &host, const QString &user)
{
    return QStringLiteral("smtp:%1@%2").arg(user, host.trimmed().toLower());
}
