#include "net/HttpRequest.h"

#include "text/DocumentCodec.h"

#include <QHostAddress>

namespace {

bool isPort(QStringView digits, int &port)
{
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    port = digits.toInt();
    return port >= 1 && port <= 65535;
}

// Splits "host", "host:port" or "[v6]:port" into the address to connect to and the port.
bool splitAuthority(QStringView authority, HttpTarget &target)
{
    QStringView rest;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        const QString address = authority.sliced(1, close - 1).toString();
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        target.host = address;
        rest = authority.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
    } else {
        const qsizetype colon = authority.indexOf(u':');
        // A bare IPv6 address cannot be told from a port: it has to be written in brackets.
        if (colon >= 0 && authority.indexOf(u':', colon + 1) >= 0)
            return false;
        target.host = authority.first(colon < 0 ? authority.size() : colon).toString();
        rest = colon < 0 ? QStringView() : authority.sliced(colon);
    }
    if (!rest.isEmpty() && !isPort(rest.sliced(1), target.port))
        return false;
    return !target.host.isEmpty();
}

} // namespace

std::optional<HttpTarget> parseHttpBoxText(const QString &text)
{
    HttpTarget target;
    QString box = text.trimmed();
    for (QChar c : box) {
        if (c < u' ' || c == u'\x7f')
            return std::nullopt;
    }

    // The label already says "http://", so a pasted scheme is dropped from the box; "https://"
    // stays, since it is what makes the fetch go over TLS.
    const QString plain = QStringLiteral("http://");
    const QString secure = QStringLiteral("https://");
    qsizetype schemeLength = 0;
    if (box.startsWith(plain, Qt::CaseInsensitive)) {
        // Trimmed again, so that the box shown afterwards reads as the same target.
        box = box.sliced(plain.size()).trimmed();
    } else if (box.startsWith(secure, Qt::CaseInsensitive)) {
        target.tls = true;
        target.port = 443;
        schemeLength = secure.size();
    }
    if (box.indexOf(u'/', schemeLength) < 0)
        box += u'/';
    target.boxText = box;

    const QStringView rest = QStringView(box).sliced(schemeLength);
    const qsizetype slash = rest.indexOf(u'/');
    target.authority = rest.first(slash).toString();
    QStringView path = rest.sliced(slash);
    // The fragment belongs to the page, not to the request.
    if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
        path = path.first(hash);
    target.path = path.toString();

    if (!splitAuthority(target.authority, target))
        return std::nullopt;
    return target;
}

QByteArray httpRequestTarget(const QString &path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray target;
    for (const char c : path.toUtf8()) {
        const auto byte = uchar(c);
        if (byte > 0x20 && byte < 0x7f) {
            target += c;
        } else {
            target += '%';
            target += hex[byte >> 4];
            target += hex[byte & 0xf];
        }
    }
    return target;
}

std::optional<QByteArray> httpRequest(const HttpTarget &target)
{
    for (QChar c : target.authority) {
        if (c < u' ' || c == u'\x7f')
            return std::nullopt;
    }
    const QByteArray crlf = "\r\n";
    return "GET " + httpRequestTarget(target.path) + " HTTP/1.0" + crlf + "User-Agent: Telnet [ja]"
        + crlf + "Host: " + encodeCp932(target.authority) + crlf + crlf;
}
