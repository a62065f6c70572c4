/*
 * Keeps one group of values per mail server in a settings file, and derives ports and key names
 * from what the user typed. Loading and saving build the group name alike, so " Mail" and "mail"
 * reach the same entry.
 */
#include "net/SmtpSettings.h"

#include "core/UserSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString group(const QString &host)
{
    // A slash would open a subgroup; a host name has none, but the box may hold anything.
    QString name = host.trimmed().toLower();
    name.replace(u'/', u'_');
    return QStringLiteral("smtp/") + name + u'/';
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
    const UserSettings store(file);
    const QString in = group(host);
    const int security = store.value(in + QStringLiteral("security"), 0).toInt();
    // Checked before the cast: a stored 7 is no enumerator and leaves None.
    if (security >= 0 && security <= int(SmtpSecurity::Tls))
        settings.security = SmtpSecurity(security);
    bool ok = false;
    const int port = store.value(in + QStringLiteral("port")).toInt(&ok);
    // Needs the security read above: with StartTls, a port that is missing, not a number, 0 or
    // 70000 becomes 587.
    settings.port
        = ok && port >= 1 && port <= 65535 ? quint16(port) : defaultSmtpPort(settings.security);
    settings.user = store.value(in + QStringLiteral("user")).toString();
    settings.rememberPassword
        = store.value(in + QStringLiteral("rememberPassword"), false).toBool();
    settings.allowPlainAuth = store.value(in + QStringLiteral("allowPlainAuth"), false).toBool();
    return settings;
}

void saveSmtpSettings(const QString &file, const QString &host, const SmtpServerSettings &settings)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    UserSettings store(file);
    const QString in = group(host);
    store.setValue(in + QStringLiteral("port"), settings.port);
    // Stored by number, so reordering SmtpSecurity would change what existing files mean.
    store.setValue(in + QStringLiteral("security"), int(settings.security));
    store.setValue(in + QStringLiteral("user"), settings.user);
    store.setValue(in + QStringLiteral("rememberPassword"), settings.rememberPassword);
    store.setValue(in + QStringLiteral("allowPlainAuth"), settings.allowPlainAuth);
    store.sync();
}

bool serverBoxHasPort(const QString &text)
{
    const QString box = text.trimmed();
    if (box.startsWith(u'['))
        return box.contains(QStringLiteral("]:"));
    // Exactly one colon marks a port: "mail:25" has one, while a bare "::1" has two and names
    // none.
    return box.count(u':') == 1;
}

QString smtpSecretKey(const QString &host, const QString &user)
{
    // The user's case is kept. Both arguments go in at once, so a "%2" within the user name stays
    // literal.
    return QStringLiteral("smtp:%1@%2").arg(user, host.trimmed().toLower());
}
