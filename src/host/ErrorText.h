#pragma once

#include <QString>

// Reasons for failed system calls as the user reads them: Japanese for the common cases, the
// system's own words otherwise.
QString reasonForErrno(int error);

// The reason a file at path could not be read or written, looking at errno and at the path itself
// (a folder, a missing parent folder), with fallback as the last resort.
QString reasonForFileError(int error, const QString &path, const QString &fallback = QString());
