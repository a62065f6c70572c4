/*
 * Wraps QSettings in an optional that is filled only if the path passes a file-type check. The
 * check runs once, in the constructor, and the other methods go by whether the store exists.
 */
#include "core/UserSettings.h"

#include "host/ErrorText.h"

#include <QFileInfo>

#include <cerrno>

namespace {

// Looked at through symbolic links, as QSettings would open it; a stat never blocks.
bool isRegularOrMissing(const QString &path)
{
    // A symbolic link whose target is missing counts as missing, so it is accepted.
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

} // namespace

UserSettings::UserSettings(const QString &path)
    : m_path(path)
{
    if (isRegularOrMissing(path))
        m_store.emplace(path, QSettings::IniFormat);
}

QString UserSettings::refusal() const
{
    if (usable())
        return QString();
    if (QFileInfo(m_path).isDir())
        return reasonForErrno(EISDIR);
    return QStringLiteral("通常のファイルではありません。");
}

QVariant UserSettings::value(const QString &key, const QVariant &fallback) const
{
    return m_store ? m_store->value(key, fallback) : fallback;
}

void UserSettings::setValue(const QString &key, const QVariant &value)
{
    if (m_store)
        m_store->setValue(key, value);
}

QSettings::Status UserSettings::status() const
{
    return m_store ? m_store->status() : QSettings::NoError;
}

QSettings::Status UserSettings::sync()
{
    if (!m_store)
        return QSettings::NoError;
    // setValue() may only change memory; the status tells about the write only after sync().
    m_store->sync();
    return m_store->status();
}
