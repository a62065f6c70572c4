#include "host/FileSystem.h"

#include "host/ErrorText.h"
#include "host/HostError.h"
#include "text/EncodingUtf.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QRandomGenerator>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::function<void(const QString &)> &syncObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

void synced(const QString &path)
{
    if (syncObserver())
        syncObserver()(path);
}

[[noreturn]] void fail(int error, const QString &path, const QString &fallback = QString())
{
    throw HostError(reasonForFileError(error, path, fallback));
}

// The box's reason for a target that is there but no regular file.
QString notRegular(bool folder, bool fifo, bool socket, bool device)
{
    if (folder)
        return reasonForErrno(EISDIR);
    const QString what = fifo ? QStringLiteral("名前付きパイプ（FIFO）です。")
        : socket              ? QStringLiteral("ソケットです。")
        : device              ? QStringLiteral("デバイスです。")
                              : QStringLiteral("通常のファイルではありません。");
    return what
        + QStringLiteral("保存できるのは通常のファイルだけです。何も書き込みませんでした。");
}

// The blocks whose digest tells an edit that keeps size and times.
constexpr qint64 EndBlock = 64 * 1024;

[[maybe_unused]] QByteArray endsDigest(QByteArrayView first, QByteArrayView last)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(first);
    hash.addData(last);
    return hash.result();
}

// In a spare folder, where copies of files from many folders meet, a copy's name tells the folder
// of its file.
QString spareStem(const QString &target, const QString &spareFolder)
{
    const QFileInfo info(target);
    const QByteArray folder = QCryptographicHash::hash(
        FileSystem::encodeName(info.absolutePath()), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(12);
    return QDir(spareFolder).filePath(info.fileName() + u'.' + QString::fromLatin1(folder));
}

} // namespace

QStringList FileSystem::leftoversOf(const QString &target, const QString &spareFolder)
{
    const QFileInfo info(target);
    struct Found
    {
        QString path;
        QDateTime modified;
    };
    std::vector<Found> found;
    // "stem.XXXXXX" (a temporary) or "stem.old-XXXXXX" (a copy), six letters or digits; compared
    // by hand, for a name that is no UTF-8 makes no pattern.
    const auto matches = [](const QString &name, const QString &stem, bool temporaries) {
        if (!name.startsWith(stem + u'.'))
            return false;
        QStringView rest = QStringView(name).sliced(stem.size() + 1);
        const bool copy = rest.startsWith(u"old-");
        if (copy)
            rest = rest.sliced(4);
        if ((!copy && !temporaries) || rest.size() != 6)
            return false;
        return std::all_of(rest.begin(), rest.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        });
    };
    const auto look = [&](const QString &folder, const QString &stem, bool temporaries) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            if (matches(entry.fileName(), stem, temporaries))
                found.push_back({entry.filePath(), entry.lastModified()});
        }
    };
    look(info.absolutePath(), info.fileName(), true);
    if (!spareFolder.isEmpty())
        look(spareFolder, QFileInfo(spareStem(target, spareFolder)).fileName(), false);
    std::stable_sort(found.begin(), found.end(),
        [](const Found &a, const Found &b) { return a.modified > b.modified; });
    QStringList paths;
    for (const Found &one : found)
        paths << one.path;
    return paths;
}

bool FileSystem::isCopyOfOldBytes(const QString &leftover)
{
    return QFileInfo(leftover).fileName().contains(QStringLiteral(".old-"));
}

void FileSystem::setSyncObserver(std::function<void(const QString &)> observer)
{
    syncObserver() = std::move(observer);
}

#ifdef Q_OS_WIN

FileIdentity FileSystem::identityOf(const QString &path)
{
    const QFileInfo info(path);
    FileIdentity identity;
    identity.exists = info.exists();
    if (identity.exists) {
        identity.size = info.size();
        identity.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    }
    return identity;
}

QString FileSystem::decodeName(QByteArrayView name)
{
    return QFile::decodeName(name.toByteArray());
}

QByteArray FileSystem::encodeName(const QString &path)
{
    return QFile::encodeName(path);
}

// Windows keeps owners and links its own way; the rename is the whole story there.
void FileSystem::replaceContents(const QString &target, const Contents &contents, const QString &,
    const std::function<void()> &beforeReplacing)
{
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        throw HostError(notRegular(info.isDir(), false, false, true));
    QSaveFile file(target);
    // Without this QSaveFile writes in place where it cannot make a file beside the target, and
    // a failure then leaves the old file truncated.
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        fail(errno, target, file.errorString());
    errno = 0;
    // QSaveFile keeps a small write in its buffer, and when the buffer cannot be written at
    // commit (a full disk) it still renames the empty temporary file over the target. Flushing
    // here catches that failure while the old file stands.
    const auto write = [&](QByteArrayView piece) {
        return file.write(piece.data(), piece.size()) == piece.size();
    };
    if (!contents(write) || !file.flush()) {
        const int error = errno;
        file.cancelWriting();
        fail(error, target, file.errorString());
    }
    if (beforeReplacing) {
        try {
            beforeReplacing();
        } catch (...) {
            file.cancelWriting();
            throw;
        }
    }
    errno = 0;
    if (!file.commit())
        fail(errno, target, file.errorString());
    synced(target);
}

#else

namespace {

QByteArray native(const QString &path)
{
    return FileSystem::encodeName(path);
}

// Ends the program only once the file is whole again: a polite request to end (a logout, Ctrl+C
// in the terminal) that comes meanwhile is held and acted on when this goes.
class TerminationHeld
{
public:
    TerminationHeld()
    {
        struct sigaction hold
        {
        };
        hold.sa_handler = [](int signal) { held() = signal; };
        sigemptyset(&hold.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &hold, &m_before[i]);
    }
    ~TerminationHeld()
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &m_before[i], nullptr);
        if (const int signal = held()) {
            held() = 0;
            ::raise(signal);
        }
    }
    TerminationHeld(const TerminationHeld &) = delete;
    TerminationHeld &operator=(const TerminationHeld &) = delete;

private:
    static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
    static volatile sig_atomic_t &held()
    {
        static volatile sig_atomic_t signal = 0;
        return signal;
    }
    struct sigaction m_before[std::size(Signals)] = {};
};

// A descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now; false with errno set when the close reports a late write error.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAt(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(qMin<qint64>(size, 1 << 24)), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// Copies the whole of from into to, from the start, and cuts to to that length.
bool copyContents(int from, int to)
{
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, piece.data(), size_t(piece.size()), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        if (!writeAt(to, piece.constData(), got, offset))
            return false;
        offset += got;
    }
    return ::ftruncate(to, offset) == 0;
}

bool syncFile(int fd, const QString &path)
{
    if (::fsync(fd) != 0)
        return false;
    synced(path);
    return true;
}

// Flushes the folder's entries, so that a file made, renamed or removed in it stays so after a
// power cut.
void syncFolder(const QString &folder)
{
    Descriptor dir(::open(native(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder the user may not read cannot be opened: its entries are the system's to flush.
    if (dir.get() < 0)
        return;
    if (::fsync(dir.get()) != 0) {
        // Some file systems have nothing to flush for a folder and say so.
        if (errno == EINVAL || errno == ENOTSUP)
            return;
        fail(errno, folder);
    }
    synced(folder + u'/');
}

QString randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return suffix;
}

// A file being made for the name stem + six random characters. Where the file system allows it
// has no name until named(), so that a kill before then leaves nothing behind.
class NewFile
{
public:
    NewFile(const QString &stem, mode_t mode)
        : m_stem(stem)
    {
#ifdef O_TMPFILE
        m_fd.reset(
            ::open(native(QFileInfo(stem).absolutePath()), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        // Refusals a name would meet too; anything else says the file system cannot do it.
        if (m_fd.get() >= 0 || errno == EACCES || errno == EPERM || errno == EROFS
            || errno == ENOENT || errno == ENOSPC || errno == ENOTDIR)
            return;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = stem + randomSuffix();
            m_fd.reset(::open(
                native(candidate), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
            if (m_fd.get() >= 0) {
                m_path = candidate;
                return;
            }
            if (errno != EEXIST)
                return;
        }
        errno = EEXIST;
    }
    ~NewFile()
    {
        discard();
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int get() const
    {
        return m_fd.get();
    }
    const QString &path() const
    {
        return m_path;
    }

    // Gives the file its name; false with errno set when it cannot.
    bool named()
    {
        if (!m_path.isEmpty())
            return true;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = m_stem + randomSuffix();
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(candidate).constData(),
                    AT_SYMLINK_FOLLOW)
                == 0) {
                m_path = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }
    // Closes now; false with errno set when the close reports a late write error.
    bool close()
    {
        return m_fd.close();
    }
    // The file has done its work under another name (renamed) or is to go: it is no longer ours
    // to remove.
    void keep()
    {
        m_path.clear();
    }
    void discard()
    {
        if (m_fd.get() >= 0)
            m_fd.close();
        if (!m_path.isEmpty())
            ::unlink(native(m_path));
        m_path.clear();
    }

private:
    QString m_stem;
    Descriptor m_fd;
    QString m_path;
};

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The copy of the old bytes that an in-place write keeps until the new ones are on disk.
std::unique_ptr<NewFile> createSafetyCopy(const QString &target, const QString &spareFolder)
{
    auto copy = std::make_unique<NewFile>(target + QStringLiteral(".old-"), 0600);
    if (copy->get() >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)
        || spareFolder.isEmpty())
        return copy;
    if (!QDir().mkpath(spareFolder))
        return copy;
    return std::make_unique<NewFile>(
        spareStem(target, spareFolder) + QStringLiteral(".old-"), 0600);
}

// Writes the pieces one after the other from the start of fd; the size written is left in size.
// Every few megabytes the disk is asked to start on what is written so far, so that it works
// while the next pieces are encoded, and the sync at the end waits only for the rest. (The sync
// alone makes the file safe; the early start is only a hint.)
bool writeAll(int fd, const FileSystem::Contents &contents, qint64 &size)
{
    size = 0;
    qint64 started = 0;
    constexpr qint64 startEvery = 8 << 20;
    return contents([&](QByteArrayView piece) {
        if (!writeAt(fd, piece.data(), piece.size(), size))
            return false;
        size += piece.size();
#ifdef SYNC_FILE_RANGE_WRITE
        if (size - started >= startEvery) {
            ::sync_file_range(fd, started, size - started, SYNC_FILE_RANGE_WRITE);
            started = size;
        }
#endif
        return true;
    });
}

void writeInPlace(const QString &target, const FileSystem::Contents &contents,
    const QString &spareFolder, const std::function<void()> &beforeReplacing)
{
    // Without blocking, should a FIFO have taken the file's place since it was looked at.
    Descriptor file(::open(native(target), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        fail(errno, target);
    struct stat opened
    {
    };
    if (::fstat(file.get(), &opened) != 0)
        fail(errno, target);
    if (!S_ISREG(opened.st_mode))
        throw HostError(notRegular(S_ISDIR(opened.st_mode), S_ISFIFO(opened.st_mode),
            S_ISSOCK(opened.st_mode), S_ISCHR(opened.st_mode) || S_ISBLK(opened.st_mode)));

    const std::unique_ptr<NewFile> copy = createSafetyCopy(target, spareFolder);
    if (copy->get() < 0)
        fail(errno, target);
    // The copy must be whole and on disk, its name too, before the first new byte goes in.
    if (!copyContents(file.get(), copy->get()) || !copy->named()
        || !syncFile(copy->get(), copy->path()))
        fail(errno, target);
    syncFolder(folderOf(copy->path()));
    if (beforeReplacing)
        beforeReplacing();

    // From the first new byte until the file is whole again.
    const TerminationHeld held;
    qint64 size = 0;
    if (writeAll(file.get(), contents, size) && ::ftruncate(file.get(), size) == 0
        && syncFile(file.get(), target)) {
        copy->discard(); // before a held request to end is acted on
        return;
    }
    const int error = errno;
    if (copyContents(copy->get(), file.get()) && ::fsync(file.get()) == 0)
        throw FileSystem::WriteUndone(reasonForFileError(error, target));
    const QString copyPath = copy->path();
    copy->keep();
    throw HostError(reasonForFileError(error, target) + QStringLiteral("\r\n")
        + QStringLiteral("元の内容を戻せませんでした。元の内容は次のファイルにあります：")
        + QStringLiteral("\r\n") + copyPath);
}

} // namespace

QString FileSystem::decodeName(QByteArrayView name)
{
    const auto *p = reinterpret_cast<const uchar *>(name.data());
    const uchar *const end = p + name.size();
    QString decoded;
    decoded.reserve(name.size());
    while (p < end) {
        if (*p < 0x80) {
            decoded += QChar(*p++);
            continue;
        }
        char32_t codePoint = 0;
        const int length = utf8SequenceAt(p, end, codePoint);
        if (length >= 2) {
            decoded += QString::fromUcs4(&codePoint, 1);
            p += length;
        } else {
            decoded += QChar(0xDC00 + *p++);
        }
    }
    return decoded;
}

QByteArray FileSystem::encodeName(const QString &path)
{
    QByteArray encoded;
    encoded.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            encoded += char(unit - 0xDC00);
            continue;
        }
        qsizetype next = i + 1;
        if (QChar::isHighSurrogate(unit) && next < path.size() && path[next].isLowSurrogate())
            ++next;
        encoded += QStringView(path).sliced(i, next - i).toUtf8();
        i = next - 1;
    }
    return encoded;
}

FileIdentity FileSystem::identityOf(const QString &path)
{
    struct stat info
    {
    };
    FileIdentity identity;
    if (::stat(native(path), &info) != 0)
        return identity;
    identity.exists = true;
    identity.size = info.st_size;
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    identity.changedNs = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    identity.inode = info.st_ino;
    identity.device = info.st_dev;
    if (!S_ISREG(info.st_mode))
        return identity;
    const Descriptor file(::open(native(path), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return identity;
    QByteArray first(EndBlock, Qt::Uninitialized);
    QByteArray last(EndBlock, Qt::Uninitialized);
    const ssize_t gotFirst = ::pread(file.get(), first.data(), size_t(EndBlock), 0);
    const qint64 lastStart = qMax<qint64>(0, qint64(opened.st_size) - EndBlock);
    const ssize_t gotLast = ::pread(file.get(), last.data(), size_t(EndBlock), lastStart);
    if (gotFirst < 0 || gotLast < 0)
        return identity;
    identity.ends = endsDigest(
        QByteArrayView(first.constData(), gotFirst), QByteArrayView(last.constData(), gotLast));
    return identity;
}

void FileSystem::replaceContents(const QString &target, const Contents &contents,
    const QString &spareFolder, const std::function<void()> &beforeReplacing)
{
    struct stat old
    {
    };
    const bool exists = ::stat(native(target), &old) == 0;
    if (!exists && errno != ENOENT)
        fail(errno, target);
    // Nothing is opened, copied or renamed over what is no regular file: a device's bytes never
    // end, and a file renamed over a device node would take the node's place for every program.
    if (exists && !S_ISREG(old.st_mode))
        throw HostError(notRegular(S_ISDIR(old.st_mode), S_ISFIFO(old.st_mode),
            S_ISSOCK(old.st_mode), S_ISCHR(old.st_mode) || S_ISBLK(old.st_mode)));
    // A file the user may not write is not replaced behind its back, even where the folder
    // would allow it.
    if (exists && ::faccessat(AT_FDCWD, native(target), W_OK, AT_EACCESS) != 0)
        fail(errno, target);
    if (exists && old.st_nlink > 1) {
        writeInPlace(target, contents, spareFolder, beforeReplacing);
        return;
    }

    NewFile temp(target + u'.', exists ? 0600 : 0666);
    if (temp.get() < 0) {
        if (exists && (errno == EACCES || errno == EPERM)) {
            writeInPlace(target, contents, spareFolder, beforeReplacing);
            return;
        }
        fail(errno, target);
    }
    if (exists) {
        struct stat made
        {
        };
        if (::fstat(temp.get(), &made) != 0)
            fail(errno, target);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
            && ::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: the file keeps its owner by being written in place.
            temp.discard();
            writeInPlace(target, contents, spareFolder, beforeReplacing);
            return;
        }
        // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchmod(temp.get(), old.st_mode & 07777) != 0)
            fail(errno, target);
    }
    qint64 size = 0;
    if (!writeAll(temp.get(), contents, size) || !syncFile(temp.get(), target) || !temp.named()
        || !temp.close())
        fail(errno, target);
    if (beforeReplacing)
        beforeReplacing(); // the temporary goes with temp when it throws
    if (::rename(native(temp.path()), native(target)) != 0)
        fail(errno, target);
    temp.keep();
    syncFolder(folderOf(target));
}

#endif

void FileSystem::replaceContents(
    const QString &target, const QByteArray &bytes, const QString &spareFolder)
{
    replaceContents(
        target, [&](const PieceWriter &write) { return write(bytes); }, spareFolder);
}
