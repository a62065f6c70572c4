/*
 * Turns errno values into Japanese sentences for the user; the variant for files first weighs what
 * the path shows, then takes its wording from the same table.
 */
#include "host/ErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

QString reasonForErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが拒否されました。");
    // A used-up quota reads as a full disk, on platforms that define EDQUOT.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("ディスクの空き容量が不足しています。");
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダが見つかりません。");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです。");
    case EISDIR:
        return QStringLiteral("フォルダです。");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダでないものがあります。");
    case ENAMETOOLONG:
        return QStringLiteral("名前が長すぎます。");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます。");
    case ENOMEM:
        return QStringLiteral("メモリが不足しています。");
    case EIO:
        return QStringLiteral("入出力エラーが発生しました。");
    case ETIMEDOUT:
        return Reason::timedOut;
    case ECONNREFUSED:
        return Reason::connectionRefused;
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QString reasonForFileError(int error, const QString &path, const QString &fallback)
{
    const QFileInfo info(path);
    // Tested before the code, so a folder opened with EACCES is still reported as a folder.
    if (info.isDir())
        return reasonForErrno(EISDIR);
    if (error != 0)
        return reasonForErrno(error);
    // With no errno, a missing parent folder reads as ENOENT; otherwise fallback decides, or EIO's
    // text when that is empty.
    if (!info.absoluteDir().exists())
        return reasonForErrno(ENOENT);
    return fallback.isEmpty() ? reasonForErrno(EIO) : fallback;
}
