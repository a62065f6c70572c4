/*
 * Keeps a newest-first list of paths. A path is normalized before it is compared or stored, so
 * lookups can match entries directly.
 */
#include "core/RecentFiles.h"

#include <QDir>
#include <QFileInfo>

RecentFiles::RecentFiles(const QStringList &paths)
{
    // Oldest first, so that the newest ends up in front.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it)
        add(*it);
}

QString RecentFiles::normalized(const QString &path)
{
    // Spaces alone would otherwise resolve to a name in the current folder and be listed.
    if (path.trimmed().isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool RecentFiles::samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

qsizetype RecentFiles::indexOf(const QString &normalizedPath) const
{
    for (qsizetype i = 0; i < m_paths.size(); ++i) {
        if (samePath(m_paths[i], normalizedPath))
            return i;
    }
    return -1;
}

void RecentFiles::add(const QString &path)
{
    const QString entry = normalized(path);
    if (entry.isEmpty())
        return;
    // Taking out the old entry first moves a path instead of doubling it: adding B to A, B, C
    // gives B, A, C.
    const qsizetype at = indexOf(entry);
    if (at >= 0)
        m_paths.removeAt(at);
    m_paths.prepend(entry);
    while (m_paths.size() > Capacity)
        m_paths.removeLast();
}

bool RecentFiles::remove(const QString &path)
{
    // A blank path normalizes to an empty string, which add() never stores, so it is not found.
    const qsizetype at = indexOf(normalized(path));
    if (at < 0)
        return false;
    m_paths.removeAt(at);
    return true;
}
