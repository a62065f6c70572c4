/*
 * Opens a path only when it names a regular file and reads its bytes, through QFile on Windows and
 * through a POSIX descriptor elsewhere. The constructor turns other kinds away and records the
 * size found at opening. Reading goes on from one position kept by the handle, which readAll
 * shares and leaves at the start, so calling it between two reads makes the second begin again.
 * Failures to open, and those read meets, are thrown as HostError.
 */
#include "host/RegularFile.h"

#include "host/ErrorText.h"
#include "host/FileSystem.h"
#include "host/HostError.h"
#include "host/platform/MemoryAdvice.h"

#include <QFile>

#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN

#include <QFileInfo>

struct RegularFile::Handle
{
    QFile file;
};

RegularFile::RegularFile(const QString &path)
    : m_path(path)
    , m_handle(std::make_unique<Handle>())
{
    const QFileInfo info(path);
    if (info.isDir())
        throw HostError(reasonForErrno(EISDIR));
    // A missing path passes this test, so that the open below fails and gives the reason.
    if (info.exists() && !info.isFile())
        throw HostError(
            QStringLiteral("通常のファイルではありません。開けるのは通常のファイルだけです。"));
    m_handle->file.setFileName(path);
    if (!m_handle->file.open(QIODevice::ReadOnly))
        throw HostError(reasonForFileError(0, path, m_handle->file.errorString()));
    m_size = m_handle->file.size();
}

RegularFile::~RegularFile() = default;

qint64 RegularFile::read(char *data, qint64 maximum)
{
    const qint64 got = m_handle->file.read(data, maximum);
    if (got < 0)
        throw HostError(reasonForFileError(0, m_path, m_handle->file.errorString()));
    return got;
}

QByteArray RegularFile::readAll()
{
    rewind();
    QByteArray bytes = m_handle->file.read(m_size);
    rewind();
    return bytes;
}

void RegularFile::rewind()
{
    m_handle->file.seek(0);
}

void RegularFile::close()
{
    m_handle->file.close();
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct RegularFile::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return reasonForErrno(EISDIR);
    const QString what = S_ISFIFO(mode) ? QStringLiteral("名前付きパイプ（FIFO）です。")
        : S_ISSOCK(mode)                ? QStringLiteral("ソケットです。")
        : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("デバイスです。")
                                         : QStringLiteral("通常のファイルではありません。");
    return what + QStringLiteral("開けるのは通常のファイルだけです。");
}

} // namespace

RegularFile::RegularFile(const QString &path)
    : m_path(path)
    , m_handle(std::make_unique<Handle>())
{
    const QByteArray name = FileSystem::encodeName(path);
    struct stat info
    {
    };
    // Looked at before it is opened: opening a device may already do something.
    if (::stat(name.constData(), &info) != 0)
        throw HostError(reasonForFileError(errno, path));
    if (!S_ISREG(info.st_mode))
        throw HostError(notRegular(info.st_mode));
    // Without blocking, should it have become a FIFO since the look; fstat then says what it is.
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw HostError(reasonForFileError(errno, path));
    // Handed over before the checks below: when one of them throws, the handle's destructor closes
    // the descriptor.
    m_handle->fd = fd;
    // Overwrites what stat found, so the type and size are those of the file actually opened, even
    // if the path was replaced in between.
    if (::fstat(fd, &info) != 0)
        throw HostError(reasonForFileError(errno, path));
    if (!S_ISREG(info.st_mode))
        throw HostError(notRegular(info.st_mode));
    m_size = qint64(info.st_size);
}

RegularFile::~RegularFile() = default;

qint64 RegularFile::read(char *data, qint64 maximum)
{
    qint64 total = 0;
    // One call may return less than asked, so a total below maximum means the end was reached.
    // Asking 3 GiB of a 2.5 GiB file gets 1, 1 and 0.5 GiB, then 0, which ends the loop.
    while (total < maximum) {
        // Linux moves at most about 2 GB in one call.
        const size_t wanted = size_t(qMin<qint64>(maximum - total, qint64(1) << 30));
        const ssize_t got = ::read(m_handle->fd, data + total, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw HostError(reasonForFileError(errno, m_path));
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

QByteArray RegularFile::readAll()
{
    rewind();
    QByteArray bytes(m_size, Qt::Uninitialized);
    // Written once from end to end.
    adviseLargeWrite(bytes.data(), size_t(bytes.size()));
    const qint64 got = read(bytes.data(), bytes.size());
    // Cuts off the uninitialised tail if the file shrank since opening; bytes added since then are
    // not read.
    bytes.truncate(got);
    rewind();
    return bytes;
}

void RegularFile::rewind()
{
    ::lseek(m_handle->fd, 0, SEEK_SET);
}

void RegularFile::close()
{
    // Leaves -1 behind, so neither a second close nor the destructor closes a number the system
    // may have given to another file.
    if (m_handle->fd >= 0)
        ::close(std::exchange(m_handle->fd, -1));
}

#endif
