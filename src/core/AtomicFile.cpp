/*
 * Finds the file behind a path's symbolic links, refuses a folder, and leaves the replacing itself
 * to FileSystem::replaceContents. Saving whole bytes goes through the overload that takes a writer
 * callback, and failures found here, in reading too, leave through fail() as a HostError.
 */
#include "core/AtomicFile.h"

#include "host/ErrorText.h"
#include "host/FileSystem.h"
#include "host/HostError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// The file a save really replaces: the end of a chain of symbolic links, even a dangling one.
QString resolvedTarget(const QString &path)
{
    QFileInfo info(path);
    // The limit ends a circle of links (a to b to a): after 40 hops it is still a link, and the
    // path is returned as given.
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops) {
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            break;
        info = QFileInfo(target);
    }
    return info.isSymLink() ? path : info.filePath();
}

[[noreturn]] void fail(int error, const QString &path, const QString &fallback)
{
    throw HostError(reasonForFileError(error, path, fallback));
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &bytes, const QString &spareFolder)
{
    writeFileAtomically(
        path, [&](const FileSystem::PieceWriter &write) { return write(bytes); }, spareFolder);
}

void writeFileAtomically(const QString &path, const FileSystem::Contents &contents,
    const QString &spareFolder, const std::function<void()> &beforeReplacing)
{
    const QString target = resolvedTarget(path);
    if (QFileInfo(target).isDir())
        fail(EISDIR, target, QString());
    FileSystem::replaceContents(target, contents, spareFolder, beforeReplacing);
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir())
        fail(EISDIR, path, QString());
    // Cleared so that an error code left by an earlier call is not reported as this one's.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        fail(errno, path, file.errorString());
    errno = 0;
    QByteArray bytes = file.readAll();
    // An empty result alone proves nothing, as an empty file gives the same.
    if (file.error() != QFileDevice::NoError)
        fail(errno, path, file.errorString());
    return bytes;
}
