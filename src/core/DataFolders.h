#pragma once

#include <QString>

// Where "config.ini" and the backup live. Beside the program only in a portable install (a
// "config.ini" or a "velmora.portable" already stands there); otherwise in the user's own folders,
// never by whether the program folder is writable (root can write /usr/bin).
class DataFolders
{
public:
    explicit DataFolders(const QString &programFolder);

    QString configFile() const; // full path of "config.ini"
    // The user's own settings (mail servers, window, font, recent files), beside config.ini, which
    // keeps its one line.
    QString userSettingsFile() const;
    QString backupFolder() const;

private:
    QString m_programFolder;
    bool m_portable = false;
};
