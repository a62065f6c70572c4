#pragma once

#include <QString>

// Reasons for failed system calls as the user reads them: Japanese for the common cases, the
// system's own words otherwise.
QString reasonForErrno(int error);

// The reason a file at path could not be read or written, looking at errno and at the path itself
// (a folder, a missing parent folder), with fallback as the last resort.
QString reasonForFileError(int error, const QString &path, const QString &fallback = QString());

// The reasons the program gives in several places, in one spelling.
namespace Reason {
inline const QString outOfMemory = QStringLiteral("メモリが足りません。");
inline const QString timedOut = QStringLiteral("タイムアウトしました。");
inline const QString connectionRefused = QStringLiteral("接続が拒否されました。");
inline const QString hostNotFound = QStringLiteral("ホストが見つかりません。");
inline const QString closedByServer = QStringLiteral("サーバが接続を閉じました。");
inline const QString folderNotMade = QStringLiteral("フォルダを作成できませんでした。");
} // namespace Reason
