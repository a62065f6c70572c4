/*
 * Reads the server box through parseHostPort; text it does not accept leaves the default port, no
 * host and valid false.
 */
#include "net/SmtpServerAddress.h"

#include "net/HostPort.h"

SmtpServerAddress parseSmtpServer(const QString &text)
{
    SmtpServerAddress address;
    if (const auto server
        = parseHostPort(text.trimmed(), SmtpServerAddress::DefaultPort, BareIPv6::Address)) {
        address.host = server->host;
        address.port = quint16(server->port);
        address.valid = true;
    }
    return address;
}
