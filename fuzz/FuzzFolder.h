#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

// For the targets that write files: the application their Qt calls need and a folder of their
// own, in memory where there is such a place (every run writes and syncs its files). Both are
// never deleted: Qt's own globals go first at exit. Stops the fuzzer when no folder can be made.
inline QTemporaryDir *startWithAFolder(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    auto *folder = QDir(QStringLiteral("/dev/shm")).exists()
        ? new QTemporaryDir(QStringLiteral("/dev/shm/velmora-fuzz-XXXXXX"))
        : new QTemporaryDir;
    if (!folder->isValid())
        std::abort();
    return folder;
}
