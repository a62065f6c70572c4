#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// A document file opened for reading, only when it is a regular file. A FIFO, a device, a socket
// or a folder is refused before anything is read from it: a FIFO would block the window in open()
// or read() until some other program wrote to it, and a device such as /dev/zero never ends.
// Reads go through read(), never a mapping, so a file that another program cuts short while it is
// read only gives fewer bytes (a mapping would kill the program with SIGBUS).
class RegularFile
{
public:
    // Throws HostError with the reason when path cannot be opened or is no regular file.
    explicit RegularFile(const QString &path);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    const QString &path() const { return m_path; }
    // The size when it was opened.
    qint64 size() const { return m_size; }

    // Up to maximum bytes from where the last read ended; fewer only at the end of the file, 0
    // there. Throws HostError with the reason when reading fails.
    qint64 read(char *data, qint64 maximum);
    // All of the file from its start, as far as it goes now (less than size() when it was cut
    // short meanwhile), read in large pieces; the next read() starts at the beginning.
    QByteArray readAll();
    // The next read starts at the beginning again.
    void rewind();
    void close();

private:
    struct Handle;
    QString m_path;
    qint64 m_size = 0;
    std::unique_ptr<Handle> m_handle;
};
