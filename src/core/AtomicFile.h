#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path so that the file holds either its old bytes or all the new ones, whatever
// happens meanwhile: a temporary file beside the target, flushed to disk, renamed over it. A
// symbolic link is written through to its target and stays a link; the target's permission bits are
// kept. Throws HostError with the reason; the old file is then untouched.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

// Reads the whole file; throws HostError with the reason when it cannot.
QByteArray readWholeFile(const QString &path);
