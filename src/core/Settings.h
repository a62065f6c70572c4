#pragma once

#include <QByteArrayView>
#include <QString>

// "config.ini": one line, the SMTP server, in CP932, followed by CR LF.
namespace Settings {

// The first field of the file: leading blanks skipped; a value in double quotes runs to the closing
// quote; otherwise it runs to the first comma or the line end. Zero bytes read as an empty setting.
QString readFirstField(QByteArrayView bytes);

// Reads the server from path; empty when the file is missing or unreadable.
QString readSmtpServer(const QString &path);

// Writes the server atomically; throws HostError (the caller decides whether to stay silent).
void writeSmtpServer(const QString &path, const QString &server);

} // namespace Settings
