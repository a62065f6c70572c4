#pragma once

#include "editor/DocumentFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

#include "host/HostError.h"

// The file system calls behind a save, POSIX or Windows.
namespace FileSystem {

// A file name as the system hands it (argv, a folder's entry) and back. On POSIX a name is bytes:
// those that are no UTF-8 become the escapes U+DC80 to U+DCFF, as in a document, and go back to
// the same bytes, so that a name in another encoding opens and saves under itself.
QString decodeName(QByteArrayView name);
QByteArray encodeName(const QString &path);

// The identity of the file at path, through symbolic links; exists is false when it cannot be
// seen. Only a regular file is read for the digest of its ends.
FileIdentity identityOf(const QString &path);

// Thrown by replaceContents when an in-place write failed and the old bytes went back: the file
// holds what it held before, though its times moved.
class WriteUndone : public HostError
{
public:
    using HostError::HostError;
};

// Gives target (a file, not a link) the new bytes so that it holds its old bytes or all the new
// ones, whatever happens meanwhile, and keeps its owner, group, permission bits and hard links.
// Normally a temporary file beside it, flushed, given the old file's owner and mode, renamed over
// it, and the folder flushed so that the rename survives a power cut. Where the rename would break
// a hard link, lose the owner (only root may give a file away) or cannot be done (a folder the
// user may not write, holding a file the user may), the file is written in place instead: first a
// flushed copy of the old bytes, beside the file ("name.old-XXXXXX") or, when its folder is not
// writable, in spareFolder; then the new bytes, flushed; then the copy goes. A failed write puts
// the old bytes back from the copy. Throws HostError with the reason; the file then holds its old
// bytes (or the reason names the copy that does).
void replaceContents(const QString &target, const QByteArray &bytes, const QString &spareFolder);
// The same for bytes made while they are written: contents hands them, piece after piece, to the
// function it is given, which returns false (errno set) when a piece could not be written; contents
// returns false once that happened. A large file is so never whole in memory.
using PieceWriter = std::function<bool(QByteArrayView)>;
using Contents = std::function<bool(const PieceWriter &write)>;
void replaceContents(const QString &target, const Contents &contents, const QString &spareFolder,
    const std::function<void()> &beforeReplacing = {});

// What interrupted writes of target may have left: copies of its old bytes ("name.old-XXXXXX"
// beside it, or in spareFolder under a name that tells its folder) and temporaries that were to be
// renamed over it ("name.XXXXXX"), newest first.
QStringList leftoversOf(const QString &target, const QString &spareFolder);
// Whether a leftover of leftoversOf is a copy of old bytes, rather than a temporary of new ones.
bool isCopyOfOldBytes(const QString &leftover);

// For tests: told the path of every file and folder (with a trailing "/") that a write flushes to
// disk, after the flush.
void setSyncObserver(std::function<void(const QString &)> observer);

} // namespace FileSystem
