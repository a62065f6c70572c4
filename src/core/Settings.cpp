/*
 * Reads and writes a one-value settings file. Reading turns a missing file or a HostError into an
 * empty string, while writing lets errors reach the caller.
 */
#include "core/Settings.h"

#include "core/AtomicFile.h"
#include "host/ErrorText.h"
#include "host/HostError.h"
#include "text/DocumentCodec.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace Settings {

QString readFirstField(QByteArrayView bytes)
{
    StreamDecoder decoder(Encoding::Cp932);
    QString text = decoder.decode(bytes);
    text += decoder.finish();

    // The quotes decide whether a comma counts: "a,b",c gives a,b but a,b gives a.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i < text.size() && text[i] == u'"') {
        const qsizetype close = text.indexOf(u'"', i + 1);
        // With no closing quote the rest of the text is the value, line breaks included.
        return close < 0 ? text.mid(i + 1) : text.mid(i + 1, close - i - 1);
    }
    qsizetype end = i;
    while (end < text.size() && text[end] != u',' && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return text.mid(i, end - i).trimmed();
}

QString readSmtpServer(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QString();
    try {
        return readFirstField(readWholeFile(path));
    } catch (const HostError &) {
        return QString();
    }
}

void writeSmtpServer(const QString &path, const QString &server)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() returns only success or failure, so errno is cleared first; a value left by an
    // earlier call would otherwise be reported as the reason.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        throw HostError(Reason::folderNotMade + (error != 0 ? reasonForErrno(error) : QString()));
    }
    QByteArray bytes = encodeCp932(server);
    bytes += "\r\n";
    writeFileAtomically(path, bytes);
}

} // namespace Settings
