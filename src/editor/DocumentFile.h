#pragma once

#include "text/DocumentCodec.h"
#include "text/LineBreak.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What tells one version of a file from the next: another program's write changes at least one of
// these (a rename over the file changes the inode, an edit in place the times; one that sets the
// modification time back still moves the change time, which no program can set, and the digest of
// the file's first and last blocks sees an edit even on a file system with coarse times). The host
// reads it (FileSystem::identityOf); the document keeps it to notice such a write.
struct FileIdentity
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    qint64 changedNs = 0; // the inode's change time, likewise
    quint64 inode = 0;
    quint64 device = 0;
    QByteArray ends; // a digest of the first and last blocks; empty when unreadable

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// A document's file beyond its text: the encoding and the duplicate-code forms it used, the line
// break that ended it (none when it had none), and which file it is. A new document's file is CR
// LF, CP932, and no file at all.
struct DocumentFile
{
    TextFormat format;
    std::optional<LineBreak> finalBreak = LineBreak::CrLf; // what a save puts after the text
    std::vector<TextMark> finalBreakMarks; // on its units, from 0 (see TextMark)

    // The file the text was last loaded from or saved to, as it was then (empty for text that
    // knows no file of its own, such as a recovered backup), and the version of it last offered
    // for reloading.
    QString path;
    FileIdentity identity;
    FileIdentity offeredIdentity;
};
