#include "tools/FindKeys.h"

#include "core/UserSettings.h"

namespace FindKeys {

namespace {

QString read(const QString &settingsFile, const char *name)
{
    const UserSettings settings(settingsFile);
    return settings.value(QStringLiteral("find/") + QLatin1StringView(name)).toString();
}

// A key the file already holds is not written again: every search and replace remembers its
// keys, and each write of the file syncs it to the disk.
void write(const QString &settingsFile, const char *name, const QString &value)
{
    UserSettings settings(settingsFile);
    const QString key = QStringLiteral("find/") + QLatin1StringView(name);
    const QVariant kept = settings.value(key);
    if (!kept.isValid() || kept.toString() != value)
        settings.setValue(key, value);
}

} // namespace

QString findWhat(const QString &settingsFile)
{
    return read(settingsFile, "findWhat");
}

void setFindWhat(const QString &settingsFile, const QString &key)
{
    write(settingsFile, "findWhat", key);
}

QString replaceWith(const QString &settingsFile)
{
    return read(settingsFile, "replaceWith");
}

void setReplaceWith(const QString &settingsFile, const QString &replacement)
{
    write(settingsFile, "replaceWith", replacement);
}

} // namespace FindKeys
