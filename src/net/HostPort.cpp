#include "net/HostPort.h"

#include <QHostAddress>

namespace {

bool readPort(QStringView digits, int &port)
{
    // Five digits at most, so toInt() cannot overflow; "99999" still gets through here and fails
    // the range check below.
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    port = digits.toInt();
    return port >= 1 && port <= 65535;
}

// QHostAddress reads a text only up to a NUL and takes anything after "%" as the zone; here the
// address is hex digits, colons and dots alone, and the zone names an interface (a name or a
// number), so that nothing hides in either and the address reads back as it is written.
bool isIPv6(QStringView text)
{
    const auto isAscii = [](QChar c, QLatin1StringView others) {
        return (c.isLetterOrNumber() && c.unicode() < 0x80) || others.contains(c);
    };
    const qsizetype percent = text.indexOf(u'%');
    for (const QChar c : text.first(percent < 0 ? text.size() : percent)) {
        if (!isAscii(c, QLatin1StringView(":.")) || (c.isLetter() && c.toLower() > u'f'))
            return false;
    }
    if (percent >= 0) {
        const QStringView zone = text.sliced(percent + 1);
        if (zone.isEmpty())
            return false;
        for (const QChar c : zone) {
            if (!isAscii(c, QLatin1StringView("._-")))
                return false;
        }
    }
    return QHostAddress(text.toString()).protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

std::optional<HostPort> parseHostPort(QStringView text, int defaultPort, BareIPv6 bareIPv6)
{
    HostPort result {QString(), defaultPort};
    QStringView rest;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || !isIPv6(text.sliced(1, close - 1)))
            return std::nullopt;
        result.host = text.sliced(1, close - 1).toString();
        rest = text.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
    } else if (text.count(u':') > 1) {
        if (bareIPv6 == BareIPv6::Refused || !isIPv6(text))
            return std::nullopt;
        result.host = text.toString();
    } else {
        const qsizetype colon = text.indexOf(u':');
        result.host = text.first(colon < 0 ? text.size() : colon).toString();
        // The colon stays in rest: "host" leaves it empty and keeps the default port, while
        // "host:" leaves ":" and is refused for having no digits.
        rest = colon < 0 ? QStringView() : text.sliced(colon);
    }
    if (!rest.isEmpty() && !readPort(rest.sliced(1), result.port))
        return std::nullopt;
    // Catches empty text and input such as ":80", whose port is valid but names no host.
    if (result.host.isEmpty())
        return std::nullopt;
    return result;
}

QString formatHostPort(const QString &host, int port)
{
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}
