#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// A host and a port as people write them: "host", "host:port", "[v6-address]" or
// "[v6-address]:port". Every box and setting that names a server reads it through parseHostPort,
// so that they all take the same forms.
struct HostPort
{
    QString host; // a name, or an address without brackets
    int port = 0;
};

// What a bare IPv6 address ("::1") means where there is no path after it: taken whole, with the
// default port (the mail server box), or refused, since "2001:db8::1:80" could also be an address
// and a port (the address of a page).
enum class BareIPv6 { Refused, Address };

// nullopt when no host is named, the port is not a number from 1 to 65535 ("+25", "08080x"),
// brackets hold anything but an IPv6 address, or something follows the closing bracket other
// than a port. No blanks are trimmed.
std::optional<HostPort> parseHostPort(QStringView text, int defaultPort, BareIPv6 bareIPv6);

// The authority for a request line: "host:port", with an IPv6 address in brackets.
QString formatHostPort(const QString &host, int port);
