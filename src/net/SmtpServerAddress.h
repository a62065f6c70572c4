#pragma once

#include <QString>

// Where the mail goes: the server box holds "host", "host:port" or "[v6-address]:port".
struct SmtpServerAddress
{
    static constexpr quint16 DefaultPort = 25;

    QString host;
    quint16 port = DefaultPort;
    bool valid = false;
};

// Reads the server box (see parseHostPort). A bare IPv6 address ("::1") is taken whole,
// with the default port; a port must be a number from 1 to 65535.
SmtpServerAddress parseSmtpServer(const QString &text);
