// What a start finds beside a backup, on any bytes. The name file: read against any backup it
// names a document only when its digest is that backup's, and a name written for a backup reads
// back as written. The lock: whatever a killed run left in it, the next start claims a name, and
// takes that run's name (offering its backup) when the lock names no process.

#include "main/Backup.h"

#include "FuzzCheck.h"
#include "FuzzFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir *folder = nullptr;

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size())
        std::abort();
}

void checkNameFile(QByteArrayView backup, QByteArrayView name, bool written)
{
    const QString backupPath = folder->filePath(QStringLiteral("Velmora_backup.txt"));
    const QString namePath = backupPath + QStringLiteral(".name");
    writeFile(backupPath, backup);
    const QString document = QString::fromUtf8(name);
    writeFile(namePath,
        written ? QByteArrayView(
            nameRecord(QCryptographicHash::hash(backup, QCryptographicHash::Sha256).toHex(),
                document, namePath))
                : name);
    const std::optional<QString> read = recordedDocument(backupPath, namePath);
    if (written) {
        FUZZ_CHECK(read && *read == document);
    } else if (read) {
        const QByteArray digest
            = QCryptographicHash::hash(backup, QCryptographicHash::Sha256).toHex();
        // The first form is the digest and the path; the second a line of each backup's digest.
        FUZZ_CHECK(name.startsWith(digest + '\n')
            || QByteArrayView(name).contains(QByteArray('\n' + digest + '\t'))
            || QByteArrayView(name).contains(QByteArrayLiteral("\npending\t")));
    }
}

// Whether the lock left names no process QLockFile can read: empty or damaged, as a kill or a full
// disk leaves it while it is written. (One it can read is QLockFile's to judge: held while its
// process may run, here or on another machine.)
bool unreadable(const QString &lockPath)
{
    qint64 pid = 0;
    QString host;
    QString application;
    return !QLockFile(lockPath).getLockInfo(&pid, &host, &application);
}

void checkLock(QByteArrayView lock, bool backupHeld)
{
    QDir dir(folder->path());
    const QString names = dir.filePath(QStringLiteral("slots"));
    QDir(names).removeRecursively();
    dir.mkpath(names);
    const QString backupPath = QDir(names).filePath(BackupSlot::backupName(1));
    const QString lockPath = backupPath + QStringLiteral(".lock");
    writeFile(backupPath, backupHeld ? QByteArrayView("text") : QByteArrayView());
    writeFile(lockPath, lock);
    // Left by a run killed a while ago.
    QFile left(lockPath);
    if (!left.open(QIODevice::ReadWrite)
        || !left.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        std::abort();
    left.close();
    const bool killedRun = unreadable(lockPath);

    BackupSlot slot;
    FUZZ_CHECK(slot.claim(names));
    if (killedRun) {
        FUZZ_CHECK(slot.backupPath() == backupPath);
        FUZZ_CHECK(slot.leftByCrash() == backupHeld);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = startWithAFolder(argc, argv);
    return 0;
}

// The first byte picks the file and how the rest is used: a name file as it is, or the name of a
// document written by the writer's own record; else a lock, beside a backup or an empty one. For
// the name file the rest is cut at its first NUL into the backup and the name file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    const int kind = data[0] % 4;
    if (kind < 2) {
        const qsizetype nul = rest.indexOf('\0');
        const QByteArrayView backup = nul < 0 ? QByteArrayView() : rest.first(nul);
        checkNameFile(backup, nul < 0 ? rest : rest.sliced(nul + 1), kind == 1);
    } else {
        checkLock(rest, kind == 3);
    }
    return 0;
}
