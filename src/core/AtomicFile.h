#pragma once

#include "host/FileSystem.h"

#include <QByteArray>
#include <QString>

// Writes bytes to path so that the file holds either its old bytes or all the new ones, whatever
// happens meanwhile (see FileSystem::replaceContents: a rename where it costs nothing, else a
// write in place behind a copy of the old bytes, made in spareFolder when the file's own folder
// is not writable). A symbolic link is written through to its target and stays a link; the
// target's owner, group, permission bits and hard links are kept. Only a regular file is written
// (or a new one made), a link's target included. Throws HostError with the reason; the old file
// is then untouched.
void writeFileAtomically(
    const QString &path, const QByteArray &bytes, const QString &spareFolder = QString());
// The same for bytes made while they are written (see FileSystem::Contents).
// beforeReplacing: see FileSystem::replaceContents.
void writeFileAtomically(const QString &path, const FileSystem::Contents &contents,
    const QString &spareFolder = QString(), const std::function<void()> &beforeReplacing = {});

// Reads the whole file; throws HostError with the reason when it cannot.
QByteArray readWholeFile(const QString &path);
