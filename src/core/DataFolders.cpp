/*
 * Chooses between the program's folder and the user's own folders once, in the constructor; the
 * paths are then built from that choice on each call, and no folder is created here.
 */
#include "core/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Named after the program, not after the running executable, so every build shares them.
QString userFolder(QStandardPaths::StandardLocation location)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("velmora"));
}

} // namespace

DataFolders::DataFolders(const QString &programFolder)
    : m_programFolder(programFolder)
{
    const QDir dir(programFolder);
    // config.ini must be a file, while velmora.portable may be anything that exists, even a
    // folder. A marker added later is not noticed by this object.
    m_portable = QFileInfo(dir.filePath(QStringLiteral("config.ini"))).isFile()
        || QFileInfo::exists(dir.filePath(QStringLiteral("velmora.portable")));
}

QString DataFolders::configFile() const
{
    const QString folder
        = m_portable ? m_programFolder : userFolder(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral("config.ini"));
}

QString DataFolders::userSettingsFile() const
{
    return QFileInfo(configFile()).dir().filePath(QStringLiteral("settings.ini"));
}

QString DataFolders::backupFolder() const
{
    return m_portable ? m_programFolder : userFolder(QStandardPaths::GenericDataLocation);
}
